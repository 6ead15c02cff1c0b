#pragma once

#include "processor/SoundSettings.h"

// The user's own presets: one small XML file per preset in a folder of its own (by default
// "Orvane Studio/Presets" in the user's application data, beside the view preferences). Every
// operation checks what it is given and reports what went wrong in words a user can act on;
// nothing is changed by an operation that fails.
class PresetLibrary
{
public:
    static constexpr const char* fileExtension = ".tesselpreset";
    static constexpr int maxNameLength = 64;
    static constexpr juce::int64 maxFileSize = 256 * 1024; // a preset is a few kilobytes

    explicit PresetLibrary(juce::File folder = defaultFolder());
    static juce::File defaultFolder();
    const juce::File& folder() const { return presetFolder; }

    // The presets in the folder, sorted as people sort ("Mix 2" before "Mix 10").
    juce::StringArray names() const;
    bool contains(const juce::String& name) const; // any case: "Vocal" and "vocal" are one file on some systems

    // `replace` allows saving over a preset of the same name (the "Save" of a loaded preset, or a
    // confirmed "Save As").
    juce::Result save(const juce::String& name, const SoundSettings::Settings& settings, bool replace) const;
    juce::Result rename(const juce::String& from, const juce::String& to) const;
    juce::Result remove(const juce::String& name) const;
    juce::Result load(const juce::String& name, SoundSettings::Settings& settings) const;

    // A preset's name as messages show it, in typographic quotes.
    static juce::String quoted(const juce::String& name);
    // Why a name cannot be a preset's, or ok.
    static juce::Result checkName(const juce::String& name);
    // Reads a preset file anywhere (the renderer's --preset FILE). Values that are not finite
    // numbers are dropped, as in a saved session; the file is refused when it is not a preset.
    static juce::Result read(const juce::File& file, SoundSettings::Settings& settings);
    static juce::String toText(const SoundSettings::Settings& settings);
    static juce::Result parse(const juce::MemoryBlock& data, SoundSettings::Settings& settings);

private:
    juce::File fileFor(const juce::String& name) const;
    // The file of the preset of that name in any case, or a file that does not exist.
    juce::File existingFileFor(const juce::String& name) const;
    juce::Result checkFolder() const;

    juce::File presetFolder;
};
