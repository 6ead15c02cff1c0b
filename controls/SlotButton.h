#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An A/B slot button: a left click switches slot; a right click (or Ctrl-click on a Mac) asks for
// the slot's menu and nothing else. A plain button would also click when the right button is
// released, switching slot while the user only opened the menu.
class SlotButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    std::function<void()> onMenuRequested;

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (!e.mods.isPopupMenu())
            return juce::TextButton::mouseDown(e);
        if (onMenuRequested)
            onMenuRequested();
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (!e.mods.isPopupMenu())
            juce::TextButton::mouseUp(e);
    }
};
