/*
 * Splits mouse input between the base slider and a ten times finer response under Shift. The press
 * stores a starting value and each fine drag sets an absolute value from it, so rounding does not
 * build up from event to event.
 */
#include "controls/FineSlider.h"
#include "controls/WholeValueOnDoubleClick.h"

void FineSlider::mouseDown(const juce::MouseEvent& e)
{
    // Read before the base handles the press, which may itself move the value.
    dragStartValue = getValue();
    Slider::mouseDown(e);
}

void FineSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!e.mods.isShiftDown())
    {
        Slider::mouseDrag(e);
        return;
    }
    if (!isEnabled())
        return;

    const double dy = std::round(e.position.y - e.mouseDownPosition.y);
    const double span = getMaximum() - getMinimum();
    // Upward movement makes dy negative and raises the value: 20 px up on a range of 0 to 100 adds
    // 100 * 0.1 * 0.1 = 1.
    setValue(dragStartValue + span * (-dy / 200.0) * 0.1, juce::sendNotificationSync);
}

void FineSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!e.mods.isShiftDown())
    {
        Slider::mouseWheelMove(e, wheel);
        return;
    }
    auto fine = wheel;
    fine.deltaX *= 0.1f;
    fine.deltaY *= 0.1f;
    Slider::mouseWheelMove(e, fine);
}

void FineSlider::lookAndFeelChanged()
{
    // The base call comes first because it rebuilds the value box that the loop looks for.
    juce::Slider::lookAndFeelChanged();
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            WholeValueOnDoubleClick::attachToEditorsOf(*box);
}
