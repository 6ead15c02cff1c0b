#pragma once

// Headless GUI testing: components painted with the software renderer into images, and mouse
// events synthesised for them.

#include <juce_gui_basics/juce_gui_basics.h>

namespace gui
{
inline juce::Image render(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position, juce::Point<float> downAt,
                                   juce::ModifierKeys mods = {}, int clicks = 1)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                            juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), clicks,
                            position != downAt);
}

// True when two colours agree within a tolerance per channel (anti-aliasing, blending).
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace gui
