/*
 * Stores presets as XML files in one folder and reports each outcome as a juce::Result. Saving
 * checks the name and the folder, turns the settings into text and writes the file; loading runs
 * from read through parse to StateXmlReader, which does the XML work. Lookups by name go through
 * existingFileFor, so a preset is found whatever the case of its letters. The object holds only
 * the folder's path and looks at the disk afresh on each call, so files added or removed from
 * outside show up at once.
 */
#include "processor/PresetLibrary.h"
#include "processor/FactoryPresets.h"
#include "processor/StateXmlReader.h"
#include "processor/ParameterIds.h"

#include <algorithm>

namespace
{
// Written by toText and demanded by parse: changing it makes preset files already on disk
// unreadable.
const juce::String rootTag { "OrvaneTesselPreset" };
} // namespace

// The quotes are given as UTF-8 bytes and must pass through fromUTF8, since juce::String's plain
// char pointer constructor expects ASCII.
juce::String PresetLibrary::quoted(const juce::String& name)
{
    return juce::String::fromUTF8("\xe2\x80\x9c") + name + juce::String::fromUTF8("\xe2\x80\x9d");
}

PresetLibrary::PresetLibrary(juce::File folder) : presetFolder(std::move(folder)) {}

juce::File PresetLibrary::defaultFolder()
{
    // Only builds the path. The folder itself is made by checkFolder when something is first
    // saved.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Orvane Studio")
        .getChildFile("Presets");
}

juce::StringArray PresetLibrary::names() const
{
    juce::StringArray list;
    // The false keeps the search out of subfolders.
    for (const auto& file : presetFolder.findChildFiles(juce::File::findFiles, false, juce::String("*") + fileExtension))
        list.add(file.getFileNameWithoutExtension());
    list.sortNatural();
    return list;
}

bool PresetLibrary::contains(const juce::String& name) const
{
    return existingFileFor(name).existsAsFile();
}

// The exact spelling is tried before the list is scanned, so where a file system keeps "Vocal" and
// "vocal" apart, each name finds its own file. The result may not exist, and callers must test it.
// Where the system ignores case, the first test succeeds and the returned path carries the
// spelling asked for, not the one on disk.
juce::File PresetLibrary::existingFileFor(const juce::String& name) const
{
    if (fileFor(name).existsAsFile())
        return fileFor(name);
    for (const auto& other : names())
        if (other.equalsIgnoreCase(name))
            return fileFor(other);
    return fileFor(name);
}

juce::File PresetLibrary::fileFor(const juce::String& name) const
{
    return presetFolder.getChildFile(name + fileExtension);
}

// Tests run from the simplest mistake to the most particular, and the first that fails gives the
// message. A name of spaces alone is therefore told that it is empty, not that it starts with a
// space.
juce::Result PresetLibrary::checkName(const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return juce::Result::fail("A preset needs a name.");
    if (trimmed != name)
        return juce::Result::fail("A preset name cannot start or end with a space.");
    // Counts characters, not bytes: 64 pass and 65 are refused.
    if (name.length() > maxNameLength)
        return juce::Result::fail("A preset name can be at most " + juce::String(maxNameLength) + " characters long.");
    // What some file system refuses in a file name, or reads as a path.
    for (auto c : name)
        if (c < 32 || c == 127 || juce::String("/\\:*?\"<>|").containsChar(c))
            return juce::Result::fail("A preset name cannot contain / \\ : * ? \" < > | or control characters.");
    if (name.startsWithChar('.') || name.endsWithChar('.'))
        return juce::Result::fail("A preset name cannot start or end with a dot.");
    // The whole name is compared, ignoring case: "con" is refused while "Console" passes.
    static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                              "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                              "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    if (reserved.contains(name, true))
        return juce::Result::fail(quoted(name) + " is a device name on Windows and cannot name a preset.");
    if (FactoryPresets::find(name) != nullptr)
        return juce::Result::fail(quoted(name) + " is a factory preset's name; choose another.");
    return juce::Result::ok();
}

// Called before writing. It creates the folder when needed and succeeds when the folder is already
// there.
juce::Result PresetLibrary::checkFolder() const
{
    if (presetFolder == juce::File())
        return juce::Result::fail("This system gives no folder for presets.");
    // A plain file sitting where the folder should be is caught first, as no directory can be made
    // over it.
    if (presetFolder.existsAsFile() || !presetFolder.createDirectory())
        return juce::Result::fail("The presets folder " + presetFolder.getFullPathName() + " cannot be created.");
    return juce::Result::ok();
}

juce::String PresetLibrary::toText(const SoundSettings::Settings& settings)
{
    juce::XmlElement root(rootTag);
    root.setAttribute("version", 1);
    for (const auto& [id, value] : settings)
    {
        // The root element owns the new child, so this pointer needs no delete.
        auto* entry = root.createNewChildElement("PARAM");
        entry->setAttribute("id", id);
        entry->setAttribute("value", value);
    }
    return root.toString();
}

