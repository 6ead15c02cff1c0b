/*
 * Turns the words of the command line into one record of choices, or into a one-line complaint.
 * parse() walks the words once from left to right: switches set a field, options with values take
 * the words after them by moving the index on, and what is left over is collected as file names.
 * The number of file names is judged after the loop, because it depends on whether a demo, a
 * listing or help was asked for. Just the form of a value is checked here: files are not opened,
 * and parameter IDs and presets are not looked up.
 */
#pragma once

#include "SoundFile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the command line asked the offline renderer to do.
struct RenderOptions
{
    // With --demo the input stays empty and the output gets a default name if none is given. When
    // help, the version or a listing is asked for, both stay empty even if files were named.
    juce::String input, output;
    // Both stay empty when their option is absent, and so do the plot and spectrum names.
    juce::String stateFile, saveStateFile;
    juce::String plotFile; // a PNG of the curve that played and the spectra
    juce::String spectrumFile;  // the output's long-term spectrum, for others to compare with
    juce::StringArray against;  // others' spectra: where the output collides with them
    // Kept as text with repeats left in: --set a=1 a=2 gives two entries. parse() does not check
    // the IDs.
    std::vector<std::pair<juce::String, juce::String>> settings; // --set ID=VALUE, in order
    // parse() admits 1 to 65536.
    int blockSize = 512;
    juce::String bits;                                           // "" (the input's) or as SoundFile::SampleFormat::parse reads it
    bool quiet = false;
    bool clip = false;   // integer output may clip (counted and reported) instead of being refused
    bool strict = false; // a --state file entry that would be dropped or clamped is an error
    bool dither = true;  // TPDF dither when reducing to 24 bits or fewer
    bool demo = false;
    bool force = false; // OUT may replace a file that is not a render of this program
    // Either listing lets parse() succeed without file names, as help and version do.
    bool listParameters = false;
    bool listPresets = false;
    juce::String preset; // a factory or user preset's name, or a preset file
    bool help = false;
    bool version = false;

    // main() prints this below the complaint when parse() returns no options.
    static constexpr const char* usage =
        "usage: orvane-tessel-render IN OUT [--preset NAME|FILE] [--state FILE] [--set ID=VALUE ...] [--block N]\n"
        "                            [--bits B] [--clip] [--no-dither] [--strict] [--save-state FILE] [--force]\n"
        "                            [--plot FILE.png] [--spectrum FILE.csv] [--against FILE.csv ...] [--quiet]\n"
        "       orvane-tessel-render --demo [OUT] [options]\n"
        "       orvane-tessel-render --list-params | --list-presets | --help | --version";

