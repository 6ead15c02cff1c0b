#pragma once

#include "controls/Painter.h"
#include "processor/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

// The column of active bands, lowest frequency on top, with editable frequency and gain fields.
class BandListPanel : public juce::Component, public juce::Timer, private juce::Label::Listener
{
public:
    explicit BandListPanel(Session& sessionToEdit);
    ~BandListPanel() override;

    std::function<void(int)> onBandSelected;
    std::function<void()> onAddBand;
    Session& session;
    int selectedBand = 0;
    int numBands = 4;
    bool editingLabel = false;
    std::vector<int> rowOrder { 0, 1, 2, 3 };
    std::array<juce::Label, 8> freqLabels;
    std::array<juce::Label, 8> gainLabels;

    void layoutRows();
    // Reads the bands into the rows; lays them out and repaints only when what they show changed.
    void refreshRows();
    void paint(juce::Graphics& g) override;
    void resized() override { layoutRows(); }
    void mouseDown(const juce::MouseEvent& e) override;

    // The captions the rows show for a frequency and a gain.
    static juce::String frequencyText(float hz);
    static juce::String gainText(float dB);

    void timerCallback() override;

private:
    void labelTextChanged(juce::Label* label) override;
    void editorShown(juce::Label* label, juce::TextEditor&) override;
    void editorHidden(juce::Label*, juce::TextEditor&) override { editingLabel = false; }
    int bandOf(const juce::Component* component) const;
    void select(int band);
    void setPlain(int band, const char* suffix, float value);

    const ParameterCache& parameters;
    std::array<float, 2 + 4 * 8> shownLook {}; // the row count, selection and rows last shown
    Painter painter;
};