// Entries collect in a local list that is moved into settings at the very end, so a failed parse
// leaves the caller's settings as they were. Error texts are bare clauses that read() builds into
// a sentence.
juce::Result PresetLibrary::parse(const juce::MemoryBlock& data, SoundSettings::Settings& settings)
{
    auto xml = StateXmlReader::read(static_cast<const char*>(data.getData()), data.getSize());
    if (xml == nullptr)
        return juce::Result::fail("it is damaged or incomplete");
    if (!xml->hasTagName(rootTag))
        return juce::Result::fail("it is not an Orvane Tessel preset");

    SoundSettings::Settings read;
    for (auto* entry : xml->getChildWithTagNameIterator("PARAM"))
    {
        // Wrapped as a text value so that isFiniteNumber checks the whole string: "0.5" is kept
        // and "0.5x" is dropped.
        const auto value = juce::var(entry->getStringAttribute("value"));
        if (entry->hasAttribute("id") && entry->hasAttribute("value") && StateXmlReader::isFiniteNumber(value))
            read.emplace_back(entry->getStringAttribute("id"), float(entry->getStringAttribute("value").getDoubleValue()));
    }
    // Has to come before the older defaults are added below: they would fill the list, and a file
    // without one usable entry would pass as a preset.
    if (read.empty())
        return juce::Result::fail("it holds no settings");
    // A preset saved before the band shape existed was made with the "Digital" bands.
    const auto mentions = [&read](const char* id) { return std::any_of(read.begin(), read.end(), [id](const auto& entry) { return entry.first == id; }); };
    // The search covers the entries kept, not the file's text, so a band shape dropped for a bad
    // value also gets 1 here.
    if (!mentions(ParameterIds::bandShape))
        read.emplace_back(ParameterIds::bandShape, 1.0f);
    // One that does not mention the HP or LP switch was made when they started on.
    for (const auto& [id, value] : ParameterIds::formerDefaults)
        if (!mentions(id))
            read.emplace_back(id, float(value));
    settings = std::move(read);
    return juce::Result::ok();
}

juce::Result PresetLibrary::read(const juce::File& file, SoundSettings::Settings& settings)
{
    // Wraps a clause into the full message, such as: Could not load “Vocal”: the file is not
    // there.
    const auto fail = [&](const juce::String& why)
    { return juce::Result::fail("Could not load " + quoted(file.getFileNameWithoutExtension()) + ": " + why + "."); };
    if (!file.existsAsFile())
        return fail("the file is not there");
    // Checked before loading, so a huge file is not pulled into memory. Exactly 256 KiB is still
    // accepted.
    if (file.getSize() > maxFileSize)
        return fail("the file is too large to be a preset");
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return fail("the file cannot be read");
    const auto result = parse(data, settings);
    return result ? result : fail(result.getErrorMessage());
}

// An unknown name needs no test here: existingFileFor then gives a path without a file, and read()
// reports it missing.
juce::Result PresetLibrary::load(const juce::String& name, SoundSettings::Settings& settings) const
{
    return read(existingFileFor(name), settings);
}

// The checks that can refuse the save all come before the first write to a preset file.
juce::Result PresetLibrary::save(const juce::String& name, const SoundSettings::Settings& settings, bool replace) const
{
    // The name becomes part of a path, so it is checked before fileFor builds one.
    if (auto check = checkName(name); !check)
        return check;
    if (auto check = checkFolder(); !check)
        return check;
    const auto file = fileFor(name);
    // contains() ignores case, so without replace, saving "vocal" is refused when "Vocal" exists.
    if (!replace && contains(name))
        return juce::Result::fail("A preset named " + quoted(name) + " already exists.");
    if (file.isDirectory())
        return juce::Result::fail("A folder named " + quoted(file.getFileName()) + " is in the way.");
    // Written beside the target and moved over it, so a failed write leaves the old file whole.
    const auto replaced = existingFileFor(name);
    // The old file is looked up before this write because afterwards the new spelling exists and
    // would be found in its place, leaving the old one behind.
    if (!file.replaceWithText(toText(settings)))
        return juce::Result::fail("Could not write " + file.getFullPathName() + ": the folder is not writable.");
    // The same name in another case is the same preset: one file stays, named as now written.
    if (replaced.existsAsFile() && replaced.getFileName() != file.getFileName())
        replaced.deleteFile();
    return juce::Result::ok();
}

// Only the new name goes through checkName; the old one just has to lead to an existing file.
juce::Result PresetLibrary::rename(const juce::String& from, const juce::String& to) const
{
    if (auto check = checkName(to); !check)
        return check;
    const auto source = existingFileFor(from);
    if (!source.existsAsFile())
        return juce::Result::fail("The preset " + quoted(from) + " is no longer there.");
    // Also true when both names are identical. In either case contains(to) could find the preset
    // being renamed and report a clash with itself, so the next test is skipped.
    const bool caseOnly = from.equalsIgnoreCase(to);
    if (!caseOnly && contains(to))
        return juce::Result::fail("A preset named " + quoted(to) + " already exists.");
    // Comes after the existence test, so renaming a vanished preset to its own name still reports
    // that it is gone.
    if (from == to)
        return juce::Result::ok();
    // A change of case alone goes through a temporary name: some file systems ignore case.
    const auto target = fileFor(to);
    if (caseOnly)
    {
        // The added ending no longer matches the pattern names() searches for, so the intermediate
        // file is not listed as a preset.
        const auto step = source.getSiblingFile(source.getFileName() + ".renaming");
        if (!source.moveFileTo(step))
            return juce::Result::fail("Could not rename " + quoted(from) + ": the folder is not writable.");
        if (!step.moveFileTo(target))
        {
            // Tries to put the file back under its old name, as it would otherwise stay under the
            // temporary one and drop out of the list.
            step.moveFileTo(source);
            return juce::Result::fail("Could not rename " + quoted(from) + ": the folder is not writable.");
        }
    }
    else if (!source.moveFileTo(target))
        return juce::Result::fail("Could not rename " + quoted(from) + ": the folder is not writable.");
    return juce::Result::ok();
}

juce::Result PresetLibrary::remove(const juce::String& name) const
{
    const auto file = existingFileFor(name);
    // Needed because deleteFile also reports success for a file that does not exist.
    if (!file.existsAsFile())
        return juce::Result::fail("The preset " + quoted(name) + " is no longer there.");
    if (!file.deleteFile())
        return juce::Result::fail("Could not delete " + quoted(name) + ": the folder is not writable.");
    return juce::Result::ok();
}