    // Several values in this text repeat ones the code holds: the block default of 512, its limits
    // of 1 and 65536, and the demo's file name. Nothing ties them together, so a change to the
    // field or to parse() needs the same change here.
    static constexpr const char* helpText =
        "Runs Orvane Tessel over an audio file, as a DAW would, and writes the result.\n"
        "\n"
        "  IN OUT               IN is a WAV (any PCM or float depth, RF64 too), AIFF or FLAC file, or another\n"
        "                       format libsndfile reads; OUT's format follows its extension (.wav, .aiff,\n"
        "                       .flac). The output keeps the input's rate, length and sample format, and\n"
        "                       lines up with it sample for sample (the plug-in's latency is compensated).\n"
        "                       A mono file is processed as two identical channels and written as mono; a\n"
        "                       four-channel file feeds channels 3 and 4 to the side chain and is written\n"
        "                       as stereo. The output is written only when the render succeeds,\n"
        "                       and replaces an existing OUT only if that is an earlier render of this program\n"
        "                       (or with --force)\n"
        "  --preset NAME|FILE   start from a factory preset (any case), one of your own presets, or a\n"
        "                       .tesselpreset file (--list-presets lists the presets); --state and --set\n"
        "                       apply on top of it\n"
        "  --state FILE         start from a saved state: the plug-in's binary state or its XML. Entries that\n"
        "                       are not numbers or name no parameter are ignored, values out of range are\n"
        "                       clamped, each with a warning\n"
        "  --strict             refuse such a state file instead, and a --set on a band that is not active\n"
        "  --set ID=VALUE ...   set parameters as the window shows them, with or without the unit: 2k, 800 Hz,\n"
        "                       -3 dB, 2:1, 20 ms, Q 0.7, 50 %; choices by name (any case, \"2\" for 2x, \"12 dB\"\n"
        "                       for 12 dB/oct) or index; switches as on/off, yes/no, true/false or 1/0. ID\n"
        "                       may also be the name hosts show (\"Band 1 Gain\", any case). Band IDs\n"
        "                       count from 0: band0_gain is \"Band 1 Gain\". Only bands below active_bands\n"
        "                       play (4 at first): a setting on another band gets a warning. --list-params\n"
        "                       shows every ID with its range and default (the reserved ones act on nothing)\n"
        "  --block N            process in blocks of N samples (1 to 65536, default 512)\n"
        "  --bits B             the output's sample format: 8, 16, 24 or 32 (integer), 32f or 64f (float);\n"
        "                       default: the input's (24 for compressed input). FLAC holds 8 to 24 bits\n"
        "  --clip               let integer output clip (counted) instead of refusing it\n"
        "  --no-dither          reduce to 24 bits or fewer without the default TPDF dither. The dither leaves\n"
        "                       exact digital silence silent, and gives channels that carry the same sample\n"
        "                       the same dither, so a mono signal stays mono (as mastering tools do)\n"
        "  --save-state FILE    write the resulting state (XML if FILE ends in .xml, else binary) once the\n"
        "                       audio is written; it must not be the input or the output file, and replaces\n"
        "                       only an earlier saved state (never a preset, a sound or a folder)\n"
        "  --plot FILE.png      draw what the render did: the curve that played, measured from the input and\n"
        "                       the output (so dynamic bands show as they moved on average), over the\n"
        "                       input's and the output's spectra, in sixth-octave bands. Replaces only an\n"
        "                       earlier plot (or anything, with --force)\n"
        "  --spectrum FILE.csv  write the output's long-term spectrum (sixth-octave bands, dB against a\n"
        "                       full-scale sine) under the output's name, for other renders to compare with.\n"
        "                       Replaces only an earlier spectrum (or anything, with --force)\n"
        "  --against FILE.csv ... print where the output collides with each of these spectra: regions of a\n"
        "                       third of an octave or more where both are within 15 dB of their own loudest\n"
        "                       band and within 6 dB of each other, each with a cut to try (frequency, Q,\n"
        "                       gain) for a --set\n"
        "  --force              let OUT replace a file that is not an earlier render of this program\n"
        "  --quiet              print nothing on success (and no progress line, which a terminal otherwise\n"
        "                       shows for renders that take more than a moment)\n"
        "  --demo [OUT]         render a demo signal (pink noise and a sweep) through an example setting\n"
        "                       into OUT, by default orvane-tessel-demo.wav in the current folder\n"
        "\n"
        "Exit codes: 0 done; 1 the job could not be done (unreadable or damaged input, bad value, output\n"
        "that would clip, unwritable output); 2 a command line that makes no sense.\n"
        "\n"
        "Example: orvane-tessel-render mix.wav mix-eq.wav --set band0_gain=-3dB band0_freq=250 processing_mode=\"Linear Phase\"";

