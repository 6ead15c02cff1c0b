/*
 * Carries out one command-line render, from the parsed options to the written files, and returns
 * the exit code. Control enters at run, which answers the requests that just print, checks the
 * paths and opens the input; render then sets up a processor, pulls the audio through it block by
 * block and puts the result in place. The sound is built in layers whose order matters: preset,
 * then state, then single settings. Errors travel as return values: fail prints the message and
 * gives 1, and the bool helpers turn that into false. applyState leaves its findings in problems,
 * which render reads to warn or refuse. The state, spectrum and plot files follow once the audio
 * is in place, so a failure there does not undo it.
 */
#include "OfflineRenderer.h"
#include "DemoSignal.h"
#include "DemoState.h"
#include "FileAccess.h"
#include "RenderPlot.h"
#include "processor/SessionSpectrum.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIds.h"
#include "processor/ValueText.h"
#include "processor/PresetLibrary.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <ostream>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A parameter value written as the window and hosts show and read it: a number in the parameter's
// own units, with or without the unit ("2k", "20 Hz", "-3dB", "2:1", "20 ms", "50 %"), or for a
// choice its name (with or without its unit) or index, or for a switch on/off/true/false/1/0.
std::optional<float> parseValue(juce::RangedAudioParameter& param, const juce::String& typed, juce::String& problem)
{
    // The result is in the parameter's own units, or the index for a choice, so the caller still
    // has to normalise it. An empty result means that problem holds the message to print.
    const auto id = param.getParameterID();
    const auto text = typed.trim();
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&param))
    {
        // Full names and displayed texts are tried over the whole list before any shortened form,
        // so an exact match wins over a looser one further up. The cast calls getText through the
        // base class, where it is public; AudioParameterChoice keeps its override private.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (text.equalsIgnoreCase(choice->choices[i]) || text.equalsIgnoreCase(static_cast<juce::AudioProcessorParameter&>(*choice).getText(choice->convertTo0to1(float(i)), 64)))
                return float(i);
        // The text as people shorten it, before any index: "2" is "2x", "12 dB" is "12 dB/oct".
        const auto bare = [](const juce::String& s)
        { return s.removeCharacters(" ").replace("/oct", "", true).replace("dB", "", true).trimCharactersAtEnd("xX").toLowerCase(); };
        // Both sides are reduced the same way: "12 dB/oct" loses its blank, then "/oct", then
        // "dB", and ends as "12", which is also what a typed "12 dB" gives. Text that reduces to
        // nothing, such as a lone "dB", is not compared. Where two choices reduce to the same
        // text, the first one wins.
        if (const auto typedBare = bare(text); typedBare.isNotEmpty())
            for (int i = 0; i < choice->choices.size(); ++i)
                if (typedBare == bare(choice->choices[i]))
                    return float(i);
        // The index comes last, so with the choices 1x, 2x and 4x a typed "2" has already been
        // taken as 2x and does not mean the third entry. Requiring digits alone keeps out a sign
        // or a fraction, which falls through to the message.
        if (text.containsOnly("0123456789") && text.isNotEmpty() && text.getIntValue() < choice->choices.size())
            return float(text.getIntValue());
        problem = "value for " + id + " is not one of its choices: '" + text + "' (" + choice->choices.joinIntoString(" | ")
                  + ", or their index from 0)";
        return std::nullopt;
    }
    if (dynamic_cast<juce::AudioParameterBool*>(&param) != nullptr)
    {
        // The listed words are the whole vocabulary: a number such as "0.7" is refused rather than
        // rounded to a side.
        for (const char* on : { "on", "true", "yes", "1" })
            if (text.equalsIgnoreCase(on))
                return 1.0f;
        for (const char* off : { "off", "false", "no", "0" })
            if (text.equalsIgnoreCase(off))
                return 0.0f;
        problem = "value for " + id + " is not a switch: '" + text + "' (on | off, yes | no, true | false, 1 | 0)";
        return std::nullopt;
    }

    // A whole-number parameter is read as a plain number up to the first blank, so "5 bands" reads
    // as 5. Other parameters go to the parser with their unit, which it needs to understand the
    // text.
    const bool whole = dynamic_cast<juce::AudioParameterInt*>(&param) != nullptr;
    const auto unit = whole ? ValueText::Unit::plain : ParameterIds::unitOf(id);
    const auto number = ValueText::parse(unit, whole ? text.upToFirstOccurrenceOf(" ", false, false) : text);
    const auto& range = param.getNormalisableRange();
    // A fraction where a percentage is meant ("0.5" for a half) would set a hundredth of it.
    if (unit == ValueText::Unit::percent && number && !text.containsChar('%') && *number > 0.0f && *number < 0.01f)
    {
        // A typed "0.5" arrives here as 0.005, below the 0.01 limit, and the message offers 0.5
        // taken as a part of the whole. With the sign, "0.5 %" is taken at its word and passes.
        problem = "value for " + id + " is a percentage: '" + text + "' would be " + text + " %; write "
                  + ValueText::format(unit, text.getFloatValue()) + " for that part of the whole (or add % if you mean " + text + " %)";
        return std::nullopt;
    }
    // The checks after this one dereference number, so the empty case has to leave first. The
    // start of the range serves as a sample of the expected notation.
    if (!number)
    {
        problem = "value for " + id + " is not a number" + (unit == ValueText::Unit::plain ? juce::String() : " in its unit")
                  + ": '" + text + "' (for example " + ValueText::format(unit, range.start) + ")";
        return std::nullopt;
    }
    // Both ends of the range are allowed. A typed value outside it is refused, unlike one in a
    // state file, which is reported and clamped.
    if (*number < range.start || *number > range.end)
    {
        problem = "value for " + id + " is out of range: " + text + " (" + ValueText::format(unit, range.start) + " to "
                  + ValueText::format(unit, range.end) + ")";
        return std::nullopt;
    }
    // For example 2.5 differs from its floor, 2, and is refused instead of being rounded to a
    // value the user did not type.
    if (whole && *number != std::floor(*number))
    {
        problem = "value for " + id + " is a whole number, not " + text;
        return std::nullopt;
    }
    return *number;
}

