#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A knob with a fine mode: with Shift held, 200 px of vertical drag move a tenth of the range
// (measured from the mouse-down point and value) and the wheel moves a tenth as far.
class FineSlider : public juce::Slider
{
public:
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // The value box is made anew with every look: each one's editor takes a double-click whole.
    void lookAndFeelChanged() override;

    double dragStartValue = 0.0;
};