    // Reads the arguments; returns the options or a one-line complaint.
    static std::pair<std::optional<RenderOptions>, juce::String> parse(const juce::StringArray& args)
    {
        RenderOptions o;
        juce::StringArray positional;
        juce::StringArray given; // the options that take one value, once each
        for (int i = 0; i < args.size(); ++i)
        {
            // Stays bound to the option word, so messages can still name the option after value()
            // has moved i on.
            const auto& a = args[i];
            // Takes the next word, whatever it looks like, and steps i past it so that the loop
            // does not read it again as an option or a file. With --block as the last word there
            // is nothing to take: it returns nullopt, leaves i alone, and the branch that called
            // it complains.
            auto value = [&](const char* name) -> std::optional<juce::String>
            {
                if (i + 1 >= args.size())
                    return std::nullopt;
                juce::ignoreUnused(name);
                return args[++i];
            };

            // The order of these tests matters. A repeated single-value option is caught before
            // the branches that read its value, and the test for a leading "--" comes after the
            // known names, so it meets just the unknown ones. A new option with one value has to
            // be named in the repeat test as well as in its own branch. Switches need no such
            // test, since saying one twice sets the same field to the same value.
            if (a == "--help" || a == "-h")
                o.help = true;
            else if (a == "--version")
                o.version = true;
            else if (a == "--quiet" || a == "-q")
                o.quiet = true;
            else if (a == "--clip")
                o.clip = true;
            else if (a == "--no-dither")
                o.dither = false;
            else if (a == "--strict")
                o.strict = true;
            else if (a == "--force")
                o.force = true;
            else if (a == "--demo")
                o.demo = true;
            else if (a == "--list-params")
                o.listParameters = true;
            else if (a == "--list-presets")
                o.listPresets = true;
            else if ((a == "--preset" || a == "--state" || a == "--save-state" || a == "--block" || a == "--bits"
                      || a == "--plot" || a == "--spectrum")
                     && given.contains(a))
                return { std::nullopt, a + " is given twice: say it once" };
            else if (a == "--preset")
            {
                // This entry is what makes a second --preset fail the repeat test above.
                given.add(a);
                const auto v = value("--preset");
                if (!v)
                    return { std::nullopt, "--preset needs a name or a file" };
                o.preset = *v;
            }
            else if (a == "--against")
            {
                // Every following word that names a .csv file belongs to this --against.
                while (i + 1 < args.size() && args[i + 1].endsWithIgnoreCase(".csv"))
                    o.against.add(args[++i]);
                if (o.against.isEmpty())
                    return { std::nullopt, "--against needs at least one spectrum (a .csv file --spectrum wrote)" };
            }
            else if (a == "--state" || a == "--save-state" || a == "--block" || a == "--bits" || a == "--plot" || a == "--spectrum")
            {
                given.add(a);
                const auto v = value(a.toRawUTF8());
                if (!v)
                    return { std::nullopt, a + " needs a value" };
                if (a == "--state")
                    o.stateFile = *v;
                else if (a == "--save-state")
                    o.saveStateFile = *v;
                else if (a == "--spectrum")
                {
                    // Upper or lower case both pass. --against collects its words by the same
                    // ending, so a table written under this rule can be named there later.
                    if (!v->endsWithIgnoreCase(".csv"))
                        return { std::nullopt, "--spectrum writes a table: name a .csv file, not '" + *v + "'" };
                    o.spectrumFile = *v;
                }
                else if (a == "--plot")
                {
                    // Catches a forgotten picture name too: in --plot in.wav out.wav the word
                    // in.wav would otherwise be taken as the picture to write.
                    if (!v->endsWithIgnoreCase(".png"))
                        return { std::nullopt, "--plot writes a PNG picture: name a .png file, not '" + *v + "'" };
                    o.plotFile = *v;
                }
                else if (a == "--bits")
                {
                    // Parsed here to reject a bad name early. The text itself is stored, not the
                    // parsed format.
                    if (!SoundFile::SampleFormat::parse(*v))
                        return { std::nullopt, "--bits takes 8, 16, 24, 32, 32f or 64f, not '" + *v + "'" };
                    o.bits = *v;
                }
                else
                {
                    // The digit test is needed because getIntValue() reads leading digits and
                    // ignores the rest, so 512x would pass as 512. It also turns away -5 and 1.5,
                    // while 0 and an empty word, which reads as 0, fail the lower limit.
                    if (!v->containsOnly("0123456789") || v->getIntValue() < 1 || v->getIntValue() > 65536)
                        return { std::nullopt, "--block takes a whole number from 1 to 65536, not '" + *v + "'" };
                    o.blockSize = v->getIntValue();
                }
            }
            else if (a == "--set")
            {
                // Every following ID=VALUE belongs to this --set; the first word without "=" is a file.
                bool any = false;
                // The test for "--" keeps an unknown option such as --x=1 from being read as a
                // setting. A file whose name holds "=" must not directly follow the pairs, or it
                // would be taken as one more of them.
                while (i + 1 < args.size() && !args[i + 1].startsWith("--") && args[i + 1].containsChar('='))
                {
                    const auto& pair = args[++i];
                    // Split at the first "=", so later ones stay in the value: "a = b=c" becomes
                    // "a" and "b=c" after trimming. An empty side is passed on as it is.
                    o.settings.emplace_back(pair.upToFirstOccurrenceOf("=", false, false).trim(),
                                            pair.fromFirstOccurrenceOf("=", false, false).trim());
                    any = true;
                }
                // The flag starts afresh with each --set, so a bare --set is refused even when an
                // earlier one had pairs.
                if (!any)
                    return { std::nullopt, "--set needs at least one ID=VALUE" };
            }
            else if (a.startsWith("--"))
                return { std::nullopt, "unknown option '" + a + "'" };
            else
                positional.add(a);
        }

        // Comes before the file checks because none of these needs a file. It comes after the
        // loop, so a malformed option anywhere on the line still wins over --help.
        if (o.help || o.listParameters || o.listPresets || o.version)
            return { o, {} };
        if (o.demo)
        {
            // A single name here is the output, not the input.
            if (positional.size() > 1)
                return { std::nullopt, "--demo takes at most an output file" };
            o.output = positional.isEmpty() ? juce::String("orvane-tessel-demo.wav") : positional[0];
            return { o, {} };
        }
        // Words with a single dash, other than -h and -q, were collected as file names, so a
        // mistyped short option such as -x in.wav out.wav shows up here as three names instead of
        // two.
        if (positional.size() != 2)
            return { std::nullopt, "expected an input and an output file" };
        o.input = positional[0];
        o.output = positional[1];
        return { o, {} };
    }
};
