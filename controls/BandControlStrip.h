#pragma once

#include "controls/FineSlider.h"
#include "controls/Painter.h"
#include "controls/ParameterGesture.h"
#include "processor/Session.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

// The row of controls that edits the selected band: toggles, type and stereo mode, frequency, gain
// and Q (with the notch's 10..40 scale), and the spectral and dynamic sections, each of which
// remembers the band's dynamics settings for its own mode.
class BandControlStrip : public juce::Component, public juce::Timer, private juce::AsyncUpdater
{
public:
    explicit BandControlStrip(Session& sessionToEdit);
    ~BandControlStrip() override;

    void setBandIndex(int newBandIndex);
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Notch Q knob <-> the band's 0.1..10 Q parameter.
    static float notchKnobFromQ(float q) { return juce::jlimit(10.0f, 40.0f, (q - 0.1f) / 9.9f * 30.0f + 10.0f); }
    static float qFromNotchKnob(float k) { return (juce::jlimit(10.0f, 40.0f, k) - 10.0f) / 30.0f * 9.9f + 0.1f; }

    struct DynamicsSnapshot
    {
        bool valid = false;
        float threshold = 0, ratio = 0, attack = 0, release = 0, range = 0;
    };

    Session& session;
    juce::AudioProcessorValueTreeState* parameters;
    const ParameterCache& cache;
    int bandIndex = 0;
    bool rebuilding = false;
    bool soloBlinkOn = false;
    std::optional<bool> showsZeroLatency; // the processing mode the controls were last set up for
    int rebuildCount = 0; // how often the bindings were made, for those who need to know

    juce::TextButton onButton { "ON" }, soloButton { "S" }, sidechainButton { "SC" };
    FineSlider freqKnob, gainKnob, qKnob;
    juce::ComboBox typeBox, msBox;
    juce::TextButton spectralButton { "SPEC" };
    FineSlider densityKnob;
    juce::TextButton dynButton { "DYN" };
    FineSlider threshKnob, ratioKnob, attackKnob, releaseKnob, rangeKnob, lookaheadKnob;

    std::array<DynamicsSnapshot, 8> spectralSnapshots;
    std::array<DynamicsSnapshot, 8> dynamicSnapshots;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::unique_ptr<ButtonAttachment> onAttachment, soloAttachment, sidechainAttachment;
    std::unique_ptr<SliderAttachment> freqAttachment, gainAttachment, qAttachment;
    std::unique_ptr<ComboBoxAttachment> typeAttachment, msAttachment;
    // SPEC and DYN show their parameters, but only a user's click acts: a click also recalls the
    // mode's own dynamics settings, which a host's write, a slot recall or a rebind must not do.
    std::unique_ptr<juce::ParameterAttachment> spectralMirror, dynMirror;
    std::unique_ptr<SliderAttachment> densityAttachment;
    std::unique_ptr<SliderAttachment> threshAttachment, ratioAttachment, attackAttachment, releaseAttachment,
        rangeAttachment, lookaheadAttachment;

private:
    void rebuildAttachments();
    // A type change rebinds after the change has finished: the type box's own attachment is
    // still on the call stack when the box reports it, and rebinding destroys that attachment.
    void handleAsyncUpdate() override
    {
        rebuildAttachments();
        repaint();
    }
    void buildNotchForm();
    void switchMode(bool spectralClicked);
    juce::RangedAudioParameter* param(const char* suffix) const;
    float raw(const char* suffix) const;
    void setPlain(const char* suffix, float value);
    ParameterGesture notchQGesture;
    Painter painter;
    int shownLook = -1; // what the strip's own paint last showed
    int shownSoloLook = -1;
    std::optional<bool> shownNotchTooltips; // the notch form's Q knob writes the Q through its own mapping
    DynamicsSnapshot captureDynamics() const;
    std::array<FineSlider*, 10> knobs();
    std::array<const char*, 10> knobSuffixes() const;
};
