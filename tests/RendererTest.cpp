// The offline renderer run as a user runs it: the built executable on real files.

#include "DspReference.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double fs = 48000.0;

struct Result
{
    int exitCode;
    juce::String output;
};

class Renderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("orvane-render-test");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    Result render(juce::StringArray args)
    {
        args.insert(0, ORVANE_RENDER_EXECUTABLE);
        return renderCommand(args);
    }

    // A command line that runs the renderer, perhaps through another program.
    static Result renderCommand(const juce::StringArray& args)
    {
        juce::ChildProcess process;
        EXPECT_TRUE(process.start(args));
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish(60000);
        return { int(process.getExitCode()), text };
    }

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    // Fixtures and outputs go through libsndfile directly: `encoding` is its SF_FORMAT_ subtype.
    juce::File write(const juce::String& name, const juce::AudioBuffer<float>& audio, int encoding = SF_FORMAT_PCM_24)
    {
        auto target = file(name);
        SF_INFO info {};
        info.samplerate = int(fs);
        info.channels = audio.getNumChannels();
        info.format = (target.hasFileExtension(".flac") ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | encoding;
        SNDFILE* sound = sf_open(target.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames(size_t(audio.getNumSamples() * audio.getNumChannels()));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                frames[size_t(i * audio.getNumChannels() + ch)] = audio.getSample(ch, i);
        sf_writef_float(sound, frames.data(), audio.getNumSamples());
        sf_close(sound);
        return target;
    }

    // The file's samples, and in `encoding` its SF_FORMAT_ subtype.
    static juce::AudioBuffer<float> read(const juce::File& source, int* encoding = nullptr)
    {
        SF_INFO info {};
        SNDFILE* sound = sf_open(source.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (sound == nullptr)
            return {};
        std::vector<float> frames(size_t(info.frames * info.channels));
        sf_readf_float(sound, frames.data(), info.frames);
        sf_close(sound);
        juce::AudioBuffer<float> audio(info.channels, int(info.frames));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < info.channels; ++ch)
                audio.setSample(ch, i, frames[size_t(i * info.channels + ch)]);
        if (encoding != nullptr)
            *encoding = info.format & SF_FORMAT_SUBMASK;
        return audio;
    }

    static juce::AudioBuffer<float> sine(double frequency, double amplitude, int channels, int length)
    {
        juce::AudioBuffer<float> audio(channels, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample(ch, i, float(amplitude * std::sin(2.0 * reference::pi * frequency * i / fs)));
        return audio;
    }

    juce::File folder;
};

double rmsTail(const juce::AudioBuffer<float>& audio, int channel)
{
    const int n = audio.getNumSamples();
    return audio.getRMSLevel(channel, n / 2, n / 2);
}
} // namespace

TEST_F(Renderer, ABellSetOnTheCommandLineRaisesTheSineBySixDb)
{
    const auto input = write("in.wav", sine(1000, 0.2, 2, 48000), SF_FORMAT_FLOAT);
    const auto result = render({ input.getFullPathName(), file("out.wav").getFullPathName(), "--set",
                                 "band0_gain=6", "band0_freq=1000" });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("latency 0 samples"));

    const auto out = read(file("out.wav"));
    ASSERT_EQ(out.getNumSamples(), 48000) << "the output is as long as the input";
    const auto in = read(input);
    EXPECT_NEAR(20 * std::log10(rmsTail(out, 0) / rmsTail(in, 0)), 6.0, 0.1);
    EXPECT_NEAR(20 * std::log10(rmsTail(out, 1) / rmsTail(in, 1)), 6.0, 0.1);
}

TEST_F(Renderer, LinearPhaseLinesUpWithTheInput)
{
    juce::AudioBuffer<float> impulse(2, 20000);
    impulse.clear();
    impulse.setSample(0, 5000, 0.5f);
    impulse.setSample(1, 5000, 0.5f);
    const auto input = write("impulse.wav", impulse, SF_FORMAT_FLOAT);
    const auto result = render({ input.getFullPathName(), file("out.wav").getFullPathName(), "--set",
                                 "processing_mode=Linear Phase", "hp_enabled=off", "lp_enabled=off", "--quiet" });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.isEmpty()) << "--quiet prints nothing: " << result.output;

    const auto out = read(file("out.wav"));
    ASSERT_EQ(out.getNumSamples(), 20000);
    int peak = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs(out.getSample(0, i)) > std::abs(out.getSample(0, peak)))
            peak = i;
    EXPECT_EQ(peak, 5000);
}

