// The user's presets: files that keep a sound exactly, refuse what is not one without changing
// anything, and the header's bar that browses, saves and marks changes as a user works.

#include "ParameterAccess.h"
#include "controls/PresetBar.h"
#include "processor/FactoryPresets.h"
#include "processor/PresetLibrary.h"

#include <gtest/gtest.h>

namespace
{
// Members are built in declaration order, so the folder's path must stand before the library that
// takes it.
struct PresetFolder
{
    // This is only an unused path; nothing exists on disk until a save creates the folder.
    juce::File folder = juce::File::createTempFile("orvane-presets");
    PresetLibrary library { folder };
    ~PresetFolder() { folder.deleteRecursively(); }
    // Gives tests the path behind a preset name, so they can inspect a file or plant a damaged one
    // without going through the library.
    juce::File file(const juce::String& name) const { return folder.getChildFile(name + PresetLibrary::fileExtension); }
};

// Every parameter's normalised value, to show that something changed nothing.
std::vector<float> snapshot(OrvaneTesselAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// A button pressed as the mouse presses it: the click arrives through the message loop.
void click(juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

void typeAndPressReturn(juce::TextEditor& field, const juce::String& text)
{
    field.setText(text, false);
    // The key goes straight to the field, so no window or keyboard focus is needed. The field
    // posts its Return notice as a message, which is why the loop runs before the caller checks
    // the result.
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// A sound that uses every kind of parameter: choices, switches, counts and continuous values.
void makeASound(OrvaneTesselAudioProcessor& processor)
{
    set(processor, "active_bands", 3);
    set(processor, "band0_freq", 1234.5f);
    set(processor, "band0_gain", -7.25f);
    set(processor, "band1_type", 3);
    set(processor, "band1_msmode", 2);
    set(processor, "band2_dynon", 1);
    set(processor, "band2_attack", 3.5f);
    set(processor, "processing_mode", 2);
    set(processor, "hp_slope", 1);
    set(processor, "output_gain", 2.5f);
}
} // namespace

TEST(PresetLibrary, KeepsASoundExactlyInAReadableFile)
{
    PresetFolder presets;
    OrvaneTesselAudioProcessor source, target;
    makeASound(source);
    set(source, "analyzer_range", 120); // a view setting, not part of the sound
    set(target, "band5_gain", 9);

    // The last argument says whether an existing preset may be replaced. With false, a name
    // already taken is refused.
    ASSERT_TRUE(presets.library.save("Mix 10", SoundSettings::capture(source.apvts), false));
    ASSERT_TRUE(presets.library.save("Mix 2", SoundSettings::capture(source.apvts), false));
    EXPECT_EQ(presets.library.names(), juce::StringArray({ "Mix 2", "Mix 10" })) << "sorted as people sort";
    EXPECT_EQ(presets.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2) << "no temporary left";
    const auto text = presets.file("Mix 2").loadFileAsString();
    // The file holds the value in the parameter's own units, 1234.5, not the normalised 0 to 1
    // value.
    EXPECT_TRUE(text.contains("<PARAM id=\"band0_freq\" value=\"1234.5\"/>")) << text;
    EXPECT_FALSE(text.contains("analyzer_")) << "the analyzer's view is not part of a preset";

    SoundSettings::Settings settings;
    ASSERT_TRUE(presets.library.load("mix 2", settings)) << "names are found in any case";
    SoundSettings::apply(settings, target.apvts);
    // Compares normalised values with exact equality, so writing to text and reading back may not
    // lose even the last digit.
    for (auto* parameter : source.getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        if (!id.startsWith("analyzer_"))
            EXPECT_EQ(parameter->getValue(), target.apvts.getParameter(id)->getValue()) << id;
    }
    // The target had 9 here and the source was never changed from 0, so the preset must also carry
    // parameters left at their defaults.
    EXPECT_EQ(raw(target, "band5_gain"), 0.0f) << "a preset sets every sound parameter";
    EXPECT_NE(raw(target, "analyzer_range"), 120.0f);

    // Rename (also in case only, which some file systems treat as the same name) and delete.
    EXPECT_TRUE(presets.library.rename("Mix 2", "Vocals"));
    // The new name matches the preset itself when case is ignored, so the check for a taken name
    // must not count the preset being renamed.
    EXPECT_TRUE(presets.library.rename("Vocals", "VOCALS"));
    EXPECT_EQ(presets.library.names(), juce::StringArray({ "Mix 10", "VOCALS" }));
    // "mix 10" differs from "Mix 10" only in case and still counts as taken.
    EXPECT_FALSE(presets.library.rename("VOCALS", "mix 10")) << "onto another preset";
    EXPECT_TRUE(presets.library.remove("Mix 10"));
    EXPECT_EQ(presets.library.names(), juce::StringArray({ "VOCALS" }));
    // Saving "vocals" over "VOCALS" must leave one entry with the new spelling, even where the
    // file system keeps both names apart.
    EXPECT_TRUE(presets.library.save("vocals", SoundSettings::capture(target.apvts), true));
    EXPECT_EQ(presets.library.names(), juce::StringArray({ "vocals" })) << "replaced, not doubled";
}

// A preset file written before the band shape existed was made with the Digital bands and loads
// so; one that names a shape keeps it.
TEST(PresetLibrary, APresetFromBeforeTheBandShapeLoadsDigital)
{
    PresetFolder presets;
    OrvaneTesselAudioProcessor source, target;
    makeASound(source);
    ASSERT_TRUE(presets.library.save("With shape", SoundSettings::capture(source.apvts), false));
    auto text = presets.file("With shape").loadFileAsString();
    // The sound never sets the shape, so 0.0 is the parameter's default and, as the loop below
    // shows, reads as Analog. A missing entry therefore may not simply take the default.
    ASSERT_TRUE(text.contains("<PARAM id=\"band_shape\" value=\"0.0\"/>")) << text;
    // Cutting out the one entry turns the new file into an old one; everything else stays the
    // same.
    presets.file("Old").replaceWithText(text.replace("<PARAM id=\"band_shape\" value=\"0.0\"/>", ""));

    // Both load into the same target, the old one first, so the second pass also shows that a
    // stored Analog replaces the Digital left by the first.
    for (const auto& [name, expected] : { std::pair { "Old", "Digital" }, std::pair { "With shape", "Analog" } })
    {
        SoundSettings::Settings settings;
        ASSERT_TRUE(presets.library.load(name, settings)) << name;
        SoundSettings::apply(settings, target.apvts);
        EXPECT_EQ(target.apvts.getParameter("band_shape")->getCurrentValueAsText(), expected) << name;
    }
}

TEST(PresetLibrary, RefusesWhatCannotBeAPresetAndChangesNothing)
{
    PresetFolder presets;
    OrvaneTesselAudioProcessor processor;
    const auto sound = SoundSettings::capture(processor.apvts);
    ASSERT_TRUE(presets.library.save("Kept", sound, false));
    const auto kept = presets.file("Kept").loadFileAsString();

    // Each name is paired with a piece of the expected message, so a refusal for the wrong reason
    // fails too. "kept" and "vocal presence" are in lower case to show that clashes are found
    // regardless of case.
    const struct
    {
        juce::String name, message;
    } badNames[] = {
        { "", "needs a name" },
        { " Lead", "start or end with a space" },
        { "Drums/Kick", "cannot contain" },
        { "a:b", "cannot contain" },
        { "tab\there", "control characters" },
        { "..", "dot" },
        { "con", "device name" },
        { "vocal presence", "factory preset" },
        { juce::String::repeatedString("x", 65), "at most 64" },
        { "kept", "already exists" },
    };
    for (const auto& c : badNames)
    {
        const auto result = presets.library.save(c.name, sound, false);
        EXPECT_TRUE(result.failed() && result.getErrorMessage().contains(c.message))
            << c.name << ": " << result.getErrorMessage();
    }
    EXPECT_EQ(presets.library.names(), juce::StringArray({ "Kept" }));
    EXPECT_EQ(presets.file("Kept").loadFileAsString(), kept);

    // The longest name allowed is a name: the boundary itself saves.
    const auto longest = juce::String::repeatedString("x", PresetLibrary::maxNameLength);
    // Together with the 65 characters refused above, this pins the limit from both sides.
    EXPECT_TRUE(presets.library.save(longest, sound, false).wasOk());
    EXPECT_TRUE(presets.library.names().contains(longest));
    presets.file(longest).deleteFile();

    // A folder that cannot be made (a file in its place).
    const auto blocked = presets.folder.getChildFile("blocked");
    // With a plain file at the library's folder path, the directory cannot be created and the save
    // has to report it.
    blocked.replaceWithText("a file");
    const auto unwritable = PresetLibrary(blocked).save("New", sound, false);
    EXPECT_TRUE(unwritable.failed() && unwritable.getErrorMessage().contains("cannot be created"));

    // Files that are not presets. A value that is not a number is dropped, as in a saved session.
    const auto good = PresetLibrary::toText({ { "band0_gain", 6 }, { "band1_gain", -3 } });
    // Bad numbers are dropped one by one. With "inf" as the sole entry nothing remains and the
    // load fails, while "nan" beside a good 6 still loads.
    const struct
    {
        const char* what;
        juce::String text;
        const char* message; // null: loads
    } files[] = {
        { "truncated", good.substring(0, good.length() / 2), "damaged or incomplete" },
        { "garbage", juce::String::repeatedString("\x01\x7f", 100), "damaged or incomplete" },
        { "empty", "", "damaged or incomplete" },
        { "a saved state", "<Parameters><PARAM id=\"band0_gain\" value=\"6\"/></Parameters>", "not an Orvane Tessel preset" },
        { "no settings", "<OrvaneTesselPreset version=\"1\"><PARAM id=\"band0_gain\" value=\"inf\"/></OrvaneTesselPreset>",
          "holds no settings" },
        { "too large", "<OrvaneTesselPreset>" + juce::String::repeatedString(" ", 300000) + "</OrvaneTesselPreset>",
          "too large" },
        { "one bad value",
          "<OrvaneTesselPreset version=\"1\"><PARAM id=\"band0_gain\" value=\"6\"/>"
          "<PARAM id=\"band1_gain\" value=\"nan\"/></OrvaneTesselPreset>",
          nullptr },
    };
    set(processor, "band1_gain", 2);
    for (const auto& c : files)
    {
        SCOPED_TRACE(c.what);
        presets.file("Other").replaceWithText(c.text);
        // Taken afresh for each file, before the load. Loading only fills the settings object;
        // parameters move when apply is called, so a refused file must leave this snapshot equal.
        const auto before = snapshot(processor);
        SoundSettings::Settings settings;
        const auto result = presets.library.load("Other", settings);
        if (c.message != nullptr)
        {
            EXPECT_TRUE(result.failed() && result.getErrorMessage().contains(c.message)) << result.getErrorMessage();
            EXPECT_TRUE(result.getErrorMessage().startsWith(juce::String::fromUTF8("Could not load \xe2\x80\x9cOther")));
            EXPECT_EQ(snapshot(processor), before);
            continue;
        }
        ASSERT_TRUE(result) << result.getErrorMessage();
        SoundSettings::apply(settings, processor.apvts);
        EXPECT_EQ(raw(processor, "band0_gain"), 6.0f);
        // band1_gain was set to 2 before the loop, so 0 here proves that apply resets a parameter
        // the file gives no usable value for.
        EXPECT_EQ(raw(processor, "band1_gain"), 0.0f) << "the dropped value's parameter takes its default";
    }
}

TEST(PresetBar, BrowsesSavesAndMarksChangesAsAUserWorks)
{
    // Declared first and so destroyed last: the folder is deleted after the bar using its library
    // has gone.
    PresetFolder presets;
    OrvaneTesselAudioProcessor processor;
    processor.storeABSlot(1);
    // Kept as text for the last check, after all the browsing, saving, renaming and removing.
    const auto slotB = processor.copyOfABSlot(1).toXmlString();
    PresetBar bar(processor, presets.library);
    bar.setBounds(0, 0, 244, 22);
    juce::StringArray messages;
    // Problems are marked with a leading "! ", so later checks can tell an error from an ordinary
    // notice.
    bar.onMessage = [&](const juce::String& text, bool problem) { messages.add((problem ? "! " : "") + text); };
    // Refreshes the bar before reading the button, so the text reflects the processor's state at
    // that moment.
    auto caption = [&] { bar.refresh(); return bar.nameButton.getButtonText(); };

    EXPECT_EQ(caption(), "Default");
    set(processor, "band0_gain", 3);
    EXPECT_EQ(caption(), "Default *") << "the marker follows the settings";
    set(processor, "band0_gain", 0);
    EXPECT_EQ(caption(), "Default") << "and goes when they match again";

    click(bar.nextButton);
    EXPECT_EQ(caption(), FactoryPresets::all()[1].name);
    EXPECT_EQ(raw(processor, "hp_freq"), 80.0f) << "Vocal Presence's low cut";
    // Two steps back from index 1: the first reaches Default at index 0, the second wraps to the
    // end. The user's folder is still empty, so the end is the last factory preset.
    click(bar.previousButton);
    click(bar.previousButton);
    EXPECT_EQ(caption(), FactoryPresets::all().back().name) << "browsing wraps round";

    // Save on a factory preset asks for a name; Return in the field saves.
    set(processor, "band1_gain", -4);
    click(bar.saveButton);
    // Stops the test here if the field did not open, since the typing below depends on it.
    ASSERT_TRUE(bar.nameEditor.isVisible());
    typeAndPressReturn(bar.nameEditor, "My Hum Fix");
    EXPECT_FALSE(bar.nameEditor.isVisible());
    EXPECT_EQ(caption(), "My Hum Fix");
    EXPECT_TRUE(presets.file("My Hum Fix").existsAsFile());

    // Save on the user's own preset writes over it.
    set(processor, "band1_gain", -6);
    EXPECT_EQ(caption(), "My Hum Fix *");
    click(bar.saveButton);
    EXPECT_FALSE(bar.nameEditor.isVisible());
    EXPECT_EQ(caption(), "My Hum Fix");
    SoundSettings::Settings saved;
    // Reads the file back to show that the new -6 reached the disk; the caption alone would only
    // show that the marker went.
    ASSERT_TRUE(presets.library.load("My Hum Fix", saved));
    EXPECT_FALSE(SoundSettings::differ(SoundSettings::targets(saved, processor.apvts)));

    // A bad name in the field, and a damaged file, are reported and change nothing.
    bar.askForName(PresetBar::NameEntry::saveAs);
    typeAndPressReturn(bar.nameEditor, "a/b");
    EXPECT_TRUE(messages.joinIntoString("|").contains("! A preset name cannot contain"));
    presets.file("Broken").replaceWithText("<OrvaneTesselPreset><PARAM id=\"band0_gain\"");
    const auto before = snapshot(processor);
    bar.load("Broken");
    EXPECT_TRUE(messages[messages.size() - 1].startsWith("! Could not load"));
    EXPECT_EQ(snapshot(processor), before);
    // No asterisk either: after the failed load the earlier preset is still current and its
    // settings still match.
    EXPECT_EQ(caption(), "My Hum Fix");
    // Removed so that the list of names checked after the rename holds the renamed preset alone.
    presets.file("Broken").deleteFile();

    // Renaming acts on the current preset, so "My Hum Fix" must still be the loaded one here.
    bar.askForName(PresetBar::NameEntry::rename);
    typeAndPressReturn(bar.nameEditor, "Hum Fix");
    EXPECT_EQ(caption(), "Hum Fix");
    EXPECT_EQ(presets.library.names(), juce::StringArray({ "Hum Fix" }));

    // The preset's name travels with the session; a host's program change shows up in the bar.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // A second processor that never saw the preset folder, so the name can only come from the
    // state block.
    OrvaneTesselAudioProcessor restored;
    restored.setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_EQ(restored.getPresetName(), "Hum Fix");
    // The program number is the index in the factory list, counted from 0.
    processor.setCurrentProgram(3);
    EXPECT_EQ(caption(), FactoryPresets::all()[3].name);

    // The program change replaced the current preset, so it is loaded again: remove() then has a
    // user preset to delete, and band1_gain is back at -6 for the check that the settings survive.
    bar.load("Hum Fix");
    bar.remove();
    EXPECT_EQ(caption(), "No preset") << "the settings stay, no longer a preset's";
    EXPECT_EQ(raw(processor, "band1_gain"), -6.0f);
    EXPECT_TRUE(presets.library.names().isEmpty());
    EXPECT_EQ(processor.copyOfABSlot(1).toXmlString(), slotB) << "presets leave the A/B slots alone";
}
