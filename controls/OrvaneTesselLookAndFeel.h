#pragma once

#include "controls/Painter.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's dark, amber-accented look for the standard JUCE controls.
class OrvaneTesselLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvaneTesselLookAndFeel();

    // A text button's font height when it is not the usual 13 (a component property).
    static constexpr const char* fontHeightProperty = "fontHeight";

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    // The value fills the box up to its small arrow, so that "Maximum" or a dB range shows whole.
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    // As JUCE draws a label (every knob's value, the list's fields, the boxes' values), through
    // the painter, and with no outline where its colour is clear.
    void drawLabel(juce::Graphics&, juce::Label&) override;

private:
    Painter painter; // shared by every control this look draws, on the message thread
    juce::Path arrow;
};
