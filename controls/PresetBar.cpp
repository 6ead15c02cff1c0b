/*
 * Turns clicks, menu choices and typed names into changes to the session's parameters and current
 * preset name, and to the user's library. The session holds the current name; this class keeps
 * only what it last showed, together with the parameter values that preset stands for. After an
 * action changes the name or parameters, refresh() compares the two and redraws the caption, and
 * it is cheap to call when nothing has moved. Typing a name is asynchronous: askForName() may wait
 * on a timer, openNameField() shows the field, and confirmName() passes the text to rename() or
 * saveAs(). Library failures return before the session is touched.
 */
#include "controls/PresetBar.h"
#include "controls/OrvaneTesselLookAndFeel.h"
#include "controls/Palette.h"
#include "processor/FactoryPresets.h"

PresetBar::PresetBar(Session& sessionToEdit, PresetLibrary presetLibrary)
    : library(std::move(presetLibrary)), session(sessionToEdit)
{
    previousButton.setButtonText(juce::String::fromUTF8("\xe2\x97\x80"));
    nextButton.setButtonText(juce::String::fromUTF8("\xe2\x96\xb6"));
    previousButton.setTooltip("Previous preset");
    nextButton.setTooltip("Next preset");
    nameButton.setTooltip("Presets: choose one, or save, rename or delete your own");
    saveButton.setTooltip("Save the settings as your preset");
    previousButton.setTitle("Previous preset");
    nextButton.setTitle("Next preset");
    saveButton.setTitle("Save preset");
    nameEditor.setTitle("Preset name");
    previousButton.onClick = [this] { step(-1); };
    nextButton.onClick = [this] { step(1); };
    nameButton.onClick = [this] { showMenu(); };
    saveButton.onClick = [this] { save(); };
    nameButton.setColour(juce::TextButton::textColourOffId, Palette::text);
    nameButton.getProperties().set(OrvaneTesselLookAndFeel::fontHeightProperty, nameFontHeight);
    for (auto* button : { &previousButton, &nameButton, &nextButton, &saveButton })
        addAndMakeVisible(button);

    nameEditor.setFont(Palette::font(nameFontHeight));
    nameEditor.setInputRestrictions(PresetLibrary::maxNameLength);
    nameEditor.onReturnKey = [this] { confirmName(); };
    nameEditor.onEscapeKey = [this] { closeNameEntry(); };
    nameEditor.onLeft = [this] { closeNameEntry(); };
    addChildComponent(nameEditor);
    session.addSettingsListener(this);
    refresh();
}

// The key listener sits on the enclosing window, which can outlive this bar, so closeNameEntry()
// has to take it off here, just as the settings listener comes off the session.
PresetBar::~PresetBar()
{
    stopTimer();
    closeNameEntry();
    session.removeSettingsListener(this);
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    // The name gets what the fixed widths leave. In a bar 200 wide, previous takes 0 to 20, Save
    // 162 to 200, a gap of 4, next 138 to 158, and the name 22 to 136 after its margin of 2 at
    // each side.
    previousButton.setBounds(area.removeFromLeft(20));
    saveButton.setBounds(area.removeFromRight(38));
    area.removeFromRight(4);
    nextButton.setBounds(area.removeFromRight(20));
    nameButton.setBounds(area.reduced(2, 0));
    nameEditor.setBounds(nameButton.getBounds());
}

juce::StringArray PresetBar::allNames() const
{
    juce::StringArray names;
    for (const auto& preset : FactoryPresets::all())
        names.add(preset.name);
    names.addArray(library.names());
    return names;
}

// A factory preset hides a library preset of the same name, in step with load(), which also looks
// among the factory presets first.
bool PresetBar::isUserPreset(const juce::String& name) const
{
    return name.isNotEmpty() && FactoryPresets::find(name) == nullptr && library.contains(name);
}

void PresetBar::refresh()
{
    const auto name = session.getPresetName();
    if (name != shownName || !shownOnce)
    {
        shownOnce = true;
        // The new targets need comparing even if no parameter has moved since the last look, and
        // the caption needs building even if the marker comes out the same.
        settingsMoved = true;
        captionShown = false;
        shownName = name;
        // What the preset holds, to tell whether the settings still match it. A preset that is no
        // longer there (deleted, or a session from another computer) is shown without the marker.
        SoundSettings::Settings settings;
        targets.clear();
        if (const auto* factory = FactoryPresets::find(name))
            targets = SoundSettings::targets(factory->settings, session.parameterTree());
        else if (isUserPreset(name) && library.load(name, settings))
            targets = SoundSettings::targets(settings, session.parameterTree());
        nameButton.setTooltip(name.isEmpty() ? "Presets: choose one, or save the settings as your own"
                                             : "Preset " + PresetLibrary::quoted(name) + ": choose another, or save, rename or delete your own");
    }
    const bool wasModified = modified;
    // The flag is cleared before the comparison, not after: a parameter that moves on another
    // thread meanwhile sets it again, and the next refresh() looks once more. Clearing it
    // afterwards could lose that change. Empty targets, for no preset or an unknown one, count as
    // unmodified.
    if (settingsMoved.exchange(false))
        modified = !targets.empty() && SoundSettings::differ(targets);
    if (modified == wasModified && captionShown)
        return;
    captionShown = true;
    const auto caption = (shownName.isEmpty() ? juce::String("No preset") : shownName) + (modified ? " *" : "");
    if (nameButton.getButtonText() != caption)
    {
        nameButton.setButtonText(caption);
        // The title spells out in words what the caption shows as a "*".
        nameButton.setTitle("Preset " + (shownName.isEmpty() ? juce::String("none") : shownName)
                            + (modified ? ", changed" : "") + "; opens the preset menu");
    }
}

