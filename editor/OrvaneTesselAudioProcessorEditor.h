#pragma once

#include "controls/BandControlStrip.h"
#include "controls/BandListPanel.h"
#include "controls/FineSlider.h"
#include "controls/HPLPPanel.h"
#include "controls/MeterBar.h"
#include "controls/PreparedComboBox.h"
#include "controls/PresetBar.h"
#include "controls/SlotButton.h"
#include "controls/OrvaneTesselLookAndFeel.h"
#include "editor/EQDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The plug-in window: a fixed 1160 x 720 layout drawn through a scaled canvas (50 % .. 150 %),
// with the header controls, the equaliser display, band tabs, band list, control strip or filter
// panel, and meters.
class OrvaneTesselAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int logicalWidth = 1160;
    static constexpr int logicalHeight = 720;

    // Holds the whole content at its logical size; the editor scales it by a transform.
    class ScaledCanvas : public juce::Component
    {
    public:
        ~ScaledCanvas() override = default;
        void paint(juce::Graphics& g) override
        {
            if (paintCallback)
                paintCallback(g);
        }
        std::function<void(juce::Graphics&)> paintCallback;
    };

    // The window of `owner`, working on its session and showing its engine's telemetry.
    OrvaneTesselAudioProcessorEditor(juce::AudioProcessor& owner, Session& sessionToEdit,
                                     const EngineTelemetry& telemetryToShow);
    ~OrvaneTesselAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac).
    bool keyPressed(const juce::KeyPress& key) override;
    void timerCallback() override;
    // The header's own refresh, ten times a second: mode controls, preset, undo, tabs, gains.
    void refreshHeader();

    void drawContent(juce::Graphics& g);
    void rebuildBandTabs();
    void selectBand(int band);
    void showFilterPanel();
    void refreshABButtons();

    // The caption of a band tab for a frequency, and the bands in tab order (ascending frequency).
    static juce::String tabCaption(float frequency);
    std::vector<int> tabOrder() const;
    // What a screen reader says of a band's tab: "Band 2: Bell, 350 Hz".
    juce::String tabTitle(int band) const;
    // What a click on A (0) or B (1) does, and what "Copy A into B" / "Copy B into A" does.
    void switchToSlot(int slot);
    void copySlotInto(int target);
    void showSlotMenu(int slot);
    void undo();
    void redo();
    void showMessage(const juce::String& text, bool problem);

    Session& session;
    const EngineTelemetry& telemetry;
    // The meters and the analyzer run while the window is open.
    EngineTelemetry::WindowWatch windowWatch { telemetry };
    OrvaneTesselLookAndFeel lookAndFeel;
    ScaledCanvas canvas;
    BandListPanel bandList;
    HPLPPanel filterPanel;
    EQDisplay display;
    BandControlStrip strip;
    MeterBar inputMeter, outputMeter;
    juce::OwnedArray<juce::TextButton> bandTabs;
    juce::TextButton hpButton { "HP" }, lpButton { "LP" };
    int selectedBand = 0;
    bool filterPanelShown = false;
    juce::TextButton addBandButton { "+ Band" }, removeBandButton { "- Band" };
    std::array<SlotButton, 2> abButtons;
    juce::TextButton undoButton, redoButton;
    juce::TextButton autoGainButton { "Auto Gain" };
    juce::TextButton deltaButton { "Delta" };
    juce::ComboBox modeBox, oversamplingBox, analyzerRangeBox, analyzerSpeedBox, displayRangeBox;
    // The window's scale: a scale whose window would not fit the screen the window is on cannot be
    // chosen there; a Standalone window that grows is moved to stay on its screen.
    PreparedComboBox uiScaleBox;
    static constexpr float uiScales[] = { 0.5f, 0.75f, 1.0f, 1.25f, 1.5f };
    // In the oversampling box's place while Linear Phase is on, where oversampling means nothing.
    juce::ComboBox resolutionBox;
    juce::ComboBox shapeBox;
    juce::Label titleLabel;
    PresetBar presetBar;
    // A line over the top of the display for what the preset actions report; it goes after a
    // few seconds, or at a click.
    juce::Label messageBanner;
    int messageTicksLeft = 0; // below zero: the message stays
    juce::uint32 lastProcessedBlocks = 0;
    int ticksWithoutAudio = 0;
    std::pair<float, float> shownGains { 0.0f, 0.0f };
    struct GainCaption
    {
        float value = 0.0f;
        juce::String text;
    };
    std::array<GainCaption, 2> gainCaptions;
    Painter painter;
    std::array<float, 2 + 2 * 8> shownTabLook {};
    void showWhetherAudioRuns();
    void copyMeterReadings();
    int frame = 0;
    int stillFrames = 0;
    FineSlider outputGainKnob, inputTrimKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputGainAttachment, inputTrimAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoGainAttachment, deltaAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment, oversamplingAttachment,
        analyzerRangeAttachment, analyzerSpeedAttachment, resolutionAttachment, shapeAttachment;
    float uiScale = 1.0f;
    int lastShownSlot = -1;
    int lastShownMode = -1;

    // The session map: the other tracks to compare with (their rows' ids, in the box's order; the
    // list is made as it opens), the one compared, and what was last said of its collisions.
    PreparedComboBox compareBox;
    std::vector<std::uint64_t> compareIds;
    std::uint64_t comparedId = 0;
    juce::String collisionsSaid;
    juce::uint32 lastMapLook = 0;
    static constexpr int noComparison = 1, renameItem = 1000, firstTrackItem = 2;
    // The list of tracks, and while one is compared, both spectra and their collisions: as the list
    // opens, and once a second while a comparison is shown (a window with none does no work for it).
    void lookAtMap();
    void offerCut(const SessionSpectrum::Collision& collision);
    void addCut(const SessionSpectrum::Collision& collision);
    void renameTrack();
    static juce::String describeCollisions(const juce::String& other, const std::vector<SessionSpectrum::Collision>& found);

private:
    static float scaleThatFits(float wanted);
    // Whether the window at `scale`, with a host's or the Standalone's title and button bars around
    // it, fits `screen`.
    static bool fitsOn(juce::Rectangle<int> screen, float scale);
    juce::Rectangle<int> screenArea() const; // the user area of the screen the window is on
    void keepWindowOnScreen();
    float raw(juce::StringRef id) const;
    void showModeControls();
    void describeControls();
    void addBand();
    void removeBand();


    // Tooltips for the window's controls (the host gives the editor no tooltip window of its own).
    juce::TooltipWindow tooltipWindow { this, 600 };
};