// A parameter by its ID or by the name hosts and the window show ("Band 1 Gain"), in any case.
juce::RangedAudioParameter* findParameter(OrvaneTesselAudioProcessor& processor, const juce::String& idOrName)
{
    // The exact ID is looked up first; the scan over the parameters is for other spellings and for
    // display names, and the first match in the processor's order is returned. The result is null
    // when nothing matches, which callers must test.
    if (auto* exact = processor.apvts.getParameter(idOrName))
        return exact;
    for (auto* p : processor.getParameters())
    {
        // The cast is unchecked: it relies on every parameter the processor registers being a
        // RangedAudioParameter.
        auto* param = static_cast<juce::RangedAudioParameter*>(p);
        if (param->getParameterID().equalsIgnoreCase(idOrName) || param->getName(128).equalsIgnoreCase(idOrName.trim()))
            return param;
    }
    return nullptr;
}

// Whether two paths name one file: the same file on disk when both exist (whatever symbolic links,
// hard links or ".." lead there), else the same path once the folders on the way are resolved.
bool sameFile(const juce::File& a, const juce::File& b)
{
    // stat follows symbolic links, and device and inode together identify a file, since inode
    // numbers repeat between file systems. If either path does not exist yet, as is usual for an
    // output, the comparison falls through to the resolved paths.
    struct stat first {}, second {};
    if (::stat(a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat(b.getFullPathName().toRawUTF8(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    auto resolved = [](const juce::File& f)
    {
        // Only the parent folder is resolved, because realpath fails on a file that does not exist
        // yet. If "link" points to "real", link/out.wav and real/out.wav both become the path
        // under "real". When the folder is missing too, the plain full path has to do.
        char folder[PATH_MAX];
        if (::realpath(f.getParentDirectory().getFullPathName().toRawUTF8(), folder) == nullptr)
            return f.getFullPathName();
        return juce::File(juce::String::fromUTF8(folder)).getChildFile(f.getFileName()).getFullPathName();
    };
    return resolved(a) == resolved(b);
}

// Full scale is 1.0, so 0.5 gives "-6.0 dBFS". Zero is handled apart because its logarithm has no
// finite value to print.
juce::String decibels(double linear)
{
    return linear > 0.0 ? juce::String(20.0 * std::log10(linear), 1) + " dBFS" : juce::String("-inf dBFS");
}

// Redraws one line on stderr in place by starting each print with a carriage return. The
// destructor clears the line as well, which covers the early returns in the middle of a render.
class ProgressBar
{
public:
    // Without a terminal on stderr the bar is off, so a log or a pipe gets no carriage returns.
    explicit ProgressBar(bool wanted) : enabled(wanted && isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() { finish(); }
    void finish()
    {
        // Sixty blanks cover the bar, which is 42 characters wide, and the second carriage return
        // puts the cursor back at the start. Resetting shown makes a second call, such as the
        // destructor's, do nothing.
        if (enabled && shown >= 0)
            std::fprintf(stderr, "\r%60s\r", "");
        shown = -1;
    }
    // Shown once the render has taken a couple of seconds: a quick one stays a clean summary.
    void show(juce::int64 done, juce::int64 total)
    {
        // Zero total counts as finished, which avoids a division by zero. The multiplication is
        // done in 64 bits, as done can be a large sample count.
        const int percent = total > 0 ? int(100 * done / total) : 100;
        if (!enabled || percent == shown || juce::Time::getMillisecondCounterHiRes() - started < 2000.0)
            return;
        shown = percent;
        // One mark stands for four percent: 50 % gives 12 marks and 13 dots. done must not exceed
        // total, or 25 - filled could go negative and turn into a huge string length; the render
        // loop keeps to this by capping what it writes at the length.
        const int filled = percent / 4;
        std::fprintf(stderr, "\rrendering [%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(25 - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }

private:
    bool enabled;
    // The percentage on the screen, or -1 when nothing is drawn, so that the first draw happens
    // even at 0 %.
    int shown = -1;
    const double started = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

// Can be called block after block: the peak, the sum and the count carry on. The squares are
// summed in double because a float sum would lose small squares once it has grown large over a
// long file. The count covers all measured channels, so the RMS is one mean over them together.
void OfflineRenderer::Levels::add(const juce::AudioBuffer<float>& buffer, int channels, int start, int count)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = start; i < start + count; ++i)
        {
            const float x = buffer.getSample(ch, i);
            peak = std::max(peak, std::abs(x));
            sumSquares += double(x) * x;
        }
    samples += juce::int64(channels) * count;
}

// A sine of amplitude 0.25 gives a peak of -12.0 dBFS and an RMS near -15.1 dBFS. With no samples
// the RMS is taken as 0 instead of dividing by zero, and prints as "-inf dBFS".
juce::String OfflineRenderer::Levels::describe() const
{
    const double rms = samples > 0 ? std::sqrt(sumSquares / double(samples)) : 0.0;
    return "peak " + decibels(peak) + "  RMS " + decibels(rms);
}

// The return value is the program's exit code and is never 0. Functions that return bool therefore
// write "return fail(...) == 0" to print the message and give false in one statement.
int OfflineRenderer::fail(const juce::String& message)
{
    err << "orvane-tessel-render: " << message << std::endl;
    return 1;
}

// Gives readStateXml and setStateInformation one form to work on, whichever form the file had.
// Data that starts with the marker is passed on unchanged; the size test comes first so that
// memcmp does not read past a shorter block.
juce::MemoryBlock OfflineRenderer::stateBlob(const juce::MemoryBlock& state)
{
    // The plug-in's own binary state, or the same tree as XML text.
    if (state.getSize() > 8 && std::memcmp(state.getData(), "VC2!", 4) == 0)
        return state;
    // As XML text it is wrapped the way the plug-in saves it, and then checked by the same rules as
    // a state from a DAW project (which never lets damaged text reach the parser).
    juce::MemoryBlock blob;
    blob.append("VC2!", 4);
    // The length is stored with its low byte first on every machine and counts the XML text alone,
    // without the eight bytes of marker and length before it.
    const auto length = juce::ByteOrder::swapIfBigEndian(juce::uint32(state.getSize()));
    blob.append(&length, 4);
    blob.append(state.getData(), state.getSize());
    blob.append("", 1);
    return blob;
}

// Decides whether --save-state may replace an existing file, so anything that cannot be read as a
// state must give false. The size is asked before loading: a file over 16 MiB (16,777,216 bytes),
// such as a long recording named by mistake, is turned down without being read into memory.
bool OfflineRenderer::isSavedState(const juce::File& file)
{
    juce::MemoryBlock data;
    if (file.getSize() > (juce::int64(1) << 24) || !file.loadFileAsData(data))
        return false;
    const auto blob = stateBlob(data);
    return OrvaneTesselAudioProcessor::readStateXml(blob.getData(), int(blob.getSize())) != nullptr;
}

// The state is parsed before the processor is touched, so data that is no state returns false and
// changes nothing. Findings in a readable state do not stop it from being applied: they replace
// the contents of problems, and the caller decides whether to warn or to refuse.
bool OfflineRenderer::applyState(OrvaneTesselAudioProcessor& processor, const juce::MemoryBlock& state)
{
    const auto blob = stateBlob(state);
    const auto xml = OrvaneTesselAudioProcessor::readStateXml(blob.getData(), int(blob.getSize()));
    if (xml == nullptr)
        return false;
    problems = stateProblems(processor, *xml);
    processor.setStateInformation(blob.getData(), int(blob.getSize()));
    return true;
}

std::vector<OfflineRenderer::Problem> OfflineRenderer::stateProblems(OrvaneTesselAudioProcessor& processor,
                                                                     const juce::XmlElement& root)
{
    // What a restore drops or clamps without a word, for the person who wrote the file.
    std::vector<Problem> found;
    // One check serves the main tree and the slots nested in it; where is the text that tells the
    // user which slot a finding belongs to, and is empty for the main tree.
    auto check = [&](const juce::XmlElement& tree, const juce::String& where)
    {
        for (auto* entry : tree.getChildIterator())
        {
            if (entry->hasAttribute("abSlotIndex"))
                continue; // a slot, checked on its own below
            const auto id = entry->getStringAttribute("id");
            auto* param = processor.apvts.getParameter(id);
            if (!entry->hasTagName("PARAM") || param == nullptr)
            {
                found.push_back({ "unknown parameter '" + id + "'" + where, "is ignored" });
                continue;
            }
            const auto text = entry->getStringAttribute("value").trim();
            auto p = text.getCharPointer();
            // readDoubleValue moves p past what it could read, so anything left over shows that
            // the text was more than a number: "3.0dB" stops at the "d" and is reported. The
            // finite test catches infinities and NaN, which would slip through or distort the
            // range check below.
            const double value = juce::CharacterFunctions::readDoubleValue(p);
            if (text.isEmpty() || !p.isEmpty() || !std::isfinite(value))
            {
                found.push_back({ "value of " + id + where + " is not a number ('" + text + "')", "and is ignored" });
                continue;
            }
            const auto& range = param->getNormalisableRange();
            if (value < range.start || value > range.end)
                found.push_back({ "value of " + id + where + " is out of range (" + text + ")",
                                  "and is clamped to " + juce::String(juce::jlimit(double(range.start), double(range.end), value)) });
        }
    };
    check(root, {});
    // Slot index 1 is shown as B and any other value as A.
    for (auto* slot : root.getChildWithTagNameIterator("Parameters"))
        check(*slot, " in slot " + juce::String(slot->getIntAttribute("abSlotIndex") == 1 ? "B" : "A"));
    return found;
}

// Settings are applied in the order given, so a later one for the same parameter wins. The first
// bad one ends the loop with its message printed; those before it have already reached the
// processor, so the caller must give up the render on false.
bool OfflineRenderer::applySettings(OrvaneTesselAudioProcessor& processor, const RenderOptions& options)
{
    for (const auto& [id, text] : options.settings)
    {
        auto* param = findParameter(processor, id);
        if (param == nullptr)
            return fail("unknown parameter ID '" + id + "' (--list-params shows them, with the names hosts show)") == 0;
        juce::String problem;
        const auto value = parseValue(*param, text, problem);
        if (!value)
            return fail(problem) == 0;
        // setValueNotifyingHost takes 0 to 1, while parseValue returns the parameter's own units;
        // a choice's index is converted the same way.
        param->setValueNotifyingHost(param->convertTo0to1(*value));
    }
    return true;
}

// Makes a processor just to ask it for its parameters, so the list follows whatever the plug-in
// declares. Nothing is prepared or played.
void OfflineRenderer::listParameters()
{
    OrvaneTesselAudioProcessor processor;
    processor.setNonRealtime(true); // a batch job: filter designs happen in step with the audio
    for (auto* p : processor.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*>(p);
        const auto& range = param->getNormalisableRange();
        const auto id = param->getParameterID();
        juce::String line = id.paddedRight(' ', 22);
        line << ("\"" + param->getName(64) + "\"").paddedRight(' ', 32);
        // The default is stored as 0 to 1 and has to be converted back before it can serve as an
        // index into the choices.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
            line << "choice  " << choice->choices.joinIntoString(" | ") << "  default "
                 << choice->choices[int(param->convertFrom0to1(param->getDefaultValue()))];
        else if (dynamic_cast<juce::AudioParameterBool*>(param) != nullptr)
            line << "switch  off | on  default " << (param->getDefaultValue() > 0.5f ? "on" : "off");
        else if (dynamic_cast<juce::AudioParameterInt*>(param) != nullptr)
            line << juce::String(range.start) << " .. " << juce::String(range.end) << "  default "
                 << juce::String(param->convertFrom0to1(param->getDefaultValue()));
        else
        {
            // As the window shows values, and --set reads them.
            const auto unit = ParameterIds::unitOf(id);
            line << ValueText::format(unit, range.start) << " .. " << ValueText::format(unit, range.end) << "  step "
                 << juce::String(range.interval) << "  default "
                 << ValueText::format(unit, param->convertFrom0to1(param->getDefaultValue()));
        }
        if (ParameterIds::isReserved(id))
            line << "  (reserved: kept in states, acts on nothing)";
        out << line << "\n";
    }
}

// Looks among the factory presets, then for a file, then in the user's library. settings and name
// are filled for the caller to apply; on false the message has already been printed.
bool OfflineRenderer::findPreset(const juce::String& nameOrFile, SoundSettings::Settings& settings, juce::String& name)
{
    if (const auto* factory = FactoryPresets::find(nameOrFile))
    {
        settings = factory->settings;
        name = factory->name;
        return true;
    }
    const PresetLibrary library;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(nameOrFile);
    // The text is taken as a file if one exists there, if it has the preset extension, or if the
    // library has no such name. The last case sends a misspelt name into the check below, which
    // then says that no such preset exists. An existing file therefore wins over a library preset
    // of the same name.
    const bool isFile = file.existsAsFile() || nameOrFile.endsWithIgnoreCase(PresetLibrary::fileExtension)
                        || !library.contains(nameOrFile);
    if (isFile && !file.existsAsFile())
        return fail("no preset named '" + nameOrFile + "': not a factory preset, one of yours or a preset file "
                    "(--list-presets lists the presets)") == 0;
    if (const auto why = isFile ? FileAccess::whyUnreadable(file) : juce::String(); why.isNotEmpty())
        return fail("cannot read preset file: " + nameOrFile + " (" + why + ")") == 0;
    name = isFile ? file.getFileNameWithoutExtension() : nameOrFile;
    const auto result = isFile ? PresetLibrary::read(file, settings) : library.load(nameOrFile, settings);
    // The right-hand side runs on failure alone, where it prints the reason and makes the result
    // false.
    return result.wasOk() || fail(result.getErrorMessage()) == 0;
}

// Requests that only print are answered first and in this order, so --help wins over everything
// else on the command line. The checks that follow run from cheap to costly, and the input is
// decoded last.
int OfflineRenderer::run(const RenderOptions& options)
{
    if (options.help)
    {
        out << RenderOptions::usage << "\n\n" << RenderOptions::helpText << std::endl;
        return 0;
    }
    if (options.version)
    {
        out << "orvane-tessel-render " << JucePlugin_VersionString << " (Orvane Tessel by Orvane Studio)" << std::endl;
        return 0;
    }
    if (options.listParameters)
    {
        listParameters();
        return 0;
    }
    if (options.listPresets)
    {
        for (const auto& preset : FactoryPresets::all())
            out << preset.name << "  - " << preset.description << "\n";
        const PresetLibrary library;
        for (const auto& name : library.names())
            out << name << "  - the user's preset (" << library.folder().getFullPathName() << ")\n";
        out << std::flush;
        return 0;
    }

    if (options.demo)
    {
        // The demo has no input file, so the state file is compared with the output alone.
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        if (options.saveStateFile.isNotEmpty() && sameFile(cwd.getChildFile(options.saveStateFile), cwd.getChildFile(options.output)))
            return fail("the --save-state file must not be the output file: " + options.saveStateFile
                        + " (name a file of its own, such as state.xml)");
        if (const int refused = refuseToReplace(options); refused != 0)
            return refused;
        // The rate must be the 48000 Hz that render assumes when it has no input. Four seconds of
        // noise and four of sweep make 384,000 samples per channel.
        const auto signal = DemoSignal::make(48000.0);
        return render(options, nullptr, &signal);
    }

    // getChildFile returns an absolute path as it is and places a relative one under the working
    // folder, so the options can hold either.
    const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile(options.input);
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(options.output);
    // A folder is tested for first because existsAsFile is false for it too, and the message would
    // then say that there is no such file.
    if (input.isDirectory())
        return fail("cannot read input file: " + options.input + " (a folder, not an audio file)");
    if (!input.existsAsFile())
        return fail("cannot read input file: " + options.input + " (no such file)");
    if (const auto why = FileAccess::whyUnreadable(input); why.isNotEmpty())
        return fail("cannot read input file: " + options.input + " (" + why + "); nothing was written");
    if (sameFile(input, output))
        return fail("the output file must not be the input file: " + options.output);
    if (options.saveStateFile.isNotEmpty())
    {
        const auto state = juce::File::getCurrentWorkingDirectory().getChildFile(options.saveStateFile);
        if (sameFile(state, input) || sameFile(state, output))
            return fail("the --save-state file must not be the " + juce::String(sameFile(state, input) ? "input" : "output")
                        + " file: " + options.saveStateFile + " (name a file of its own, such as state.xml)");
    }
    if (const int refused = refuseToReplace(options); refused != 0)
        return refused;

    juce::String problem;
    const auto sound = SoundFile::openForReading(input, problem);
    if (sound == nullptr)
        return fail("cannot read input file: " + options.input + " (" + problem + ")");
    // A reader that stopped at the file's end would pad the rest with silence: a header that
    // promises more than the file has means the file is damaged.
    if (sound->isStreamed() && !options.quiet)
        err << "orvane-tessel-render: note: " << options.input << " gives no length in its header (it was written to a pipe): "
            << "read to its end, " << sound->lengthInSamples() << " samples per channel" << std::endl;
    if (sound->promisesMoreThanItHolds())
        return fail("the input is damaged: its header promises " + juce::String(sound->promisedLength())
                    + " samples per channel but the file holds only " + juce::String(sound->lengthInSamples())
                    + " (it was cut short; render it again from the original); nothing was written");
    // sound stays owned here and is lent to render for the length of the call.
    return render(options, sound.get(), nullptr);
}

// Returns 0 when each requested file may be written, otherwise the exit code of the first refusal.
int OfflineRenderer::refuseToReplace(const RenderOptions& options)
{
    // Before any work: the output replaces only a render of this program (or anything, with
    // --force), the state file only a saved state, the plot only an earlier plot, and none a folder.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // In the length check, options that were not given are replaced by short example names, which
    // pass. The limit counts bytes, not characters: 130 letters "é" take 260 bytes in UTF-8 and
    // are refused.
    const auto output = cwd.getChildFile(options.output);
    // A name longer than the file system takes would fail only at the end, after the whole render.
    for (const auto& [what, name] : { std::pair<juce::String, juce::File> { "output", output },
                                      { "state", cwd.getChildFile(options.saveStateFile.isEmpty() ? "state.xml" : options.saveStateFile) },
                                      { "plot", cwd.getChildFile(options.plotFile.isEmpty() ? "plot.png" : options.plotFile) },
                                      { "spectrum", cwd.getChildFile(options.spectrumFile.isEmpty() ? "spectrum.csv" : options.spectrumFile) } })
        if (name.getFileName().getNumBytesAsUTF8() > 255)
            return fail("cannot write " + what + " file: its name is " + juce::String(int(name.getFileName().getNumBytesAsUTF8()))
                        + " bytes long, and file systems take 255 at most: choose a shorter one; nothing was written");
    // Each file written: never a folder, an existing file only where it may be replaced, and only
    // where the user may write.
    struct Target
    {
        const char* what;            // "output", "plot", "spectrum", "state"
        juce::String given;          // as the command line names it
        const char* example;         // a file name to suggest inside a folder
        bool mayReplace;             // an existing file there may be replaced
        juce::String notReplaceable; // why not, and what to do instead
    };
    auto refuse = [&](const Target& t) -> int
    {
        // The order gives the most useful message: a folder, then a file that must stay, then
        // missing permission. The write test comes last because it really makes a file in the
        // folder. mayReplace matters only if the file exists, so it may be false for a new one.
        const auto file = cwd.getChildFile(t.given);
        const juce::String cannot = "cannot write " + juce::String(t.what) + " file: " + t.given + " (";
        if (file.isDirectory())
            return fail(cannot + "a folder; name a file in it, such as " + file.getChildFile(t.example).getFullPathName()
                        + "); nothing was written");
        if (file.existsAsFile() && !t.mayReplace)
            return fail(t.notReplaceable + "; nothing was written");
        if (const auto why = FileAccess::whyUnwritable(file); why.isNotEmpty())
            return fail(cannot + why + "); nothing was written");
        return 0;
    };

    // A file of its own: not one the command names for something else.
    auto clash = [&](const char* option, const juce::String& given, const char* example,
                     std::initializer_list<std::pair<const char*, juce::String>> others) -> int
    {
        // Names the user did not give are empty and are passed over. The first clash found is the
        // one reported.
        for (const auto& [what, other] : others)
            if (other.isNotEmpty() && sameFile(cwd.getChildFile(given), cwd.getChildFile(other)))
                return fail("the " + juce::String(option) + " file must not be the " + what + " file: " + given
                            + " (name a file of its own, such as " + example + "); nothing was written");
        return 0;
    };

    if (const int refused = refuse({ "output", options.output, "out.wav", options.force || SoundFile::isEarlierRender(output),
                                     "the output file " + options.output + " already exists and is not a render of this "
                                     "program: name another file, or add --force to replace it" }))
        return refused;
    if (options.plotFile.isNotEmpty())
    {
        const auto plot = cwd.getChildFile(options.plotFile);
        if (const int refused = clash("--plot", options.plotFile, "plot.png",
                                      { { "input", options.input }, { "output", options.output }, { "--save-state", options.saveStateFile } }))
            return refused;
        if (const int refused = refuse({ "plot", options.plotFile, "plot.png", options.force || RenderPlot::isEarlierPlot(plot),
                                         "the --plot file " + options.plotFile + " already exists and is not a plot of this "
                                         "program: name another file, or add --force to replace it" }))
            return refused;
    }
    if (options.spectrumFile.isNotEmpty())
    {
        const auto spectrum = cwd.getChildFile(options.spectrumFile);
        if (const int refused = clash("--spectrum", options.spectrumFile, "spectrum.csv",
                                      { { "--plot", options.plotFile }, { "--save-state", options.saveStateFile } }))
            return refused;
        // A spectrum to compare against would normally pass the replacement test below as an
        // earlier spectrum, so this comparison is what keeps it from being overwritten.
        for (const auto& compared : options.against)
            if (const int refused = clash("--spectrum", options.spectrumFile, "spectrum.csv", { { "--against", compared } }))
                return refused;
        if (const int refused = refuse({ "spectrum", options.spectrumFile, "spectrum.csv",
                                         options.force || SessionSpectrum::isSpectrumFile(spectrum),
                                         "the --spectrum file " + options.spectrumFile + " already exists and is not a "
                                         "spectrum of this program: name another file, or add --force to replace it" }))
            return refused;
    }
    if (options.saveStateFile.isEmpty())
        return 0;
    // --force has no say here: an existing file is replaced only if it reads as a saved state.
    return refuse({ "state", options.saveStateFile, "state.xml", isSavedState(cwd.getChildFile(options.saveStateFile)),
                    "the --save-state file " + options.saveStateFile + " already exists and is not a saved state (a "
                    "preset, a sound or another file stays as it is): name a file of its own, such as state.xml" });
}

// On false the target is untouched and problem holds the reason; the temporary file is deleted
// when its object goes out of scope.
bool OfflineRenderer::writeWhole(const juce::File& target, const void* data, size_t size, juce::String& problem)
{
    // Beside the target, flushed and checked, and only then in its place: a full disk or a failing
    // write leaves the old file as it was.
    juce::TemporaryFile temporary(target, SoundFile::temporaryFor(target));
    {
        // The inner scope closes the stream before the file is measured and moved. Writes are
        // buffered, so the flush comes before the status is read: a full disk may show only when
        // the bytes leave the buffer.
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk() || !stream.write(data, size) || (stream.flush(), stream.getStatus().failed()))
        {
            problem = stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : juce::String("the write failed");
            return false;
        }
    }
    if (temporary.getFile().getSize() != juce::int64(size))
    {
        problem = "the write was cut short";
        return false;
    }
    // The move reports just success or failure. Clearing errno first makes sure that a value found
    // afterwards comes from the move and not from an older call; if it is still 0, a general hint
    // is printed instead.
    errno = 0;
    if (!temporary.overwriteTargetFileWithTemporary())
    {
        problem = "it could not replace the file there: " + (errno != 0 ? FileAccess::reasonWithFix(errno, true) : "check the folder's permissions");
        return false;
    }
    return true;
}

// input and demo are borrowed, and exactly one of them must be set: input decides the source, and
// demo is dereferenced whenever input is null. Returns the exit code.
int OfflineRenderer::render(const RenderOptions& options, SoundFile* input,
                            const juce::AudioBuffer<float>* demo)
{
    const double sampleRate = input != nullptr ? input->sampleRate() : 48000.0;
    const int inputChannels = input != nullptr ? input->numChannels() : 2;
    const juce::int64 length = input != nullptr ? input->lengthInSamples() : demo->getNumSamples();
    if (inputChannels != 1 && inputChannels != 2 && inputChannels != 4)
        return fail("the input has " + juce::String(inputChannels) + " channels; mono, stereo or four (stereo plus "
                    "side chain) are supported");
    if (sampleRate < 8000.0 || sampleRate > 384000.0)
        return fail("unsupported sample rate " + juce::String(sampleRate) + " Hz");

    OrvaneTesselAudioProcessor processor;
    processor.setNonRealtime(true); // a batch job: filter designs happen in step with the audio
    const bool quad = inputChannels == 4;
    if (quad)
    {
        // The four channels of the file go in through the main input bus. The layout has to be set
        // before prepareToPlay.
        auto layout = processor.getBusesLayout(); // the side chain's own bus stays off
        layout.getChannelSet(true, 0) = juce::AudioChannelSet::quadraphonic();
        processor.setBusesLayout(layout);
    }

    if (options.preset.isNotEmpty())
    {
        SoundSettings::Settings settings;
        juce::String name;
        if (!findPreset(options.preset, settings, name))
            return 1;
        // A value out of its range is clamped as the window would: said, and refused with --strict.
        for (const auto& [id, value] : settings)
            if (auto* param = processor.apvts.getParameter(id))
            {
                const auto& range = param->getNormalisableRange();
                if (value >= range.start && value <= range.end)
                    continue;
                const auto message = "the preset's " + id + " is out of range: " + juce::String(value) + " ("
                                     + juce::String(range.start) + " to " + juce::String(range.end) + ")";
                // With --strict the first value out of range ends the render; without it each one
                // gets its own warning.
                if (options.strict)
                    return fail(message + "; --strict refuses the preset");
                err << "orvane-tessel-render: warning: " << message << ", clamped" << std::endl;
            }
        SoundSettings::apply(settings, processor.apvts);
        processor.setPresetName(name); // the session is set from it, as in the window
    }
    // The built-in settings are used only if the user named neither a state nor a preset; single
    // settings still go on top of them.
    if (options.demo && options.stateFile.isEmpty() && options.preset.isEmpty())
        applyState(processor, juce::MemoryBlock(demoStateXml, std::strlen(demoStateXml)));
    if (options.stateFile.isNotEmpty())
    {
        juce::MemoryBlock state;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.stateFile);
        if (const auto why = file.existsAsFile() ? FileAccess::whyUnreadable(file) : juce::String("no such file"); why.isNotEmpty())
            return fail("cannot read state file: " + options.stateFile + " (" + why + ")");
        if (!file.loadFileAsData(state))
            return fail("cannot read state file: " + options.stateFile);
        if (!applyState(processor, state))
            return fail("not a saved Orvane Tessel state: " + options.stateFile);
        // The state has been applied by now, but nothing has been written, so refusing here leaves
        // no trace. Only the first problem is named.
        if (!problems.empty() && options.strict)
            return fail(options.stateFile + ": " + problems[0].what + "; --strict refuses the file");
        for (const auto& problem : problems)
            err << "orvane-tessel-render: warning: " << options.stateFile << ": " << problem.what << " "
                << problem.consequence << std::endl;
    }
    // This must come before active_bands is read below, since one of the settings may change it.
    if (!applySettings(processor, options))
        return 1;
    // A band at or above active_bands does not play: a setting on it would change nothing unnoticed.
    const int activeBands = int(processor.apvts.getParameter(ParameterIds::activeBands)->convertFrom0to1(
        processor.apvts.getParameter(ParameterIds::activeBands)->getValue()));
    for (const auto& [typed, text] : options.settings)
    {
        const auto* param = findParameter(processor, typed);
        const auto id = param != nullptr ? param->getParameterID() : typed;
        // IDs count bands from 0 and the window from 1. With active_bands at 2, "band2_gain" gives
        // 2, which is not below 2, so the message names Band 3 and suggests active_bands=3. Other
        // IDs give -1 and are skipped; the digit test skips an ID that starts with "band" but has
        // no number, which would otherwise read as band 0.
        const int band = id.startsWith("band") ? id.substring(4).getIntValue() : -1;
        if (band < activeBands || !id.substring(4).containsAnyOf("0123456789"))
            continue;
        const auto message = typed + " sets Band " + juce::String(band + 1) + ", which does not play: active_bands is "
                             + juce::String(activeBands) + " (add --set active_bands=" + juce::String(band + 1) + ")";
        if (options.strict)
            return fail(message + "; --strict refuses it");
        err << "orvane-tessel-render: warning: " << message << std::endl;
    }

    // The output goes to a temporary file beside its destination and replaces it only when done.
    const juce::File destination = juce::File::getCurrentWorkingDirectory().getChildFile(options.output);
    if (!SoundFile::isWritableExtension(destination))
        return fail("cannot write output file: " + options.output + " (use .wav, .aiff or .flac)");

    // The input's sample format is kept unless --bits asks for another.
    SoundFile::SampleFormat format = input != nullptr ? input->sampleFormat() : SoundFile::SampleFormat { 24, false };
    if (options.bits.isNotEmpty())
        format = *SoundFile::SampleFormat::parse(options.bits);

    // Mono stays mono: it is processed as two identical channels, which come out identical.
    const int outputChannels = inputChannels == 1 ? 1 : 2;
    // Each early return below deletes the temporary file through this object, which is what makes
    // "nothing was written" true. It is declared before the writer, so on such a return the writer
    // is destroyed first and the file is no longer in use when it is deleted.
    juce::TemporaryFile temporary(destination, SoundFile::temporaryFor(destination));
    juce::String problem;
    auto writer = SoundFile::createForWriting(temporary.getFile(), sampleRate, outputChannels, format, length, problem);
    if (writer == nullptr)
    {
        const bool tooDeep = format.floating || format.bits > 24;
        return fail("cannot write output file: " + options.output + " (" + problem
                    + (tooDeep && destination.hasFileExtension(".flac") ? "; use --bits 24" : "") + ")");
    }

    const int block = options.blockSize;
    // Comes after the bus layout and the parameters are set, so the processor prepares for the
    // sound it will render. The buffer below has this same block size on every call.
    processor.prepareToPlay(sampleRate, block);

    // At least two channels even for mono, whose second channel is filled with a copy of the
    // first.
    juce::AudioBuffer<float> buffer(quad ? 4 : 2, block);
    juce::MidiBuffer midi;
    Levels inputLevels, outputLevels;
    ProgressBar progress(!options.quiet);
    // The others' spectra are read before any work: a bad one is said at once.
    std::vector<SessionSpectrum> others;
    for (const auto& compared : options.against)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(compared);
        juce::String problem = file.existsAsFile() ? FileAccess::whyUnreadable(file) : juce::String("no such file");
        std::optional<SessionSpectrum> spectrum;
        if (problem.isEmpty())
            spectrum = SessionSpectrum::read(file, problem);
        if (!spectrum)
            return fail("cannot read spectrum " + compared + " (" + problem + "); nothing was written");
        others.push_back(*spectrum);
    }
    std::optional<RenderPlot> plot; // also what the spectrum and the collisions are measured with
    if (options.plotFile.isNotEmpty() || options.spectrumFile.isNotEmpty() || !others.empty())
        plot.emplace(sampleRate, outputChannels);
    // read and written count samples per channel and drift apart by the latency; clipped counts
    // single channel samples, so a stereo moment beyond full scale on both sides counts twice.
    juce::int64 read = 0, written = 0, clipped = 0;
    // -1 means that the latency has not been asked for yet; that happens after the first block.
    int toSkip = -1;
    int latency = 0;

    // Integer output: rounded onto the file's grid, with TPDF dither of one step either way (the
    // difference of two uniform values) when reducing to 24 bits or fewer, from a fixed seed so a
    // render can be repeated bit for bit. Digital silence gets no dither (exact zeros, and a tail
    // that has decayed far below the last bit: under a 4096th of it, -72 dB below the step), and
    // channels that carry the same sample get the same dither (a mono signal stays mono), as
    // mastering tools do. Full scale is the largest code; beyond it is clipping.
    const bool integerOutput = !format.floating;
    const bool reduced = integerOutput && format.bits <= 24;
    const bool dither = reduced && options.dither;
    // For 16 bits the step is 1/32768 and the largest value 32767/32768. The lowest code is -1.0
    // exactly, so the limits differ by one step.
    const double step = std::ldexp(1.0, 1 - format.bits);
    const double largest = 1.0 - step;
    const double silence = step / 4096.0;
    juce::Random ditherNoise(20261213);
    // Works in place on the part of the buffer about to be written, and leaves floating-point
    // output alone. 32-bit integer output is neither rounded nor dithered, but it is still checked
    // for clipping.
    auto prepareForWriting = [&](int start, int count)
    {
        if (!integerOutput)
            return;
        for (int i = start; i < start + count; ++i)
        {
            // Both values are drawn for each position, even for a silent sample or a mono file, so
            // the noise depends only on the position in the output and not on the content or the
            // block size.
            double noise[2] = {};
            for (double& n : noise)
                n = dither ? double(ditherNoise.nextFloat() - ditherNoise.nextFloat()) * step : 0.0;
            // Read before the loop below stores the processed value in channel 0. Compared after
            // that, equal channels would look different and get separate dither.
            const float first = buffer.getSample(0, i);
            for (int ch = 0; ch < outputChannels; ++ch)
            {
                const float x = buffer.getSample(ch, i);
                double y = x;
                if (std::abs(x) >= silence)
                    y += noise[ch > 0 && x == first ? 0 : ch];
                else if (reduced)
                    y = 0.0;
                // In 16 bits, 0.5 with a noise of 0.3 steps is 16384.3 steps, which rounds to
                // 16384 and gives exactly 0.5 again. Dividing and multiplying by a power of two
                // adds no error of its own.
                if (reduced)
                    y = std::round(y / step) * step;
                // Tested after dither and rounding, since either can push a sample just below full
                // scale over it. A value of 1.0 is beyond the largest code and counts as clipped,
                // while -1.0 fits.
                if (y > largest || y < -1.0)
                {
                    ++clipped;
                    y = juce::jlimit(-1.0, largest, y);
                }
                buffer.setSample(ch, i, float(y));
            }
        }
    };

    // Input then silence until every input sample has come out; the first `latency` output
    // samples, which precede the input, are dropped.
    while (written < length)
    {
        // With 1000 samples and blocks of 512, the reads are 512, then 488, then 0 for as long as
        // the latency takes to drain.
        const int n = int(std::min<juce::int64>(block, std::max<juce::int64>(length - read, 0)));
        // The buffer still holds the previous output. Clearing it gives silence after a short read
        // and after the end of the input, as processBlock is handed the full block each time.
        buffer.clear();
        if (n > 0)
        {
            if (input != nullptr)
            {
                if (input->read(buffer, n) != n)
                    return fail("the input is damaged: it ends after " + juce::String(read) + " of the "
                                + juce::String(length) + " samples its header promises; nothing was written");
            }
            else
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, *demo, ch, int(read), n);
            if (inputChannels == 1)
                buffer.copyFrom(1, 0, buffer, 0, 0, n);
            // Taken before processBlock, which replaces the input with the output in the same
            // buffer.
            if (plot)
                plot->addInput(buffer, 0, n);
            // Counting outputChannels keeps the copied channel of a mono file and the side chain
            // of a four-channel file out of the input level.
            inputLevels.add(buffer, outputChannels, 0, n);
            read += n;
        }

        processor.processBlock(buffer, midi);
        if (toSkip < 0)
            toSkip = latency = processor.currentLatencySamples();

        // With a latency of 700, blocks of 512 and 1000 samples: the first block is dropped whole,
        // leaving 188 to skip; the second gives 324, the third 512 and the fourth the last 164.
        // The output is thus as long as the input and lined up with it.
        int start = std::min(toSkip, block);
        toSkip -= start;
        const int count = int(std::min<juce::int64>(block - start, length - written));
        if (count > 0)
        {
            prepareForWriting(start, count);
            // Without --clip, one clipped sample ends the render before its block is written, and
            // the message can give the format because lower depths and 32f behave differently.
            if (clipped > 0 && !options.clip)
                return fail("the output would clip at " + format.describe()
                            + ": lower the output gain, use --bits 32f, or --clip to clip it; nothing was written");
            if (!writer->write(buffer, start, count))
                return fail("cannot write output file: " + options.output + " (" + writer->writeProblem()
                            + "); make room or choose another folder; nothing was written");
            // Measured after dither, rounding and clipping, so the summary describes the samples
            // handed to the file.
            outputLevels.add(buffer, outputChannels, start, count);
            if (plot)
                plot->addOutput(buffer, start, count);
            written += count;
        }
        progress.show(written, length);
    }

    // Closing can fail as well, when the last data goes out, so its result is checked before the
    // old file is replaced.
    const bool closed = writer->close();
    progress.finish(); // before the summary, which would otherwise print onto it
    if (!closed)
        return fail("cannot write output file: " + options.output + " (" + writer->writeProblem()
                    + "); make room or choose another folder; nothing was written");
    errno = 0;
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail("cannot write output file: " + options.output + " (it could not replace the file there: "
                    + (errno != 0 ? FileAccess::reasonWithFix(errno, true) : "check the folder's permissions") + ")");

    if (options.saveStateFile.isNotEmpty())
    {
        // A .xml file gets the state's XML text (what --state reads back), anything else the binary
        // state. Written once the audio is, so a failed render writes nothing at all.
        juce::MemoryBlock state;
        // Asked of the processor after the preset, the state and the single settings have gone in,
        // so the file holds their combined result.
        processor.getStateInformation(state);
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(options.saveStateFile);
        juce::String problem;
        bool saved = false;
        if (target.hasFileExtension(".xml"))
        {
            const auto xml = OrvaneTesselAudioProcessor::readStateXml(state.getData(), int(state.getSize()));
            // text must outlive the write, as toRawUTF8 points into it. The byte count leaves out
            // the terminating zero, so none ends up in the file.
            const auto text = xml != nullptr ? xml->toString() : juce::String();
            saved = xml != nullptr && writeWhole(target, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem);
        }
        else
            saved = writeWhole(target, state.getData(), state.getSize(), problem);
        if (!saved)
            return fail("cannot write state file: " + options.saveStateFile + " (" + problem + "); the audio was written to "
                        + options.output + ", and a state file already there is as it was");
    }

    // Holds the spectrum of the output, not of the input, and gets its bands only if something was
    // measured. That is the case whenever a spectrum file or a comparison was asked for, which are
    // the two uses below.
    SessionSpectrum own;
    own.name = destination.getFileNameWithoutExtension();
    if (plot)
        for (const auto& band : plot->bands())
            own.bands.push_back({ band.frequency, band.outputDb });
    const auto spectrumTarget = juce::File::getCurrentWorkingDirectory().getChildFile(options.spectrumFile);
    if (options.spectrumFile.isNotEmpty())
    {
        const auto text = own.toCsv();
        juce::String problem;
        if (!writeWhole(spectrumTarget, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem))
            return fail("cannot write spectrum file: " + options.spectrumFile + " (" + problem + "); the audio was written to "
                        + options.output);
    }

    const auto plotTarget = juce::File::getCurrentWorkingDirectory().getChildFile(options.plotFile);
    // The measurement may have run just for the spectrum or the comparison, so the option is
    // tested too.
    if (plot && options.plotFile.isNotEmpty())
    {
        const auto picture = RenderPlot::encode(plot->draw((options.demo ? juce::String("demo signal") : juce::File(options.input).getFileName())
                                                           + "  ->  " + destination.getFileName()));
        juce::String problem;
        if (!writeWhole(plotTarget, picture.getData(), picture.getSize(), problem))
            return fail("cannot write plot file: " + options.plotFile + " (" + problem + "); the audio was written to "
                        + options.output);
    }

    // The collisions are what --against asks for: said even with --quiet.
    for (const auto& other : others)
    {
        // Collisions are a result and not an error: the exit code stays 0 however many are found.
        const auto found = SessionSpectrum::collisions(own, other);
        out << own.name << " against " << other.name << ": "
            << (found.empty() ? juce::String("no collision") : juce::String(int(found.size())) + (found.size() == 1 ? " collision" : " collisions"))
            << "\n";
        for (const auto& c : found)
            out << "  " << juce::roundToInt(c.from) << " Hz to " << juce::roundToInt(c.to) << " Hz: both loud; try a cut at "
                << juce::roundToInt(c.frequency) << " Hz, Q " << juce::String(c.q, 2) << ", " << juce::String(c.gainDb, 1) << " dB\n";
        out << std::flush;
    }

    if (!options.quiet)
    {
        out << "Orvane Tessel render: " << (options.demo ? juce::String("demo signal") : options.input) << " -> "
            << destination.getFullPathName() << "\n";
        out << "  " << sampleRate << " Hz, " << length << " samples (" << juce::String(double(length) / sampleRate, 2)
            << " s), " << inputChannels << " channel" << (inputChannels == 1 ? "" : "s") << " in, " << outputChannels << " out\n";
        if (input != nullptr)
            out << "  read    " << input->formatName() << "\n";
        out << "  written " << writer->formatName() << ", " << format.describe() << "\n";
        out << "  latency " << latency << " samples (compensated)\n";
        out << "  input   " << inputLevels.describe() << "\n";
        out << "  output  " << outputLevels.describe() << std::endl;
        if (options.plotFile.isNotEmpty())
            out << "  plot    " << plotTarget.getFullPathName() << std::endl;
        if (options.spectrumFile.isNotEmpty())
            out << "  spectrum " << spectrumTarget.getFullPathName() << std::endl;
        // Floating-point output has neither dither nor clipping, so the line is left out for it. A
        // count above zero appears only with --clip, as the render would otherwise have ended at
        // the first clipped sample.
        if (integerOutput)
            out << "  " << (dither ? "TPDF dither" : "no dither") << "; " << clipped << " samples clipped"
                << std::endl;
    }
    return 0;
}
