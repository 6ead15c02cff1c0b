#pragma once

#include "processor/PresetLibrary.h"
#include "processor/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The header's preset controls: previous, the preset's name (a menu of every preset and of Save,
// Save As, Rename and Delete), next, and Save. The name carries a "*" while the settings differ
// from the preset. Factory presets come first, then the user's own, which live in the library.
class PresetBar : public juce::Component, private juce::AudioProcessorListener, private juce::KeyListener, private juce::Timer
{
public:
    explicit PresetBar(Session& sessionToEdit, PresetLibrary presetLibrary = PresetLibrary());
    ~PresetBar() override;

    void resized() override;
    // Follows presets loaded by the host or a restored session, and the settings' changes.
    void refresh();
    bool isModified() const { return modified; }

    // The actions behind the buttons and the menu. A failure is reported through `onMessage` and
    // changes nothing; so is a name that cannot be used.
    void step(int delta);
    void load(const juce::String& name);
    void save();
    void saveAs(const juce::String& name, bool replace);
    void rename(const juce::String& newName);
    void remove();
    void showMenu();

    enum class NameEntry { saveAs, rename };
    // Opens the name field over the preset's name; Return confirms, Escape or a click away cancels.
    void askForName(NameEntry purpose);

    // A message for the window to show: what went wrong (problem) or what was done.
    std::function<void(const juce::String& text, bool problem)> onMessage;

    // The name field: a click elsewhere in the window or Tab leaves it (onLeft); a change of focus
    // the window makes (a menu closing, the window losing and regaining the focus) does not, and
    // the field takes the keyboard back.
    class NameField : public juce::TextEditor
    {
    public:
        std::function<void()> onLeft;

    private:
        void focusLost(FocusChangeType cause) override;
    };

    static constexpr float nameFontHeight = 12.0f;
    juce::TextButton previousButton, nameButton, nextButton, saveButton { "Save" };
    NameField nameEditor;
    const PresetLibrary library;

private:
    juce::StringArray allNames() const; // factory presets, then the user's
    bool isUserPreset(const juce::String& name) const;
    void choose(const juce::String& name, const SoundSettings::Settings& settings);
    void confirmName();
    void closeNameEntry();
    void openNameField();
    static bool menuWindowShowing(); // a popup menu's window is still on the screen
    bool readyForTyping();           // no menu, and this window has the keyboard (asked for if not)
    void timerCallback() override;   // waits for that before the field opens
    int menuTicks = 0;
    // While the name field is open, a key that lands elsewhere in the window (the focus passes
    // through the window as the menu that opened the field closes) goes to the field: no letter
    // typed at once is lost, and Return cannot press another button.
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    juce::Component::SafePointer<juce::Component> keySource; // the window the field listens to
    void report(const juce::String& text, bool problem) const;

    Session& session;
    NameEntry entryPurpose = NameEntry::saveAs;
    juce::String shownName;
    bool shownOnce = false;
    bool captionShown = false; // the name button shows the current name and marker
    SoundSettings::Targets targets; // where the shown preset puts the parameters; empty when unknown
    bool modified = false;

    // Set by any parameter change, from any thread: the marker is looked at again only then.
    std::atomic<bool> settingsMoved { true };
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { settingsMoved = true; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};
