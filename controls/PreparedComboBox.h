#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A combo box that lets its owner prepare the items just before the list opens (by mouse or
// keyboard), for items whose availability depends on where the window is now.
class PreparedComboBox : public juce::ComboBox
{
public:
    std::function<void()> onOpening;

    void showPopup() override
    {
        if (onOpening)
            onOpening();
        juce::ComboBox::showPopup();
    }
};