// A file that starts on a hit keeps it: nothing fades in after the renderer prepares the plug-in.
TEST_F(Renderer, TheFirstSampleComesOutAtFullLevel)
{
    juce::AudioBuffer<float> audio(2, 4800);
    audio.clear();
    audio.setSample(0, 0, 0.5f);
    audio.setSample(1, 0, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(audio.getWritePointer(ch, 2400), 0.25f, 2400); // and a constant later on
    const auto input = write("hit.wav", audio, SF_FORMAT_FLOAT);
    const auto result = render({ input.getFullPathName(), file("out.wav").getFullPathName(), "--set",
                                 "hp_enabled=off", "lp_enabled=off", "--quiet" });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto out = read(file("out.wav"));
    ASSERT_EQ(out.getNumSamples(), 4800);
    EXPECT_NEAR(out.getSample(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(out.getSample(1, 2400), 0.25f, 1e-6f);
}

// Files as users have them: damaged input is refused and nothing is written; every PCM and float
// depth is read, and the channel count and sample format are kept unless --bits asks otherwise;
// what a container cannot hold, or a file that cannot be read, is refused by name; clipping is
// refused unless --clip asks for it (then counted, and the summary's peak is what was written);
// 24 bits and fewer get TPDF dither unless --no-dither.
TEST_F(Renderer, FilesAsFoundClippingAndDither)
{
    // A WAV whose data stops at 16 653 frames while its header says 240 000, and one whose data
    // size field reads 0x7FFFFFFF (as a file written to a pipe has).
    const auto full = write("full.wav", sine(440, 0.3, 2, 240000), SF_FORMAT_PCM_24);
    juce::MemoryBlock bytes;
    full.loadFileAsData(bytes);
    const auto* raw = static_cast<const char*>(bytes.getData());
    size_t dataField = 0;
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp(raw + i, "data", 4) == 0)
        {
            dataField = i + 4;
            break;
        }
    ASSERT_GT(dataField, 0u);
    file("truncated.wav").replaceWithData(raw, dataField + 4 + 16653 * 6);
    auto huge = bytes;
    const juce::uint32 hugeSize = juce::ByteOrder::swapIfBigEndian(juce::uint32(0x7FFFFFFF));
    std::memcpy(static_cast<char*>(huge.getData()) + dataField, &hugeSize, 4);
    file("huge.wav").replaceWithData(huge.getData(), huge.getSize());
    file("song.m4a").replaceWithData("\0\0\0\x20" "ftypM4A \0\0\0\0", 16);

    const auto loud = write("loud.wav", sine(440, 2.0, 2, 96000), SF_FORMAT_FLOAT);   // +6 dBFS, float
    const auto quiet = write("quiet.wav", sine(440, 1e-5, 2, 48000), SF_FORMAT_FLOAT); // -100 dBFS
    const auto f64 = write("f64.wav", sine(1000, 0.3, 2, 4800), SF_FORMAT_DOUBLE);
    const auto i32 = write("i32.wav", sine(1000, 0.3, 2, 4800), SF_FORMAT_PCM_32);
    const auto mono = write("mono.wav", sine(1000, 0.3, 1, 4801), SF_FORMAT_PCM_16);
    const auto quad = write("quad.wav", sine(1000, 0.3, 4, 4800), SF_FORMAT_PCM_24);

    // The samples a flat render of the loud sine clips at 24 bits (beyond the largest code either
    // way: +1 - 2^-23 and -1), counted here.
    int loudOverFullScale = 0;
    for (int i = 0; i < 96000; ++i)
    {
        const float x = float(2.0 * std::sin(2.0 * reference::pi * 440.0 * i / fs));
        loudOverFullScale += 2 * int(x > 1.0 - 1.0 / 8388608.0 || x < -1.0);
    }

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
        const char* output = "out.wav";
        int encoding = 0; // of the output; 0 when nothing is written
        int channels = 2;
        int length = 0;
    };
    const auto flat = juce::StringArray { "--set", "hp_enabled=off", "lp_enabled=off" };
    auto with = [&](const juce::File& in, const char* out, juce::StringArray more = {})
    {
        juce::StringArray args { in.getFullPathName(), file(out).getFullPathName() };
        args.addArray(more);
        return args;
    };
    const Case cases[] = {
        { with(file("truncated.wav"), "out.wav"), 1, "the input is damaged" },
        // A size of 2 GiB or more is the placeholder a writer to a pipe leaves: read to the end.
        { with(file("huge.wav"), "huge-out.wav", flat), 0, "gives no length in its header", "huge-out.wav", SF_FORMAT_PCM_24, 2, 240000 },
        { with(file("song.m4a"), "out.wav"), 1, "an MP4/AAC file, which cannot be read" },
        { with(f64, "out.wav"), 0, "read    WAV (Microsoft), 64 bit float", "out.wav", SF_FORMAT_DOUBLE, 2, 4800 },
        { with(i32, "out.wav"), 0, "written WAV (Microsoft), 32-bit", "out.wav", SF_FORMAT_PCM_32, 2, 4800 },
        { with(mono, "out.aiff"), 0, "1 channel in, 1 out", "out.aiff", SF_FORMAT_PCM_16, 1, 4801 },
        { with(quad, "out.wav"), 0, "4 channels in, 2 out", "out.wav", SF_FORMAT_PCM_24, 2, 4800 },
        { with(f64, "out.flac"), 1, "FLAC (Free Lossless Audio Codec) cannot hold 64-bit float samples; use --bits 24" },
        { with(f64, "out.flac", { "--bits", "24" }), 0, "written FLAC", "out.flac", SF_FORMAT_PCM_24, 2, 4800 },
        { with(loud, "out.wav", { "--bits", "24" }), 1, "would clip at 24-bit" },
        { with(loud, "out.wav", { "--bits", "32" }), 1, "would clip at 32-bit" },
        { with(loud, "out.wav", flat), 0, "output  peak 6.0 dBFS", "out.wav", SF_FORMAT_FLOAT, 2, 96000 }, // float keeps it
        { with(loud, "out.wav", { "--bits", "24", "--clip", "--set", "hp_enabled=off", "lp_enabled=off" }), 0,
          "output  peak 0.0 dBFS", "out.wav", SF_FORMAT_PCM_24, 2, 96000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        file(c.output).deleteFile();
        const auto result = render(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE(result.output.contains(c.message)) << result.output;
        EXPECT_EQ(file(c.output).exists(), c.exitCode == 0);
        if (c.exitCode != 0)
            continue;
        int encoding = 0;
        const auto audio = read(file(c.output), &encoding);
        EXPECT_EQ(encoding, c.encoding);
        EXPECT_EQ(audio.getNumChannels(), c.channels);
        EXPECT_EQ(audio.getNumSamples(), c.length);
        if (c.encoding == SF_FORMAT_FLOAT || c.encoding == SF_FORMAT_DOUBLE)
        {
            // A float WAV's format chunk carries its (empty) extension: 18 bytes, as readers expect.
            juce::MemoryBlock written;
            file(c.output).loadFileAsData(written);
            EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(written.getData()) + 16), 18u);
        }
        if (c.encoding == SF_FORMAT_PCM_24 && c.length == 96000) // the clipped render
        {
            EXPECT_LE(audio.getMagnitude(0, 96000), 1.0f);
            const int counted = result.output.fromLastOccurrenceOf("; ", false, false).getIntValue();
            EXPECT_NEAR(counted, loudOverFullScale, 8) << result.output;
        }
    }
    const auto out = file("out.wav").getFullPathName();

    // A -100 dBFS sine (a third of a 16-bit step) at 16 bits: dithered, it survives in the noise
    // at its own amplitude (TPDF dither leaves the signal's mean unbiased); without dither every
    // sample rounds to zero. The amplitude is read back by correlation with the sine.
    auto amplitude = [&](bool dither)
    {
        juce::StringArray args { quiet.getFullPathName(), out, "--bits", "16", "--set", "hp_enabled=off", "lp_enabled=off" };
        if (!dither)
            args.add("--no-dither");
        EXPECT_EQ(render(args).exitCode, 0);
        const auto audio = read(file("out.wav"));
        double correlation = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            correlation += audio.getSample(0, i) * std::sin(2.0 * reference::pi * 440.0 * i / fs);
        return 2.0 * correlation / audio.getNumSamples();
    };
    EXPECT_NEAR(amplitude(true), 1e-5, 0.1e-5);
    EXPECT_EQ(amplitude(false), 0.0);
}

// Settings as people write them: choice names in any case, yes/no switches, files after --set;
// --version, a --help that covers the exit codes, and --save-state to .xml writing XML that
// --state reads back.
TEST_F(Renderer, CommandLineAsPeopleWriteIt)
{
    const auto input = write("in.wav", sine(1000, 0.25, 2, 9600));
    const auto result = render({ "--set", "processing_mode=linear phase", "hp_enabled=yes", "lp_enabled=NO",
                                 "band2_gain=6", input.getFullPathName(), file("out.wav").getFullPathName(),
                                 "--save-state", file("state.xml").getFullPathName(), "--quiet" });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto xml = juce::parseXML(file("state.xml"));
    ASSERT_NE(xml, nullptr) << "--save-state to .xml writes XML";
    EXPECT_TRUE(xml->hasTagName("Parameters"));
    const auto again = render({ input.getFullPathName(), file("again.wav").getFullPathName(), "--state",
                                file("state.xml").getFullPathName(), "--quiet" });
    ASSERT_EQ(again.exitCode, 0) << again.output;
    juce::MemoryBlock a, b;
    file("out.wav").loadFileAsData(a);
    file("again.wav").loadFileAsData(b);
    EXPECT_EQ(a, b) << "the XML state reproduces the render";
    // The band's +6 dB is heard (through the linear-phase FIR, which smears it slightly).
    EXPECT_NEAR(20.0 * std::log10(rmsTail(read(file("out.wav")), 0) / rmsTail(sine(1000, 0.25, 2, 9600), 0)), 6.0, 0.25);

    EXPECT_TRUE(render({ "--version" }).output.startsWith("orvane-tessel-render 1.0.0"));

    // A hand-written state: what a restore would drop or clamp is said, or refused with --strict.
    file("edited.xml").replaceWithText("<Parameters><PARAM id=\"band0_gain\" value=\"40\"/>"
                                       "<PARAM id=\"band1_gain\" value=\"nan\"/><PARAM id=\"band0_gian\" value=\"1\"/>"
                                       "</Parameters>");
    const auto warned = render({ input.getFullPathName(), file("w.wav").getFullPathName(), "--state",
                                 file("edited.xml").getFullPathName(), "--quiet" });
    EXPECT_EQ(warned.exitCode, 0) << warned.output;
    EXPECT_TRUE(warned.output.contains("band0_gain is out of range (40) and is clamped to 18")) << warned.output;
    EXPECT_TRUE(warned.output.contains("band1_gain is not a number")) << warned.output;
    EXPECT_TRUE(warned.output.contains("unknown parameter 'band0_gian'")) << warned.output;
    const auto strict = render({ input.getFullPathName(), file("s.wav").getFullPathName(), "--state",
                                 file("edited.xml").getFullPathName(), "--strict" });
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_FALSE(file("s.wav").exists());
    EXPECT_TRUE(strict.output.contains("--strict refuses")) << strict.output;
    EXPECT_FALSE(strict.output.contains("clamped")) << "it refuses, it does not clamp: " << strict.output;
    EXPECT_TRUE(render({ "--list-params" }).output.contains("20 Hz .. 20.0 kHz")) << "units in the list";

    const auto help = render({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    for (const char* topic : { "--clip", "--no-dither", "Exit codes", "Example", "--state", "--block",
                               "--preset NAME|FILE", "your own presets", "count from 0" })
        EXPECT_TRUE(help.output.contains(topic)) << topic;
    EXPECT_TRUE(render({ input.getFullPathName() }).output.contains("[--preset NAME|FILE]")) << "the usage names --preset";
}

// Values as --list-params prints them, and as people type them, set what they say: every
// continuous parameter's printed default is read back, and the forms of the window's text entry
// ("2:1", "20 Hz", "-3dB", "2k", "20 ms") work.
TEST_F(Renderer, SetReadsTheValuesTheListPrints)
{
    const auto input = write("in.wav", sine(1000, 0.25, 2, 4800));
    juce::StringArray args { input.getFullPathName(), file("out.wav").getFullPathName(), "--quiet",
                             "--save-state", file("state.xml").getFullPathName(), "--set" };
    int printed = 0;
    for (const auto& line : juce::StringArray::fromLines(render({ "--list-params" }).output))
        if (line.contains(" .. ") && line.contains("  default ") && line.contains("  step "))
        {
            args.add(line.upToFirstOccurrenceOf(" ", false, false) + "=" + line.fromLastOccurrenceOf("  default ", false, false)
                                                                               .upToFirstOccurrenceOf("  (", false, false)
                                                                               .trim());
            ++printed;
        }
    EXPECT_GT(printed, 100);
    const auto listed = render(args);
    EXPECT_EQ(listed.exitCode, 0) << listed.output;

    const auto typed = render({ input.getFullPathName(), file("out.wav").getFullPathName(), "--quiet", "--save-state",
                                file("typed.xml").getFullPathName(), "--set", "band0_ratio=2.5:1", "hp_freq=25 Hz",
                                "band0_gain=-3dB", "band0_freq=2k", "band0_attack=20 ms", "band0_q=Q 2",
                                "band0_spectdens=30 %", "hp_slope=6 dB/oct", "active_bands=6 bands",
                                // As hosts name them, and as people shorten choices: "2" is "2x".
                                "Band 2 Gain=4", "BAND2_Q=3", "oversampling_mode=2", "lp_slope=6 dB", "phase_resolution=medium" });
    ASSERT_EQ(typed.exitCode, 0) << typed.output;
    const auto state = juce::parseXML(file("typed.xml"));
    ASSERT_NE(state, nullptr);
    auto value = [&](const char* id) { return state->getChildByAttribute("id", id)->getDoubleAttribute("value"); };
    EXPECT_DOUBLE_EQ(value("band0_ratio"), 2.5);
    EXPECT_NEAR(value("hp_freq"), 25.0, 1e-3);
    EXPECT_NEAR(value("band0_gain"), -3.0, 1e-6);
    EXPECT_NEAR(value("band0_freq"), 2000.0, 1e-3);
    EXPECT_NEAR(value("band0_attack"), 20.0, 1e-4);
    EXPECT_NEAR(value("band0_q"), 2.0, 1e-6);
    EXPECT_NEAR(value("band0_spectdens"), 0.3, 1e-6);
    EXPECT_EQ(value("hp_slope"), 0.0);
    EXPECT_EQ(value("active_bands"), 6.0);
    EXPECT_NEAR(value("band1_gain"), 4.0, 1e-6);
    EXPECT_NEAR(value("band2_q"), 3.0, 1e-6);
    EXPECT_EQ(value("oversampling_mode"), 1.0) << "2x";
    EXPECT_EQ(value("lp_slope"), 0.0);
    EXPECT_EQ(value("phase_resolution"), 1.0);
}

// What the renderer writes never lands on a file the user gave it, by any name; a setting on a
// band that does not play is said (and refused with --strict); the saved state names the preset.
TEST_F(Renderer, GuardsTheFilesAndSaysWhatASettingDoes)
{
    const auto input = write("in.wav", sine(440, 0.3, 2, 4800));
    juce::MemoryBlock original;
    input.loadFileAsData(original);
    ASSERT_TRUE(file("sub").createDirectory());
    file("loud.tesselpreset").replaceWithText("<OrvaneTesselPreset version=\"1\"><PARAM id=\"band0_gain\" value=\"77\"/></OrvaneTesselPreset>");
    ASSERT_EQ(::symlink(input.getFullPathName().toRawUTF8(), file("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::link(input.getFullPathName().toRawUTF8(), file("hard.wav").getFullPathName().toRawUTF8()), 0);
    const auto in = input.getFullPathName(), out = file("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
        bool outputWritten;
    };
    const Case cases[] = {
        { { in, out, "--save-state", in }, 1, "must not be the input file", false },
        { { in, out, "--save-state", file("link.wav").getFullPathName() }, 1, "must not be the input file", false },
        { { in, out, "--save-state", file("hard.wav").getFullPathName() }, 1, "must not be the input file", false },
        { { in, out, "--save-state", folder.getFullPathName() + "/sub/../in.wav" }, 1, "must not be the input file", false },
        { { in, out, "--save-state", out }, 1, "must not be the output file", false },
        { { in, out, "--save-state", folder.getFullPathName() + "/sub/../out.wav" }, 1, "must not be the output file", false },
        { { in, file("hard.wav").getFullPathName() }, 1, "must not be the input file", false },
        { { "--demo", out, "--save-state", out }, 1, "must not be the output file", false },
        { { in, out, "--set", "band5_gain=12", "band5_freq=1000" }, 0,
          "band5_gain sets Band 6, which does not play: active_bands is 4 (add --set active_bands=6)", true },
        { { in, out, "--strict", "--set", "band5_gain=12" }, 1, "--strict refuses it", false },
        // The first band past the active ones, the boundary itself.
        { { in, out, "--set", "band4_gain=6" }, 0, "band4_gain sets Band 5, which does not play: active_bands is 4 (add --set active_bands=5)", true },
        { { in, out, "--strict", "--set", "band4_gain=6" }, 1, "--strict refuses it", false },
        { { in, out, "--set", "band3_gain=6" }, 0, "", true }, // the last band that plays
        { { in, out, "--preset", "Telephone", "--set", "band3_gain=3" }, 0, "band3_gain sets Band 4, which does not play: active_bands is 1", true },
        { { in, out, "--set", "active_bands=6", "band5_gain=12" }, 0, "", true },
        { { in, out, "--set", "Band 6 Gain=12" }, 0, "Band 6 Gain sets Band 6, which does not play", true },
        { { in, out, "--preset", file("loud.tesselpreset").getFullPathName() }, 0, "the preset's band0_gain is out of range: 77", true },
        { { in, out, "--strict", "--preset", file("loud.tesselpreset").getFullPathName() }, 1, "--strict refuses the preset", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        file("out.wav").deleteFile();
        const auto result = render(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE(result.output.contains(c.message)) << result.output;
        EXPECT_EQ(result.output.contains("warning"), c.exitCode == 0 && *c.message != 0) << result.output;
        EXPECT_EQ(file("out.wav").exists(), c.outputWritten);
        juce::MemoryBlock now;
        input.loadFileAsData(now);
        EXPECT_EQ(now, original) << "the input is untouched";
    }

    const auto named = render({ in, out, "--preset", "mud cut", "--save-state", file("s.xml").getFullPathName() });
    ASSERT_EQ(named.exitCode, 0) << named.output;
    const auto state = juce::parseXML(file("s.xml"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getStringAttribute("presetName"), "Mud Cut");
}

// Awkward files and disks: a file too short for its header, one cut short (the message names what
// its header promised), an output name near the longest a folder takes, and a write that fails
// (here a file size limit) are each said as what they are, and leave nothing behind.
TEST_F(Renderer, SaysWhatWentWrongWithFilesAndDisks)
{
    const auto input = write("in.wav", sine(440, 0.3, 2, 48000));
    juce::MemoryBlock bytes;
    input.loadFileAsData(bytes);
    file("tiny.wav").replaceWithData(bytes.getData(), 30);
    file("cut.wav").replaceWithData(bytes.getData(), 44 + 1000 * 6);

    const auto tiny = render({ file("tiny.wav").getFullPathName(), file("out.wav").getFullPathName() });
    EXPECT_EQ(tiny.exitCode, 1);
    EXPECT_TRUE(tiny.output.contains("too short to hold its header (30 bytes)")) << tiny.output;

    // Written to a pipe: the sizes are placeholders (all ones), and the data runs to the file's end.
    juce::MemoryBlock streamed(bytes);
    auto* raw = static_cast<unsigned char*>(streamed.getData());
    for (size_t i = 4; i < 8; ++i)
        raw[i] = 0xff;
    for (size_t i = 12; i + 8 < streamed.getSize(); ++i)
        if (std::memcmp(raw + i, "data", 4) == 0)
        {
            std::memset(raw + i + 4, 0xff, 4);
            break;
        }
    file("streamed.wav").replaceWithData(streamed.getData(), streamed.getSize());
    const auto piped = render({ file("streamed.wav").getFullPathName(), file("piped-out.wav").getFullPathName() });
    EXPECT_EQ(piped.exitCode, 0) << piped.output;
    EXPECT_TRUE(piped.output.contains("gives no length in its header")) << piped.output;
    EXPECT_EQ(read(file("piped-out.wav")).getNumSamples(), 48000) << "read to its end";

    const auto cut = render({ file("cut.wav").getFullPathName(), file("out.wav").getFullPathName() });
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(cut.output.contains("promises 48000 samples per channel but the file holds only 1000")) << cut.output;

    const auto longName = file(juce::String::repeatedString("x", 251) + ".wav");
    const auto written = render({ input.getFullPathName(), longName.getFullPathName(), "--quiet" });
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_TRUE(longName.existsAsFile());
    // One byte longer than file systems take: said at once.
    const auto tooLong = render({ input.getFullPathName(), file(juce::String::repeatedString("x", 252) + ".wav").getFullPathName() });
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_TRUE(tooLong.output.contains("256 bytes long, and file systems take 255 at most")) << tooLong.output;

    juce::ChildProcess limited;
    ASSERT_TRUE(limited.start(juce::StringArray { "bash", "-c", "ulimit -f 64; exec \"$0\" \"$1\" \"$2\"",
                                                  ORVANE_RENDER_EXECUTABLE, input.getFullPathName(),
                                                  file("big.wav").getFullPathName() }));
    const auto message = limited.readAllProcessOutput();
    limited.waitForProcessToFinish(60000);
    EXPECT_EQ(limited.getExitCode(), 1u);
    EXPECT_TRUE(message.contains("cannot write output file") && message.contains("File too large")) << message;
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*big*"), 0) << "nothing left behind";
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
              folder.getNumberOfChildFiles(juce::File::findFiles, "*"))
        << "no temporary file left behind";
}

// No file the user did not mean to replace is lost: the output replaces only an earlier render of
// this program (or anything, with --force), the state file only an earlier saved state, and
// neither lands on a folder; all of it is said before any work, and nothing is written then.
TEST_F(Renderer, ReplacesOnlyWhatItMayAndSaysSoFirst)
{
    const auto in = write("in.wav", sine(440, 0.3, 2, 4800)).getFullPathName();
    const auto song = write("song.wav", sine(220, 0.3, 2, 4800));
    const auto preset = file("mine.tesselpreset");
    preset.replaceWithText("<OrvaneTesselPreset version=\"1\"><PARAM id=\"band0_gain\" value=\"6\"/></OrvaneTesselPreset>");
    const auto photo = file("photo.png");
    photo.replaceWithText("\x89PNG not ours");
    ASSERT_TRUE(file("empty").createDirectory() && file("shots.png").createDirectory());
    ASSERT_EQ(render({ in, file("earlier.wav").getFullPathName(), "--quiet", "--save-state", file("earlier.xml").getFullPathName() }).exitCode, 0);

    const auto bytesOf = [](const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData(data);
        return data;
    };
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { { "--demo", song.getFullPathName() }, 1, "already exists and is not a render of this program" },
        { { in, song.getFullPathName() }, 1, "add --force to replace it" },
        { { in, file("empty").getFullPathName() }, 1, "a folder" },
        { { "--demo", file("empty").getFullPathName() }, 1, "a folder" },
        { { in, file("out.wav").getFullPathName(), "--save-state", preset.getFullPathName() }, 1, "is not a saved state" },
        { { in, file("out.wav").getFullPathName(), "--preset", preset.getFullPathName(), "--save-state", preset.getFullPathName() },
          1, "is not a saved state" },
        { { in, file("out.wav").getFullPathName(), "--save-state", song.getFullPathName() }, 1, "is not a saved state" },
        { { in, file("out.wav").getFullPathName(), "--save-state", file("empty").getFullPathName() }, 1, "a folder" },
        { { in, file("out.wav").getFullPathName(), "--plot", photo.getFullPathName() }, 1, "is not a plot of this program" },
        { { in, file("out.wav").getFullPathName(), "--plot", file("shots.png").getFullPathName() }, 1, "a folder" },
        { { in, file("earlier.wav").getFullPathName(), "--save-state", file("earlier.xml").getFullPathName() }, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto songBefore = bytesOf(song), presetBefore = bytesOf(preset), photoBefore = bytesOf(photo);
        file("out.wav").deleteFile();
        const auto result = render(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE(result.output.contains(c.message)) << result.output;
        if (c.exitCode != 0)
        {
            EXPECT_TRUE(result.output.contains("nothing was written")) << result.output;
            EXPECT_FALSE(file("out.wav").exists());
        }
        EXPECT_EQ(bytesOf(song), songBefore) << "the song is untouched";
        EXPECT_EQ(bytesOf(preset), presetBefore) << "the preset is untouched";
        EXPECT_EQ(bytesOf(photo), photoBefore) << "the picture is untouched";
        EXPECT_TRUE(file("empty").isDirectory());
        EXPECT_EQ(file("empty").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    }

    // --force replaces a file that is not a render; then it is one, and a render replaces it again.
    EXPECT_EQ(render({ in, song.getFullPathName(), "--force", "--quiet" }).exitCode, 0);
    EXPECT_EQ(render({ in, song.getFullPathName(), "--quiet" }).exitCode, 0);
}

// A state file that cannot be written whole (here: a file-size limit, as a full disk would) leaves
// the state that was there before as it was, and says so.
TEST_F(Renderer, AStateThatCannotBeWrittenLeavesTheOldOne)
{
    const auto input = write("in.wav", sine(440, 0.3, 2, 480), SF_FORMAT_PCM_16);
    const auto state = file("keep.xml"), out = file("out.wav");
    ASSERT_EQ(render({ input.getFullPathName(), out.getFullPathName(), "--quiet", "--save-state", state.getFullPathName() }).exitCode, 0);
    const auto before = state.loadFileAsString();
    ASSERT_GT(before.length(), 8 * 1024) << "larger than the limit below";

    juce::ChildProcess limited;
    ASSERT_TRUE(limited.start(juce::StringArray { "bash", "-c", "ulimit -f 8; exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" \"$6\"",
                                                  ORVANE_RENDER_EXECUTABLE, input.getFullPathName(), out.getFullPathName(),
                                                  "--set", "band0_gain=6", "--save-state", state.getFullPathName() }));
    const auto message = limited.readAllProcessOutput();
    limited.waitForProcessToFinish(60000);
    EXPECT_EQ(limited.getExitCode(), 1u) << message;
    EXPECT_TRUE(message.contains("cannot write state file") && message.contains("as it was")) << message;
    EXPECT_EQ(state.loadFileAsString(), before) << "the old state is whole";
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
              folder.getNumberOfChildFiles(juce::File::findFiles, "*"))
        << "no temporary file left behind";
}

// Dither leaves exact digital silence silent and a mono signal mono.
TEST_F(Renderer, DitherKeepsSilenceSilentAndIdenticalChannelsIdentical)
{
    auto audio = sine(440, 0.3, 2, 9600);
    audio.clear(0, 4800, 4800);
    audio.clear(1, 4800, 4800);
    const auto input = write("in.wav", audio, SF_FORMAT_FLOAT);
    const auto result = render({ input.getFullPathName(), file("out.wav").getFullPathName(), "--bits", "16", "--set",
                                 "hp_enabled=off", "lp_enabled=off" });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("TPDF dither"));
    const auto out = read(file("out.wav"));
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ(out.getSample(0, i), out.getSample(1, i)) << "sample " << i;
    EXPECT_EQ(out.getMagnitude(0, 4800, 4800), 0.0f) << "silence stays silent";
    // The dither is there where there is signal: the output is not the plain rounding of it.
    int differences = 0;
    for (int i = 0; i < 4800; ++i)
        differences += out.getSample(0, i) != float(std::round(audio.getSample(0, i) * 32768.0) / 32768.0) ? 1 : 0;
    EXPECT_GT(differences, 1000);

    // The same sound on both channels through every mode and resolution, and a tail that decays far
    // below the last bit: identical channels out, bit for bit, and the decayed tail silent.
    auto decaying = sine(440, 0.3, 2, 24000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 24000; ++i)
            decaying.setSample(ch, i, decaying.getSample(ch, i) * float(std::exp(-i / 400.0))); // -1.1 dB per 1000
    const auto decayingInput = write("decaying.wav", decaying, SF_FORMAT_FLOAT);
    const char* modes[][2] = { { "Zero Latency", "High" }, { "Natural Phase", "High" }, { "Linear Phase", "Low" },
                               { "Linear Phase", "Medium" }, { "Linear Phase", "High" }, { "Linear Phase", "Maximum" } };
    for (const auto& [mode, resolution] : modes)
    {
        SCOPED_TRACE(juce::String(mode) + " " + resolution);
        const auto each = render({ decayingInput.getFullPathName(), file("out.wav").getFullPathName(), "--bits", "16", "--quiet",
                                   "--set", juce::String("processing_mode=") + mode, juce::String("phase_resolution=") + resolution,
                                   "band0_gain=6", "hp_enabled=on", "lp_enabled=on" });
        ASSERT_EQ(each.exitCode, 0) << each.output;
        const auto rendered = read(file("out.wav"));
        int unequal = 0;
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            unequal += rendered.getSample(0, i) != rendered.getSample(1, i) ? 1 : 0;
        EXPECT_EQ(unequal, 0);
        EXPECT_EQ(rendered.getMagnitude(0, 22000, 2000), 0.0f) << "the decayed tail (near -190 dBFS) is silent";
    }
}

TEST_F(Renderer, AFourChannelFileDrivesTheSideChain)
{
    auto withSideChain = [&](float sideLevel)
    {
        auto audio = sine(1000, 0.05, 4, 48000);
        audio.applyGain(2, 0, 48000, sideLevel / 0.05f);
        audio.applyGain(3, 0, 48000, sideLevel / 0.05f);
        const auto input = write("quad.wav", audio, SF_FORMAT_FLOAT);
        const auto result = render({ input.getFullPathName(), file("quad-out.wav").getFullPathName(), "--set",
                                     "band0_freq=1000", "band0_dynon=1", "band0_sidechain=1", "band0_thresh=-30",
                                     "band0_dynrange=-12" });
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const auto out = read(file("quad-out.wav"));
        EXPECT_EQ(out.getNumChannels(), 2);
        return rmsTail(out, 0);
    };
    EXPECT_LT(20 * std::log10(withSideChain(0.8f) / withSideChain(0.0f)), -6.0);
}

TEST_F(Renderer, SavedStateReproducesTheRenderBitForBit)
{
    const auto input = write("in.wav", sine(440, 0.3, 2, 24000));
    auto first = render({ input.getFullPathName(), file("a.wav").getFullPathName(), "--set", "band1_gain=-4",
                          "band1_dynon=on", "band2_type=Notch", "--save-state", file("state.bin").getFullPathName() });
    ASSERT_EQ(first.exitCode, 0) << first.output;
    auto second = render({ input.getFullPathName(), file("b.wav").getFullPathName(), "--state",
                           file("state.bin").getFullPathName() });
    ASSERT_EQ(second.exitCode, 0) << second.output;

    juce::MemoryBlock a, b;
    file("a.wav").loadFileAsData(a);
    file("b.wav").loadFileAsData(b);
    EXPECT_GT(a.getSize(), 1000u);
    EXPECT_EQ(a, b);
}

TEST_F(Renderer, BadInputIsRefusedAndTouchesNothing)
{
    const auto input = write("in.wav", sine(440, 0.3, 2, 4800));
    juce::MemoryBlock original;
    input.loadFileAsData(original);
    file("garbage.wav").replaceWithText("this is not audio");
    file("garbage-state.xml").replaceWithText("<NotAState/>");

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const auto in = input.getFullPathName(), out = file("out.wav").getFullPathName();
    const Case cases[] = {
        { { file("missing.wav").getFullPathName(), out }, "cannot read input file" },
        { { file("garbage.wav").getFullPathName(), out }, "cannot read input file" },
        { { folder.getFullPathName(), out }, "a folder, not an audio file" },
        { { in, out, "--set", "band9_gain=1" }, "unknown parameter ID 'band9_gain'" },
        { { in, out, "--set", "band0_gain=40" }, "out of range" },
        { { in, out, "--set", "band0_gain=loud" }, "is not a number" },
        { { in, out, "--set", "band0_gain=nan" }, "is not a number" },
        { { in, out, "--set", "processing_mode=1.5" }, "Zero Latency | Natural Phase | Linear Phase" },
        { { in, out, "--set", "processing_mode=Linear" }, "is not one of its choices" },
        { { in, out, "--set", "processing_mode=3" }, "is not one of its choices" }, // three choices: 0 to 2
        { { in, out, "--set", "band0_spectdens=0.5" }, "is a percentage: '0.5' would be 0.5 %; write 50" },
        { { in, out, "--preset", "Telephone", "--preset", "Mud Cut" }, "--preset is given twice" },
        { { in, out, "--bits", "16", "--bits", "24" }, "--bits is given twice" },
        { { in, out, "--set", "Band 9 Gain=1" }, "unknown parameter ID 'Band 9 Gain'" },
        { { in, out, "--set", "analyzer_speed=3" }, "is not one of its choices" },
        { { in, out, "--set", "hp_slope=24" }, "(6 | 12" },
        { { in, out, "--set", "active_bands=2.5" }, "is a whole number" },
        { { in, out, "--set", "hp_enabled=maybe" }, "is not a switch" },
        { { in, in }, "must not be the input file" },
        { { in, "/nonexistent-folder/out.wav" }, "cannot write output file" },
        { { in, file("out.xyz").getFullPathName() }, "cannot write output file" },
        { { in, out, "--state", file("garbage-state.xml").getFullPathName() }, "not a saved Orvane Tessel state" },
        { { in, out, "--state", file("missing.bin").getFullPathName() }, "cannot read state file" },
        { { in, out, "--preset", "Nope" }, "no preset named 'Nope'" },
        { { in, out, "--bits", "12" }, "--bits takes 8, 16, 24, 32, 32f or 64f" },
        { { in }, "expected an input and an output file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto result = render(c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.output.contains(c.message)) << result.output;
        EXPECT_EQ(result.output.trim().indexOf("\n") < 0 || result.output.contains("usage:"), true)
            << "one line, or one line and the usage";
        EXPECT_FALSE(file("out.wav").exists());
        juce::MemoryBlock now;
        input.loadFileAsData(now);
        EXPECT_EQ(now, original);
    }
}

// --plot draws what the render did: the curve measured from the input and the output sits where
// the bell's own formula puts it, and the output's spectrum stands above the input's by the bell's
// gain at its centre. A later plot replaces an earlier one.
TEST_F(Renderer, PlotsTheCurveThatPlayedOverBothSpectra)
{
    juce::AudioBuffer<float> noise(2, 4 * int(fs));
    juce::Random random(7);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            noise.setSample(ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
    const auto in = write("noise.wav", noise, SF_FORMAT_FLOAT).getFullPathName();
    const auto plot = file("plot.png");
    const juce::StringArray args { in, file("out.wav").getFullPathName(), "--set", "band0_freq=1000", "band0_gain=12",
                                   "band0_q=1", "--plot", plot.getFullPathName() };
    const auto result = render(args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("plot    " + plot.getFullPathName())) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom(plot);
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getWidth(), 1200);
    ASSERT_EQ(image.getHeight(), 640);
    // The plot's axes: 20 Hz to 20 kHz on a log scale across x 70..1130; the curve's +/-24 dB and
    // the spectra's 0..-120 dBFS down y 60..580.
    const auto x = [](double hz) { return int(std::lround(70.0 + std::log(hz / 20.0) / std::log(1000.0) * 1060.0)); };
    const auto curveDb = [](double y) { return 24.0 - (y - 60.0) / 520.0 * 48.0; };
    const auto levelDb = [](double y) { return -(y - 60.0) / 520.0 * 120.0; };
    // The row in column `column` whose colour is nearest `colour`.
    const auto rowOf = [&](int column, juce::Colour colour)
    {
        int best = -1;
        float distance = 1e9f;
        for (int y = 60; y <= 580; ++y)
        {
            const auto p = image.getPixelAt(column, y);
            const float d = std::abs(p.getFloatRed() - colour.getFloatRed()) + std::abs(p.getFloatGreen() - colour.getFloatGreen())
                            + std::abs(p.getFloatBlue() - colour.getFloatBlue());
            if (d < distance)
                distance = d, best = y;
        }
        EXPECT_LT(distance, 0.25f) << "the colour is drawn in column " << column;
        return best;
    };
    const juce::Colour curve(0xFF53E6FF), input(0xFF7A8296), output(0xFFE2B44A);
    for (const double hz : { 100.0, 1000.0, 5000.0 })
    {
        SCOPED_TRACE(hz);
        // Analog, the default shape: the analogue prototype itself.
        EXPECT_NEAR(curveDb(rowOf(x(hz), curve)), reference::analogPrototypeDb(0, 1000.0, 12.0, 1.0, hz), 0.6);
    }
    const double gainAtCentre = levelDb(rowOf(x(1000.0), output)) - levelDb(rowOf(x(1000.0), input));
    EXPECT_NEAR(gainAtCentre, 12.0, 1.5);
    // White noise of mean square 0.01 / 3 over the band's sixth of an octave, against a full-scale sine.
    const double bandShare = 1000.0 * (std::pow(2.0, 1.0 / 12.0) - std::pow(2.0, -1.0 / 12.0)) / (fs / 2.0);
    EXPECT_NEAR(levelDb(rowOf(x(1000.0), input)), 10.0 * std::log10(0.01 / 3.0 * bandShare / 0.5), 1.5);

    const auto again = render(args);
    EXPECT_EQ(again.exitCode, 0) << "an earlier plot is replaced: " << again.output;
}

// A render writes its spectrum for others to compare with, and reads others' to say where it
// collides with them: two stems of many tones, one from 200 to 800 Hz and one from 400 Hz to
// 1.6 kHz, collide between 400 and 800 Hz and nowhere else, and the cut offered sits in the overlap.
TEST_F(Renderer, SpectraSayWhereStemsCollide)
{
    auto stem = [this](const char* name, double low, double high)
    {
        juce::AudioBuffer<float> audio(2, 3 * int(fs));
        audio.clear();
        juce::Random random(3);
        for (int k = 0; k < 60; ++k)
        {
            const double f = low * std::pow(high / low, (k + 0.5) / 60.0), phase = random.nextDouble() * 6.283;
            for (int i = 0; i < audio.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.addSample(ch, i, float(0.01 * std::sin(2.0 * reference::pi * f * i / fs + phase)));
        }
        return write(name, audio, SF_FORMAT_FLOAT).getFullPathName();
    };
    const auto bass = stem("bass.wav", 200, 800), keys = stem("keys.wav", 400, 1600);
    ASSERT_EQ(render({ keys, file("keys-out.wav").getFullPathName(), "--quiet", "--spectrum", file("keys.csv").getFullPathName() }).exitCode, 0);
    const auto text = file("keys.csv").loadFileAsString();
    EXPECT_TRUE(text.startsWith("# Orvane Tessel spectrum: keys-out\nfrequency_hz,level_dbfs\n")) << text.substring(0, 80);

    const auto result = render({ bass, file("bass-out.wav").getFullPathName(), "--quiet", "--against", file("keys.csv").getFullPathName() });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = juce::StringArray::fromLines(result.output.trim());
    ASSERT_GE(lines.size(), 2) << result.output;
    EXPECT_EQ(lines[0], "bass-out against keys-out: 1 collision") << result.output;
    const auto region = lines[1].trim();
    const double from = region.upToFirstOccurrenceOf(" Hz", false, false).getDoubleValue();
    const double to = region.fromFirstOccurrenceOf("to ", false, false).upToFirstOccurrenceOf(" Hz", false, false).getDoubleValue();
    const double cut = region.fromFirstOccurrenceOf("cut at ", false, false).getDoubleValue();
    EXPECT_GT(from, 330.0) << region;
    EXPECT_LT(to, 950.0) << region;
    EXPECT_GT(cut, 400.0) << region;
    EXPECT_LT(cut, 800.0) << region;

    // A stem far from the others collides with nothing; a file that is not a spectrum is refused
    // before any work.
    const auto air = stem("air.wav", 5000, 12000);
    EXPECT_TRUE(render({ air, file("air-out.wav").getFullPathName(), "--quiet", "--against", file("keys.csv").getFullPathName() })
                    .output.contains("air-out against keys-out: no collision"));
    file("notes.csv").replaceWithText("frequency,level\n100,-3\n");
    const auto refused = render({ air, file("air-2.wav").getFullPathName(), "--against", file("notes.csv").getFullPathName() });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.contains("not a spectrum this program wrote")) << refused.output;
    EXPECT_FALSE(file("air-2.wav").exists());
}

// A file the system will not let the user read, or a folder they may not write in, is named with
// the system's reason and the fix, before any work. Run as a user without privileges (the
// superuser may read and write anything), so the permissions bite as they do on a desktop.
TEST_F(Renderer, SaysWhyTheSystemRefusesAFile)
{
    const auto in = write("in.wav", sine(440, 0.3, 2, 4800)).getFullPathName();
    const auto locked = write("locked.wav", sine(440, 0.3, 2, 4800));
    file("locked.xml").replaceWithText("<OrvaneTessel/>");
    file("locked.tesselpreset").replaceWithText("<OrvaneTesselPreset version=\"1\"/>");
    const auto writable = file("writable"), readOnly = file("read-only");
    ASSERT_TRUE(writable.createDirectory() && readOnly.createDirectory());
    ASSERT_EQ(chmod(writable.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ(chmod(readOnly.getFullPathName().toRawUTF8(), 0555), 0);
    for (const char* name : { "locked.wav", "locked.xml", "locked.tesselpreset" })
        ASSERT_EQ(chmod(file(name).getFullPathName().toRawUTF8(), 0), 0);

    // A copy any user may run, wherever the build tree lies.
    const auto executable = file("orvane-tessel-render");
    ASSERT_TRUE(juce::File(ORVANE_RENDER_EXECUTABLE).copyFileTo(executable));
    ASSERT_EQ(chmod(executable.getFullPathName().toRawUTF8(), 0755), 0);

    const auto out = writable.getChildFile("out.wav").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        { { locked.getFullPathName(), out }, "cannot read input file" },
        { { in, readOnly.getChildFile("out.wav").getFullPathName() }, "cannot write output file" },
        { { in, out, "--save-state", readOnly.getChildFile("state.xml").getFullPathName() }, "cannot write state file" },
        { { in, out, "--state", file("locked.xml").getFullPathName() }, "cannot read state file" },
        { { in, out, "--preset", file("locked.tesselpreset").getFullPathName() }, "cannot read preset file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        juce::StringArray command;
        if (geteuid() == 0) // as nobody
            command.addArray({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                               "HOME=" + writable.getFullPathName() });
        command.add(executable.getFullPathName());
        command.addArray(c.args);
        const auto result = renderCommand(command);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.output.contains(c.message) && result.output.contains("Permission denied")) << result.output;
        EXPECT_TRUE(result.output.contains(juce::String(c.message).startsWith("cannot read") ? "you may not read it"
                                                                                             : "choose another folder"))
            << "the fix: " << result.output;
        EXPECT_FALSE(result.output.contains("System error")) << result.output;
        EXPECT_EQ(writable.getNumberOfChildFiles(juce::File::findFiles), 0) << "nothing was written";
    }
}

TEST_F(Renderer, ListsAndRendersPresets)
{
    // The user's presets are found in their home's application data, as the plug-in saves them.
    const auto home = file("home");
    const auto userPresets = home.getChildFile(".config/Orvane Studio/Presets");
    ASSERT_TRUE(userPresets.createDirectory());
    const juce::String lowCut = "<OrvaneTesselPreset version=\"1\"><PARAM id=\"hp_freq\" value=\"400\"/></OrvaneTesselPreset>";
    userPresets.getChildFile("Thin.tesselpreset").replaceWithText(lowCut);
    file("loose.tesselpreset").replaceWithText(lowCut);
    file("broken.tesselpreset").replaceWithText(lowCut.substring(0, 30));
    const auto savedHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto list = render({ "--list-presets" });
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_EQ(juce::StringArray::fromLines(list.output.trim()).size(), 13);
    EXPECT_TRUE(list.output.contains("Telephone  - A band-pass"));
    EXPECT_TRUE(list.output.contains("Thin  - the user's preset"));

    // A 100 Hz tone through each preset; --set still applies on top.
    const auto input = write("low.wav", sine(100, 0.25, 2, 48000), SF_FORMAT_FLOAT);
    auto levelWith = [&](juce::StringArray extra)
    {
        juce::StringArray args { input.getFullPathName(), file("out.wav").getFullPathName(), "--quiet" };
        args.addArray(extra);
        const auto result = render(args);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return 20 * std::log10(rmsTail(read(file("out.wav")), 0) / rmsTail(sine(100, 0.25, 2, 48000), 0));
    };
    EXPECT_LT(levelWith({ "--preset", "telephone" }), -18.0) << "factory, any case";
    EXPECT_NEAR(levelWith({ "--preset", "telephone", "--set", "hp_enabled=off" }), 0.0, 1.0);
    EXPECT_LT(levelWith({ "--preset", "Thin" }), -18.0) << "the user's own";
    EXPECT_LT(levelWith({ "--preset", file("loose.tesselpreset").getFullPathName() }), -18.0) << "a file";

    const auto broken = render({ input.getFullPathName(), file("never.wav").getFullPathName(), "--preset",
                                 file("broken.tesselpreset").getFullPathName() });
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.output.contains("Could not load")) << broken.output;
    EXPECT_FALSE(file("never.wav").exists());
    setenv("HOME", savedHome.toRawUTF8(), 1);
}

TEST_F(Renderer, ListsParametersAndRendersTheDemo)
{
    const auto list = render({ "--list-params" });
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_EQ(juce::StringArray::fromLines(list.output.trim()).size(), 205);
    EXPECT_TRUE(list.output.contains("band7_lookahead"));
    EXPECT_TRUE(list.output.contains("Zero Latency | Natural Phase | Linear Phase"));

    const auto demo = render({ "--demo", file("demo.flac").getFullPathName(), "--bits", "16" });
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    EXPECT_TRUE(demo.output.contains("output  peak"));
    const auto audio = read(file("demo.flac"));
    EXPECT_EQ(audio.getNumSamples(), 8 * 48000);
    EXPECT_GT(audio.getMagnitude(0, 0, audio.getNumSamples()), 0.1f);
}
