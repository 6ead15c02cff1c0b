#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A value's text box opens its editor on the first click of a double-click, and the second click
// lands in the editor: as a click of its own it would put the caret there (in the unit, say), as a
// double-click select the word, so that typing "2k" gave "80 2k". Attached to an editor, the second
// click of a double-click, and any double-click, selects the whole value instead. It runs after the
// editor's own handling of the click, as JUCE calls a component's listeners after it.
class WholeValueOnDoubleClick : private juce::MouseListener
{
public:
    static void attachTo(juce::TextEditor& editor)
    {
        editor.getProperties().set(openedAt, int(juce::Time::getMillisecondCounter()));
        editor.addMouseListener(&instance(), false);
    }
    // For a label's editors, each time one opens.
    static void attachToEditorsOf(juce::Label& label)
    {
        label.onEditorShow = [&label]
        {
            if (auto* editor = label.getCurrentTextEditor())
                attachTo(*editor);
        };
    }

private:
    static constexpr const char* openedAt = "wholeValueOpenedAt";

    void mouseDown(const juce::MouseEvent& e) override
    {
        auto* editor = dynamic_cast<juce::TextEditor*>(e.eventComponent);
        if (editor == nullptr)
            return;
        const auto opened = juce::uint32(int(editor->getProperties()[openedAt]));
        if (juce::Time::getMillisecondCounter() - opened <= juce::uint32(juce::MouseEvent::getDoubleClickTimeout()))
            editor->selectAll();
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*>(e.eventComponent))
            editor->selectAll();
    }
    static WholeValueOnDoubleClick& instance()
    {
        static WholeValueOnDoubleClick listener;
        return listener;
    }
};