void PresetBar::choose(const juce::String& name, const SoundSettings::Settings& settings)
{
    // The user's choice: one undo step, each change a gesture the host can record.
    const UndoHistory::Step step(session.undoHistory());
    // Targets are compared as normalised values. A parameter already in place gets no gesture, so
    // the host records nothing for it.
    for (const auto& [parameter, target] : SoundSettings::targets(settings, session.parameterTree()))
        if (parameter->getValue() != target)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(target);
            parameter->endChangeGesture();
        }
    session.setPresetName(name);
    shownOnce = false; // the targets are read again
    refresh();
}

void PresetBar::load(const juce::String& name)
{
    if (const auto* factory = FactoryPresets::find(name))
    {
        choose(factory->name, factory->settings);
        return;
    }
    SoundSettings::Settings settings;
    // A preset that cannot be read stops here, before choose(), so parameters and name stay as
    // they were.
    if (const auto result = library.load(name, settings); !result)
        return report(result.getErrorMessage(), true);
    choose(name, settings);
}

void PresetBar::step(int delta)
{
    const auto names = allNames();
    const int current = names.indexOf(session.getPresetName(), true);
    const int count = names.size();
    // A current name missing from the list gives -1: next then starts at the first preset and
    // previous at the last. Otherwise the step wraps round. With 5 presets, going back from index
    // 0 gives -1 % 5 = -1, then (-1 + 5) % 5 = 4; going on from 4 gives 5 % 5 = 0. Adding count is
    // needed because % keeps the sign in C++.
    const int next = current < 0 ? (delta > 0 ? 0 : count - 1) : ((current + delta) % count + count) % count;
    load(names[next]);
}

void PresetBar::save()
{
    const auto name = session.getPresetName();
    if (isUserPreset(name))
        saveAs(name, true);
    else
        askForName(NameEntry::saveAs);
}

void PresetBar::saveAs(const juce::String& name, bool replace)
{
    if (const auto result = library.save(name, SoundSettings::capture(session.parameterTree()), replace); !result)
        return report(result.getErrorMessage(), true);
    session.setPresetName(name);
    // Saving over the current preset leaves its name unchanged, so refresh() would keep the old
    // targets and the marker with them. Clearing this makes it read the saved values.
    shownOnce = false;
    refresh();
    report("Saved " + PresetLibrary::quoted(name) + ".", false);
}

void PresetBar::rename(const juce::String& newName)
{
    const auto name = session.getPresetName();
    if (const auto result = library.rename(name, newName); !result)
        return report(result.getErrorMessage(), true);
    session.setPresetName(newName);
    refresh();
}

void PresetBar::remove()
{
    // Kept in a local because the session's name is cleared before the message that quotes it.
    const auto name = session.getPresetName();
    if (const auto result = library.remove(name); !result)
        return report(result.getErrorMessage(), true);
    session.setPresetName({}); // the settings stay; they are no longer a preset's
    refresh();
    report("Deleted " + PresetLibrary::quoted(name) + ".", false);
}

void PresetBar::showMenu()
{
    const auto current = session.getPresetName();
    juce::PopupMenu menu;
    menu.addSectionHeader("Factory presets");
    for (const auto& preset : FactoryPresets::all())
        menu.addItem(preset.name, true, current == preset.name, [this, name = juce::String(preset.name)] { load(name); });
    menu.addSectionHeader("Your presets");
    const auto userNames = library.names();
    if (userNames.isEmpty())
        menu.addItem("(none saved yet)", false, false, [] {});
    for (const auto& name : userNames)
        menu.addItem(name, true, current == name, [this, name] { load(name); });
    menu.addSeparator();
    const bool user = isUserPreset(current);
    // The wording follows what save() will do: overwrite the named user preset at once, or ask for
    // a name.
    menu.addItem(user ? "Save " + PresetLibrary::quoted(current) : juce::String("Save..."), [this] { save(); });
    menu.addItem("Save As...", [this] { askForName(NameEntry::saveAs); });
    menu.addItem("Rename...", user, false, [this] { askForName(NameEntry::rename); });
    menu.addItem("Delete...", user, false,
                 [this, current]
                 {
                     juce::AlertWindow::showOkCancelBox(
                         juce::MessageBoxIconType::QuestionIcon, "Delete preset",
                         "Delete your preset " + PresetLibrary::quoted(current) + "? This cannot be undone.", "Delete", "Cancel", this,
                         juce::ModalCallbackFunction::create(
                             [safe = juce::Component::SafePointer<PresetBar>(this), current](int chosen)
                             {
                                 // The box is answered later, when the bar may be gone or the host
                                 // may have loaded another preset. remove() deletes whatever the
                                 // session names at that moment, so it runs only if that is still
                                 // the preset the question named.
                                 if (safe != nullptr && chosen == 1 && safe->session.getPresetName() == current)
                                     safe->remove();
                             }));
                 });
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(nameButton));
}

