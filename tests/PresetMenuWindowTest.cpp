// The window (run under Xvfb) driven as a user drives it: real pointer clicks and key presses sent
// to the X server (XTest), so that menus open, take the focus and give it back, and double-clicks
// arrive, as they do on a desktop.

#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Real input to the X server, which reaches the windows as any user's does.
class FakeUser
{
public:
    FakeUser() : display(XOpenDisplay(nullptr)) {}
    ~FakeUser()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool ready() const { return display != nullptr; }

    void click(juce::Point<int> screen)
    {
        XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
        XFlush(display);
        pump(100);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        pump(60);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }

    // Lower-case letters and digits: keys pressed without Shift.
    void type(const juce::String& text)
    {
        for (auto c : text)
            press(KeySym(c));
    }

    void press(KeySym symbol)
    {
        const auto code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        pump(40);
    }

private:
    Display* display;
};

// The item of an open popup menu titled `text`, found through the menu's accessibility tree.
juce::Component* menuItem(const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        std::function<juce::Component*(juce::Component&)> search = [&](juce::Component& c) -> juce::Component*
        {
            if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                return &c;
            for (auto* child : c.getChildren())
                if (auto* found = search(*child))
                    return found;
            return nullptr;
        };
        if (auto* found = search(*desktop.getComponent(i)))
            return found;
    }
    return nullptr;
}
// The editor in a window of its own, in front, as a host shows it.
OrvaneTesselAudioProcessorEditor* openWindow(OrvaneTesselAudioProcessor& processor)
{
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    editor->setTopLeftPosition(40, 40);
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible(true);
    editor->toFront(true);
    pump(500);
    return editor;
}
} // namespace

// The real menus on a real X display, clicked and typed into by a fake user.
class PresetMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";
        XSetErrorHandler(ignoreXErrors);
        ASSERT_TRUE(user.ready());
    }

    FakeUser user;
};

// Save As... chosen from the preset menu opens the name field, and the field stays open with the
// keyboard on it while the menu window closes and the focus comes back: the name typed is saved,
// whole, also when it is typed at once, as the field appears. Rename... on that preset does the same.
TEST_F(PresetMenu, SaveAsAndRenameKeepTheirFieldThroughTheRealMenu)
{
    const auto home = juce::File::createTempFile("orvane-preset-menu-home");
    home.createDirectory();
    const auto savedHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    OrvaneTesselAudioProcessor processor;
    std::unique_ptr<OrvaneTesselAudioProcessorEditor> editor(openWindow(processor));
    ASSERT_NE(editor, nullptr);
    auto& bar = editor->presetBar;

    auto choose = [&](const char* item, const char* typed, bool atOnce)
    {
        user.click(bar.nameButton.getScreenBounds().getCentre());
        pump(400);
        auto* entry = menuItem(item);
        ASSERT_NE(entry, nullptr) << "the menu shows " << item;
        user.click(entry->getScreenBounds().getCentre());
        if (atOnce) // typed as soon as the field shows
            for (int waited = 0; waited < 2000 && !bar.nameEditor.isShowing(); waited += 5)
                pump(5);
        else
        {
            pump(1000); // the menu window goes and the focus comes back, as slowly as a desktop does it
            EXPECT_TRUE(bar.nameEditor.isVisible()) << item << ": the name field is still open";
            EXPECT_TRUE(bar.nameEditor.hasKeyboardFocus(true)) << item << ": the keyboard is on it";
            user.press(XK_BackSpace);
        }
        user.type(typed);
        user.press(XK_Return);
        pump(300);
    };

    choose("Save As...", "mine", false);
    EXPECT_TRUE(home.getChildFile(".config/Orvane Studio/Presets/mine.tesselpreset").existsAsFile());
    EXPECT_EQ(processor.getPresetName(), "mine");

    choose("Rename...", "ours", false);
    EXPECT_TRUE(home.getChildFile(".config/Orvane Studio/Presets/ours.tesselpreset").existsAsFile());
    EXPECT_FALSE(home.getChildFile(".config/Orvane Studio/Presets/mine.tesselpreset").exists());
    EXPECT_EQ(processor.getPresetName(), "ours");

    // Typed at once, over the name the field opens with (selected whole): every letter lands.
    for (const char* name : { "bright vox", "warm bus", "air lift" })
    {
        choose("Save As...", name, true);
        EXPECT_EQ(processor.getPresetName(), name);
    }

    processor.editorBeingDeleted(editor.get());
    editor.reset();
    setenv("HOME", savedHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

// A value is typed where it is shown: a double-click on a knob's value or a band list's field, on
// its unit for instance, selects the whole value, so what is typed replaces it ("2k", not "80 2k").
TEST_F(PresetMenu, DoubleClickingAValueSelectsItWhole)
{
    OrvaneTesselAudioProcessor processor;
    std::unique_ptr<OrvaneTesselAudioProcessorEditor> editor(openWindow(processor));
    ASSERT_NE(editor, nullptr);

    juce::Label* knobBox = nullptr;
    for (auto* child : editor->strip.freqKnob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            knobBox = label;
    ASSERT_NE(knobBox, nullptr);
    auto* frequency = processor.apvts.getParameter("band0_freq");
    for (auto* box : { knobBox, &editor->bandList.freqLabels[0] })
    {
        SCOPED_TRACE(box == knobBox ? "the knob's value" : "the band list's field");
        frequency->setValueNotifyingHost(frequency->convertTo0to1(80.0f));
        pump(300);
        const auto onUnit = box->getScreenBounds().getCentre() + juce::Point<int>(box->getWidth() / 5, 0);
        user.click(onUnit);
        user.click(onUnit);
        pump(300);
        user.type("2k");
        user.press(XK_Return);
        pump(300);
        EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue("band0_freq")->load(), 2000.0f);
    }

    processor.editorBeingDeleted(editor.get());
    editor.reset();
}