void PresetBar::askForName(NameEntry purpose)
{
    entryPurpose = purpose;
    // Chosen from the menu: the field opens once the menu's window has gone (it outlives the
    // choice for a moment) and this window has the keyboard again, so that nothing typed as the
    // field appears lands elsewhere.
    if (!readyForTyping())
    {
        menuTicks = 0;
        startTimer(10);
        return;
    }
    openNameField();
}

// Has a side effect: when the answer is no, it asks for the focus, and the next timer tick sees
// whether it came. Without a native window there is nothing to wait for.
bool PresetBar::readyForTyping()
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return true;
    if (!menuWindowShowing() && peer->isFocused())
        return true;
    peer->grabFocus();
    return false;
}

// Looks at the temporary windows among JUCE's desktop components, not just this bar's own menu.
bool PresetBar::menuWindowShowing()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window != nullptr && window->isShowing())
            if (auto* peer = window->getPeer(); peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
                return true;
    return false;
}

void PresetBar::timerCallback()
{
    // Ticks come every 10 ms and count only while not ready. At the hundredth the field opens
    // anyway, so a window that never gets the focus cannot block naming.
    if (!readyForTyping() && ++menuTicks < 100) // a second at most
        return;
    stopTimer();
    openNameField();
}

void PresetBar::openNameField()
{
    const auto name = session.getPresetName();
    const bool factory = FactoryPresets::find(name) != nullptr;
    // Saving from a factory preset "Warm" suggests "Warm copy"; a user preset, or a rename, starts
    // from the name as it is.
    nameEditor.setText(entryPurpose == NameEntry::saveAs && factory ? name + " copy" : name, false);
    nameEditor.setVisible(true);
    nameButton.setVisible(false);
    // A null keySource means not yet listening, so opening the field twice does not register
    // twice.
    if (auto* window = getTopLevelComponent(); keySource == nullptr && window != this)
    {
        keySource = window;
        window->addKeyListener(this);
    }
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
}

bool PresetBar::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // Keys the field itself left unused also travel up to the window; handing them back would
    // process them twice.
    if (!nameEditor.isVisible() || origin == &nameEditor)
        return false;
    nameEditor.grabKeyboardFocus();
    return nameEditor.keyPressed(key);
}

void PresetBar::NameField::focusLost(FocusChangeType cause)
{
    juce::TextEditor::focusLost(cause);
    // Hiding the field in closeNameEntry() also takes its focus away. This return keeps that from
    // calling onLeft, or from fetching the focus back to a closed field.
    if (!isVisible())
        return;
    if (cause == focusChangedByMouseClick || cause == focusChangedByTabKey)
    {
        if (onLeft)
            onLeft();
        return;
    }
    // Posted so that the focus change under way finishes first. By then the field may be deleted,
    // closed or focused again, hence the three checks.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<NameField>(this)]
    {
        if (safe != nullptr && safe->isShowing() && !safe->hasKeyboardFocus(false))
            safe->grabKeyboardFocus();
    });
}

void PresetBar::closeNameEntry()
{
    if (keySource != nullptr)
        keySource->removeKeyListener(this);
    keySource = nullptr;
    nameEditor.setVisible(false);
    nameButton.setVisible(true);
}

void PresetBar::confirmName()
{
    const auto name = nameEditor.getText();
    closeNameEntry();
    if (entryPurpose == NameEntry::rename)
        return rename(name);
    // Asks only when another user preset would be overwritten. With "Warm" current, typing "Warm"
    // replaces it directly, a new name is saved with replace off, and the name of a different
    // saved preset brings up the box. A factory name also goes through with replace off, leaving
    // the answer to the library.
    if (!isUserPreset(name) || name == session.getPresetName())
        return saveAs(name, isUserPreset(name));
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Replace preset",
                                       "You already have a preset named " + PresetLibrary::quoted(name) + ". Replace it?",
                                       "Replace", "Cancel", this,
                                       juce::ModalCallbackFunction::create(
                                           [safe = juce::Component::SafePointer<PresetBar>(this), name](int chosen)
                                           {
                                               if (safe != nullptr && chosen == 1)
                                                   safe->saveAs(name, true);
                                           }));
}

void PresetBar::report(const juce::String& text, bool problem) const
{
    if (onMessage)
        onMessage(text, problem);
}
