#include "AllocationCounter.h"
#include "ProcessorRig.h"
#include "processor/FactoryPresets.h"
#include "dsp/TrackedPeak.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

namespace
{
double butterworthEdgeDb(double f, double fLow, double fHigh)
{
    // Analogue second-order Butterworth high-pass at fLow times low-pass at fHigh.
    const double hp = std::pow(f / fLow, 4) / (1 + std::pow(f / fLow, 4));
    const double lp = 1 / (1 + std::pow(f / fHigh, 4));
    return 10 * std::log10(hp * lp);
}
} // namespace

// Inserting the plug-in changes nothing until someone turns a knob: a new instance, and one with
// the "Default" preset loaded, are flat within 0.1 dB from 40 Hz to 16 kHz at 44.1 and 48 kHz in
// both band shapes, with no latency.
TEST(Pipeline, DefaultsPassTheSignal)
{
    for (double rate : { 44100.0, 48000.0 })
        for (int shape : { 0, 1 })
            for (bool preset : { false, true })
            {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, " << (shape == 0 ? "Analog" : "Digital")
                                                  << (preset ? ", Default preset" : ", new instance"));
                ProcessorRig rig(rate, 512);
                if (preset)
                    rig.processor->setCurrentProgram(0);
                rig.set("band_shape", float(shape));
                rig.processor->prepareToPlay(rate, 512);
                for (double f : { 40.0, 100.0, 1000.0, 5000.0, 10000.0, 16000.0 })
                    EXPECT_NEAR(rig.sineGainDb(f), 0.0, 0.1) << f << " Hz";
                EXPECT_EQ(rig.processor->currentLatencySamples(), 0);
            }
}

TEST(Pipeline, BandFivePreRunsFirst)
{
    // Band 5 boosts broadband, band 1 is a dynamic cut: run first, the boost makes band 1 cut more.
    auto changeWithPre = [](bool pre, int activeBands)
    {
        auto rig = ProcessorRig::bandsAlone();
        rig.set("active_bands", float(activeBands));
        rig.set("band4_type", 2).set("band4_freq", 20000).set("band4_gain", 12).set("band4_pre", pre ? 1.0f : 0.0f);
        rig.set("band0_freq", 1000).set("band0_dynon", 1).set("band0_thresh", -40).set("band0_ratio", 4)
            .set("band0_dynrange", -18);
        rig.run(rig.sine(1000, 0.05, 48000));
        return rig.processor->telemetry().gainChangeDb(0);
    };
    EXPECT_LT(changeWithPre(true, 5), changeWithPre(false, 5) - 3.0f);
    EXPECT_EQ(changeWithPre(true, 4), changeWithPre(false, 4)) << "with 4 active bands Pre means nothing";
}

TEST(Pipeline, SoloRules)
{
    const auto input = ProcessorRig().sine(1000, 0.25, 9600);
    auto outputWith = [&](std::function<void(ProcessorRig&)> setup)
    {
        auto rig = ProcessorRig::bandsAlone();
        rig.set("band0_gain", 6);
        setup(rig);
        return rig.run(input);
    };
    auto rms = [](const juce::AudioBuffer<float>& b) { return b.getRMSLevel(0, 4800, 4800); };

    const auto normal = outputWith([](ProcessorRig&) {});
    // A soloed band beyond the active count does not start the audition.
    EXPECT_EQ(rms(outputWith([](ProcessorRig& r) { r.set("band5_solo", 1); })), rms(normal));
    // A switched-off soloed band starts it, contributes nothing, and the stage is silent.
    EXPECT_EQ(rms(outputWith([](ProcessorRig& r) { r.set("band1_solo", 1).set("band1_enabled", 0); })), 0.0f);
    // In the FIR modes solo does nothing: every band is rendered by the engine.
    for (int mode : { 1, 2 })
        EXPECT_NEAR(rms(outputWith([mode](ProcessorRig& r) { r.set("processing_mode", float(mode)).set("band2_solo", 1); })),
                    rms(outputWith([mode](ProcessorRig& r) { r.set("processing_mode", float(mode)); })), 1e-6);
}

// A soloed Mid band auditions the mid component only, a Side band the side only.
TEST(Pipeline, SoloOfAMidOrSideBandPlaysItsOwnComponent)
{
    for (int msMode : { 1, 2 })
        for (bool midOnly : { true, false })
        {
            SCOPED_TRACE(testing::Message() << (msMode == 1 ? "Mid" : "Side") << " band, "
                                            << (midOnly ? "mid-only" : "side-only") << " input");
            auto rig = ProcessorRig::bandsAlone();
            rig.set("band2_msmode", float(msMode)).set("band2_solo", 1);
            auto input = rig.sine(1000, 0.25, 9600);
            if (!midOnly)
                juce::FloatVectorOperations::negate(input.getWritePointer(1), input.getReadPointer(1), 9600);
            const auto out = rig.run(input);
            const bool heard = (msMode == 1) == midOnly;
            const float level = out.getRMSLevel(0, 4800, 4800);
            if (heard)
                EXPECT_GT(level, 0.1f);
            else
                EXPECT_LT(level, 1e-4f);
        }
}

TEST(Pipeline, SoloBandPassEdges)
{
    struct Case
    {
        int type;
        float q;
        double low, high;
    };
    for (const auto& c : { Case { 0, 0.707f, 517.6, 1932.0 }, Case { 3, 0.1f, 951.2, 1051.2 } })
    {
        for (double f : { c.low, c.high, 1000.0 * std::sqrt(c.low * c.high) / 1000.0 })
        {
            auto rig = ProcessorRig::bandsAlone();
            rig.set("band2_freq", 1000).set("band2_type", float(c.type)).set("band2_q", c.q).set("band2_solo", 1);
            if (c.type == 3)
                rig.set("band2_gain", 0);
            EXPECT_NEAR(rig.sineGainDb(f), butterworthEdgeDb(f, c.low, c.high), 0.15) << "type " << c.type << " at " << f;
        }
    }
}

TEST(Pipeline, OversamplingOnlyInZeroLatency)
{
    auto rig = ProcessorRig::bandsAlone();
    rig.set("processing_mode", 1).set("oversampling_mode", 2);
    rig.run(rig.sine(1000, 0.1, 1024));
    EXPECT_EQ(rig.processor->signalChain().bandStage().oversamplingFactor(), 1);
    EXPECT_EQ(rig.processor->currentLatencySamples(), 0);

    rig.set("processing_mode", 0);
    rig.run(rig.sine(1000, 0.1, 1024));
    EXPECT_EQ(rig.processor->signalChain().bandStage().oversamplingFactor(), 4);
    EXPECT_NEAR(rig.processor->signalChain().bandStage().band(0).sampleRate(), 4 * 48000.0, 1e-9);
    EXPECT_GT(rig.processor->currentLatencySamples(), 0);
}

// After a prepare the gains stand at their settings from the first sample (an impulse at sample 0
// and a constant come out at full level at once); a later change ramps over 5 ms.
TEST(Pipeline, GainsStartAtTheirSettingsAndRampOnlyLaterChanges)
{
    for (const char* id : { "input_gain", "output_gain" })
        for (float dB : { 0.0f, -6.0f })
        {
            SCOPED_TRACE(testing::Message() << id << " " << dB << " dB");
            auto rig = ProcessorRig::bandsAlone(48000, 512);
            rig.set(id, dB);
            rig.processor->prepareToPlay(48000, 512);
            const float gain = std::pow(10.0f, dB / 20.0f);

            juce::AudioBuffer<float> impulse(2, 512);
            impulse.clear();
            impulse.setSample(0, 0, 0.5f);
            impulse.setSample(1, 0, 0.5f);
            const auto out = rig.run(impulse);
            EXPECT_NEAR(out.getSample(0, 0), 0.5f * gain, 1e-6f);

            juce::AudioBuffer<float> constant(2, 512);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(constant.getWritePointer(ch), 0.25f, 512);
            rig.processor->prepareToPlay(48000, 512);
            const auto level = rig.run(constant);
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR(level.getSample(1, i), 0.25f * gain, 1e-6f) << "sample " << i;

            // A step of +6 dB glides over 240 samples (5 ms at 48 kHz): halfway in the middle.
            rig.set(id, dB + 6.0f);
            const auto step = rig.run(constant);
            const float target = 0.25f * gain * std::pow(10.0f, 0.3f);
            EXPECT_NEAR(step.getSample(0, 0), 0.25f * gain, 0.01f * target) << "jumped";
            EXPECT_NEAR(step.getSample(0, 120), 0.5f * (0.25f * gain + target), 0.01f * target);
            EXPECT_NEAR(step.getSample(0, 300), target, 1e-5f);
        }
}

namespace
{
// BS.1770's K-weighting at 48 kHz with the standard's own coefficients, in double: the loudness
// reference the tests measure auto gain against.
double kWeightedPower(const juce::AudioBuffer<float>& x, int from, int to)
{
    const double shelf[5] = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    const double highPass[5] = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
    double sum = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        double s[2][4] = {};
        for (int i = 0; i < to; ++i)
        {
            double v = x.getSample(ch, i);
            int k = 0;
            for (const double* c : { shelf, highPass })
            {
                const double y = c[0] * v + c[1] * s[k][0] + c[2] * s[k][1] - c[3] * s[k][2] - c[4] * s[k][3];
                s[k][1] = s[k][0];
                s[k][0] = v;
                s[k][3] = s[k][2];
                s[k][2] = y;
                v = y;
                ++k;
            }
            if (i >= from)
                sum += v * v;
        }
    }
    return sum / (to - from);
}

// Stereo white noise, uniform within +-amplitude, the channels independent.
juce::AudioBuffer<float> whiteNoise(int length, float amplitude, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> x(2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            x.setSample(ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return x;
}

// Pink noise (Voss-McCartney, 16 rows), and music-like material: chords of decaying notes over a
// bass line, with pauses, at a level that moves.
juce::AudioBuffer<float> pinkNoise(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    juce::AudioBuffer<float> x(2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        float rows[16] = {};
        float sum = 0;
        for (int i = 0; i < length; ++i)
        {
            const int row = i == 0 ? 0 : __builtin_ctz(unsigned(i)) % 16;
            sum -= rows[row];
            rows[row] = white(rng);
            sum += rows[row];
            x.setSample(ch, i, 0.03f * (sum + white(rng)));
        }
    }
    return x;
}

juce::AudioBuffer<float> musicLike(int length, double fs)
{
    // One bar a second, four beats: a bass note on each (two pitches), a decaying three-note chord
    // (a new one each beat), a tick each half beat, the fourth beat quieter. Any few seconds hold
    // the same mix, as a verse does.
    juce::AudioBuffer<float> x(2, length);
    const double notes[] = { 220, 277.2, 329.6, 440, 554.4, 659.3 };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs, inBeat = std::fmod(t, 0.25);
        const int beat = int(std::fmod(t, 1.0) / 0.25);
        const double level = beat == 3 ? 0.4 : 1.0;
        double v = 0.25 * std::sin(2 * reference::pi * (beat % 2 == 0 ? 55 : 82.5) * t) * std::exp(-inBeat * 4);
        for (int k = 0; k < 3; ++k)
            v += 0.1 * std::sin(2 * reference::pi * notes[(beat + 2 * k) % 6] * t) * std::exp(-inBeat * 6);
        v += 0.05 * std::sin(2 * reference::pi * 3520 * t) * std::exp(-std::fmod(t, 0.125) * 30);
        x.setSample(0, i, float(level * v));
        x.setSample(1, i, float(level * v * 0.9));
    }
    return x;
}
} // namespace

// Auto gain matches the output's loudness (K-weighted, as BS.1770 measures it) to the input's: flat
// on pink noise and on music-like material with the default HP and LP, a broadband +6 dB band
// compensated, a four-channel input's side chain left out, within 0.3 dB, at any block size.
TEST(Pipeline, AutoGainMatchesTheInputsLoudness)
{
    const double fs = 48000.0;
    const int length = int(10 * fs);
    struct Case
    {
        const char* name;
        bool music, boost, quad;
    };
    const Case cases[] = { { "pink noise, flat", false, false, false },
                           { "music-like, flat", true, false, false },
                           { "pink noise, +6 dB band", false, true, false },
                           { "music-like, +6 dB band", true, true, false },
                           { "pink noise, four channels with a loud side chain", false, false, true },
                           { "music-like, a +6 dB bass shelf", true, true, false },
                           { "pink noise, HP at 120 Hz and LP at 8 kHz", false, false, false } };
    const auto noise = pinkNoise(length, 5), music = musicLike(length, fs);
    for (const auto& c : cases)
        for (int block : { 64, 2048 })
        {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            ProcessorRig rig(fs, block, c.quad);
            rig.set("auto_gain", 1);
            if (std::string(c.name).find("HP") != std::string::npos)
                rig.set("hp_freq", 120).set("lp_freq", 8000);
            if (c.boost)
                rig.set("band0_type", 2).set("band0_freq", std::string(c.name).find("bass") != std::string::npos ? 150.0f : 20000.0f).set("band0_gain", 6);
            rig.processor->prepareToPlay(fs, block);
            juce::AudioBuffer<float> input(rig.channels(), length);
            input.clear();
            for (int ch = 0; ch < 2; ++ch)
                input.copyFrom(ch, 0, c.music ? music : noise, ch, 0, length);
            for (int ch = 2; ch < rig.channels(); ++ch)
                for (int i = 0; i < length; ++i)
                    input.setSample(ch, i, 0.8f * std::sin(0.05f * float(i)));
            const auto output = rig.run(input);
            const int from = length - int(4 * fs);
            const double matched = 10.0 * std::log10(kWeightedPower(output, from, length) / kWeightedPower(input, from, length));
            EXPECT_NEAR(matched, 0.0, 0.3) << "auto gain " << rig.processor->telemetry().autoGainDb() << " dB";
        }
}

// Auto gain compares the output with the input the listener hears beside it: in Linear Phase
// (Maximum: a second of latency at 48 kHz) a quiet passage followed by a loud one leaves the
// compensation where the steady sound puts it, instead of chasing an input that has not been heard
// yet. Also in Zero Latency with 8x oversampling and a look-ahead band.
TEST(Pipeline, AutoGainComparesTheOutputWithTheInputAsItIsHeard)
{
    const double fs = 48000.0;
    const int quiet = int(5 * fs), loud = int(3 * fs), block = 512;
    const auto noise = pinkNoise(quiet + loud, 11);
    juce::AudioBuffer<float> input(noise);
    input.applyGain(0, quiet, 0.001f); // -60 dB, then as loud as the noise is
    input.applyGain(1, 0, quiet, 0.001f);
    const std::pair<const char*, std::function<void(ProcessorRig&)>> modes[] = {
        { "Linear Phase Maximum", [](ProcessorRig& rig) { rig.set("processing_mode", 2).set("phase_resolution", 3); } },
        { "Zero Latency, 8x, a 20 ms look-ahead",
          [](ProcessorRig& rig)
          { rig.set("oversampling_mode", 3).set("band1_dynon", 1).set("band1_lookahead", 20).set("band1_thresh", -80).set("band1_dynrange", -1); } },
    };
    for (const auto& [name, setup] : modes)
    {
        SCOPED_TRACE(name);
        auto rig = ProcessorRig::bandsAlone(fs, block);
        rig.set("auto_gain", 1).set("band0_freq", 3000).set("band0_gain", 12);
        setup(rig);
        rig.processor->prepareToPlay(fs, block);
        std::vector<float> compensation;
        for (int start = 0; start < input.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> part(input.getNumChannels(), block);
            for (int ch = 0; ch < 2; ++ch)
                part.copyFrom(ch, 0, input, ch, start, block);
            juce::MidiBuffer midi;
            rig.processor->processBlock(part, midi);
            compensation.push_back(rig.processor->telemetry().autoGainDb());
        }
        const float settled = compensation.back();
        EXPECT_LT(settled, -3.0f) << "the +12 dB bell is compensated";
        float highest = -100.0f;
        for (size_t b = size_t(3 * fs / block); b < compensation.size(); ++b)
            highest = std::max(highest, compensation[b]);
        EXPECT_LT(highest, settled + 1.0f) << "the compensation rose towards an input not heard yet";
    }
}

// Silence says nothing about loudness: the compensation holds through it. Switched off, it glides
// back to 0 dB without a step.
TEST(Pipeline, AutoGainHoldsOnSilenceAndGlidesBackWhenSwitchedOff)
{
    const double fs = 48000.0;
    auto rig = ProcessorRig::bandsAlone(fs, 480);
    rig.set("auto_gain", 1).set("band_shape", 1).set("band0_type", 2).set("band0_freq", 20000).set("band0_gain", 6);
    rig.processor->prepareToPlay(fs, 480);
    rig.run(pinkNoise(int(6 * fs), 9));
    const float learnt = rig.processor->telemetry().autoGainDb();
    EXPECT_NEAR(learnt, -6.0f, 0.3f);
    juce::AudioBuffer<float> silence(2, int(2 * fs));
    silence.clear();
    rig.run(silence);
    EXPECT_NEAR(rig.processor->telemetry().autoGainDb(), learnt, 0.01f);

    rig.set("auto_gain", 0);
    auto tone = rig.sine(1000, 0.2, int(2 * fs));
    const auto out = rig.run(tone);
    EXPECT_NEAR(rig.processor->telemetry().autoGainDb(), 0.0f, 0.01f);
    float largestStep = 0.0f;
    for (int i = 1; i < out.getNumSamples(); ++i)
        largestStep = std::max(largestStep, std::abs(out.getSample(0, i) - out.getSample(0, i - 1)));
    EXPECT_LT(largestStep, 1.05f * float(0.2 * 2 * std::sin(reference::pi * 1000 / fs)) * 2.0f)
        << "no step beyond the tone's own (at +6 dB, less the compensation)";
}

TEST(Pipeline, FourChannelSideChainReachesTheDetectors)
{
    auto rig = ProcessorRig::bandsAlone(48000, 256, true);
    rig.set("band0_freq", 1000).set("band0_dynon", 1).set("band0_sidechain", 1).set("band0_thresh", -30)
        .set("band0_dynrange", -12);
    // Main input quiet, side chain loud at the band frequency.
    auto input = rig.sine(1000, 0.5, 48000);
    input.applyGain(0, 0, 48000, 0.001f);
    input.applyGain(1, 0, 48000, 0.001f);
    rig.run(input);
    EXPECT_LT(rig.processor->telemetry().gainChangeDb(0), -6.0f);
    EXPECT_EQ(rig.processor->getTotalNumOutputChannels(), 2);

    // With oversampling the side chain is brought to the band stage's rate and still heard.
    rig.set("oversampling_mode", 1);
    rig.run(input);
    EXPECT_LT(rig.processor->telemetry().gainChangeDb(0), -6.0f);
}

// The side chain passes the input gain on both of its channels, and a soloed band keeps listening
// to it: a key on either side-chain channel alone moves the band by the same amount, the input gain
// included, and a loud main input with a quiet key moves a soloed band not at all.
TEST(Pipeline, TheSideChainKeepsItsPathThroughInputGainAndSolo)
{
    const auto keyedRig = [](float inputGainDb, bool solo)
    {
        auto rig = ProcessorRig::bandsAlone(48000, 256, true);
        rig.set("band0_freq", 1000).set("band0_dynon", 1).set("band0_sidechain", 1).set("band0_thresh", -30)
            .set("band0_ratio", 4).set("band0_dynrange", -18).set("input_gain", inputGainDb).set("band0_solo", solo ? 1.0f : 0.0f);
        return rig;
    };
    // The key on one side-chain channel (2 or 3), the main input quiet or loud.
    const auto reduction = [&](float inputGainDb, int keyChannel, float keyLevel, float mainLevel, bool solo)
    {
        auto rig = keyedRig(inputGainDb, solo);
        auto input = rig.sine(1000, 1.0, 48000);
        for (int ch = 0; ch < 4; ++ch)
            input.applyGain(ch, 0, 48000, ch < 2 ? mainLevel : (ch == keyChannel ? keyLevel : 0.0f));
        rig.run(input);
        return rig.processor->telemetry().gainChangeDb(0);
    };
    for (float inputGainDb : { 0.0f, -12.0f })
    {
        SCOPED_TRACE(inputGainDb);
        const float left = reduction(inputGainDb, 2, 0.1f, 0.001f, false), right = reduction(inputGainDb, 3, 0.1f, 0.001f, false);
        EXPECT_LT(left, -1.0f);
        EXPECT_NEAR(left, right, 0.05f) << "each side-chain channel counts alike";
    }
    EXPECT_GT(reduction(-12.0f, 3, 0.1f, 0.001f, false), reduction(0.0f, 3, 0.1f, 0.001f, false) + 3.0f)
        << "the input gain reaches the side chain";
    EXPECT_GT(reduction(0.0f, 2, 0.001f, 0.5f, true), -0.1f) << "a soloed band listens to its quiet key, not the loud mix";
    EXPECT_LT(reduction(0.0f, 2, 0.5f, 0.001f, true), -3.0f) << "and to a loud key";
}

TEST(Pipeline, MidAndSideRouting)
{
    {
        auto rig = ProcessorRig::bandsAlone();
        rig.set("band0_freq", 1000).set("band0_gain", 6).set("band0_msmode", 1);
        EXPECT_NEAR(rig.sineGainDb(1000, 0), 6.0, 0.05);
        EXPECT_NEAR(rig.sineGainDb(1000, 1), 6.0, 0.05);
    }
    {
        auto rig = ProcessorRig::bandsAlone();
        rig.set("band0_freq", 1000).set("band0_gain", 6).set("band0_msmode", 1);
        auto sideOnly = rig.sine(1000, 0.25, 48000);
        sideOnly.applyGain(1, 0, 48000, -1.0f); // R = -L: no mid at all
        const auto out = rig.run(sideOnly);
        EXPECT_NEAR(out.getRMSLevel(0, 36000, 12000), sideOnly.getRMSLevel(0, 36000, 12000), 1e-4);
    }
    {
        // A side band at 0 dB returns the input exactly.
        auto rig = ProcessorRig::bandsAlone();
        rig.set("band0_msmode", 2);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        juce::AudioBuffer<float> input(2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                input.setSample(ch, i, noise(rng) * 0.5f);
        rig.set("active_bands", 1);
        const auto out = rig.run(input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 480; i < 4096; ++i) // after the gains' 5 ms ramps from prepare
                ASSERT_NEAR(out.getSample(ch, i), input.getSample(ch, i), 1e-6) << ch << " " << i;
    }
}

// Stereo, mid and side bands mixed in one chain, at the host rate and oversampled: a signal with
// only mid hears the mid and stereo bands, one with only side the side and stereo bands, each
// band its own curve (Digital: the bilinear images of the prototypes, in double).
TEST(Pipeline, MidAndSideBandsEachFilterTheirOwnComponent)
{
    struct Band
    {
        int routing;
        float frequency, gainDb, q;
    };
    const Band chain[] = { { 1, 300, 9, 1 }, { 2, 1000, -6, 2 }, { 0, 3000, 4, 1 }, { 1, 5000, -5, 0.7f }, { 2, 150, 6, 1.5f } };
    for (int oversampling : { 0, 1 })
        for (bool sideOnly : { false, true })
        {
            SCOPED_TRACE(testing::Message() << (sideOnly ? "side" : "mid") << " only, oversampling " << oversampling);
            auto rig = ProcessorRig::bandsAlone();
            rig.set("band_shape", 1).set("active_bands", 5).set("oversampling_mode", oversampling);
            for (int b = 0; b < 5; ++b)
                rig.set(ParameterIds::band(b, "_msmode"), float(chain[b].routing))
                    .set(ParameterIds::band(b, "_freq"), chain[b].frequency)
                    .set(ParameterIds::band(b, "_gain"), chain[b].gainDb)
                    .set(ParameterIds::band(b, "_q"), chain[b].q);
            for (double f : { 150.0, 300.0, 1000.0, 3000.0, 5000.0 })
            {
                double expected = 0.0;
                for (const auto& band : chain)
                    if (band.routing == 0 || band.routing == (sideOnly ? 2 : 1))
                        expected += reference::bilinearPrototypeDb(0, band.frequency, band.gainDb, band.q, 48000.0 * (1 << oversampling), f);
                auto input = rig.sine(f, 0.25, 48000);
                if (sideOnly)
                    input.applyGain(1, 0, 48000, -1.0f);
                const auto out = rig.run(input);
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_NEAR(20.0 * std::log10(out.getRMSLevel(ch, 36000, 12000) / input.getRMSLevel(ch, 36000, 12000)), expected,
                                oversampling == 0 ? 0.02 : 0.05)
                        << f << " Hz, channel " << ch;
            }
        }
}

TEST(Pipeline, MidSideLookaheadKeepsTheImageAligned)
{
    // A Side band with 5 ms look-ahead on a signal with both mid and side: both components come
    // out delayed by the same amount, so left-only input stays left-only.
    auto rig = ProcessorRig::bandsAlone();
    rig.set("active_bands", 1).set("band0_msmode", 2).set("band0_dynon", 1).set("band0_thresh", 0)
        .set("band0_lookahead", 5);
    juce::AudioBuffer<float> input(2, 4096);
    input.clear();
    input.setSample(0, 3000, 1.0f); // left only: mid = side = 0.5, after the gains' ramps and the look-ahead's dip
    const auto out = rig.run(input);
    const int latency = rig.processor->currentLatencySamples();
    EXPECT_EQ(latency, 240);
    EXPECT_NEAR(out.getSample(0, 3000 + latency), 1.0f, 1e-6);
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR(out.getSample(1, i), 0.0f, 1e-6) << "right channel at " << i;
}

TEST(Pipeline, LatencyIsTheDelayTheSignalHas)
{
    for (int mode : { 0, 1, 2 })
        for (int os : { 0, 1, 2, 3 })
            for (float lookahead : { 0.0f, 5.0f })
            {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " os " << os << " lookahead " << lookahead);
                auto rig = ProcessorRig::bandsAlone(48000, 512);
                rig.set("processing_mode", float(mode)).set("oversampling_mode", float(os)).set("phase_resolution", 0);
                // Two dynamic bands that never act: their look-aheads add up in series.
                for (int b : { 0, 1 })
                    rig.set(ParameterIds::band(b, "_dynon"), 1).set(ParameterIds::band(b, "_thresh"), 0)
                        .set(ParameterIds::band(b, "_lookahead"), lookahead);
                // Look-aheads that do not run add nothing: a switched-off band, and a band whose
                // dynamics are off.
                rig.set("band2_enabled", 0).set("band2_dynon", 1).set("band2_lookahead", 20);
                rig.set("band3_dynon", 0).set("band3_lookahead", 20);
                juce::AudioBuffer<float> input(2, 4096);
                input.clear();
                rig.run(input); // settle the mode and factor
                input.setSample(0, 10, 1.0f);
                input.setSample(1, 10, 1.0f);
                const auto out = rig.run(input);
                int peak = 0;
                for (int i = 1; i < 4096; ++i)
                    if (std::abs(out.getSample(0, i)) > std::abs(out.getSample(0, peak)))
                        peak = i;
                const int latency = rig.processor->currentLatencySamples();
                EXPECT_EQ(peak - 10, latency);
                if (mode == 0 && os == 0)
                    EXPECT_EQ(latency, lookahead > 0 ? 480 : 0);
                if (mode == 2)
                    EXPECT_EQ(latency, 256);
                if (mode == 1)
                    EXPECT_EQ(latency, 0);
            }
}

TEST(Pipeline, SoakWithRandomSettingsStaysFiniteAndAllocatesNothing)
{
    std::mt19937 rng(2026);
    auto* reference = new OrvaneTesselAudioProcessor();
    const auto params = reference->getParameters();
    std::vector<juce::String> ids;
    for (auto* p : params)
        ids.push_back(static_cast<juce::RangedAudioParameter*>(p)->getParameterID());
    delete reference;

    const double rates[] = { 22050, 44100, 48000, 96000, 192000 };
    long allocations = 0, blocks = 0;
    for (int round = 0; round < 10; ++round)
    {
        const double rate = rates[size_t(round) % 5];
        const int maxBlock = int(64 + rng() % 1024);
        ProcessorRig rig(rate, maxBlock, round % 2 == 1);
        std::uniform_real_distribution<float> unit(0, 1), noise(-1, 1);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(rig.channels(), maxBlock);
        const int sizes[] = { 0, 1, 2, 3, 7, 31, 127, maxBlock };
        for (int b = 0; b < 150; ++b)
        {
            for (int k = 0; k < 6; ++k)
                rig.processor->apvts.getParameter(ids[rng() % ids.size()])->setValueNotifyingHost(unit(rng));
            if (b % 25 == 0)
                rig.processor->apvts.getParameter("processing_mode")->setValueNotifyingHost(unit(rng));

            const int n = sizes[rng() % 8];
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, n);
            for (int ch = 0; ch < part.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    part.setSample(ch, i, noise(rng) * 0.5f);

            allocations += AllocationCounter::count([&] { rig.processor->processBlock(part, midi); });
            ++blocks;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(part.getSample(ch, i))) << "round " << round << " block " << b;
        }
    }
    EXPECT_EQ(allocations, 0) << "over " << blocks << " blocks";
}

// The same audio in blocks of 1, 7, 64, 511 or the prepared maximum gives the same output on both
// channels, through a glide (the settings below are reached from the defaults by gliding from
// the first sample on) and after it; identical channels in give identical channels out. Static,
// dynamic (look-ahead off and 5 ms), mid/side, oversampled (mid/side and dynamic bands too) and
// spectral bands, auto gain.
TEST(Pipeline, OutputDoesNotDependOnTheBlockSize)
{
    using Setup = std::function<void(ProcessorRig&)>;
    auto bands = [](ProcessorRig& rig)
    {
        rig.set("active_bands", 6);
        const float gains[] = { 9, -6, 4, -9, 6, -4 };
        for (int b = 0; b < 6; ++b)
            rig.set(ParameterIds::band(b, "_gain"), gains[b]).set(ParameterIds::band(b, "_freq"), 60.0f * float(b + 1) * float(b + 1));
    };
    auto dynamic = [bands](float lookaheadMs)
    {
        return [bands, lookaheadMs](ProcessorRig& rig)
        {
            bands(rig);
            for (int b : { 1, 3 })
                rig.set(ParameterIds::band(b, "_dynon"), 1)
                    .set(ParameterIds::band(b, "_thresh"), -30)
                    .set(ParameterIds::band(b, "_lookahead"), lookaheadMs);
        };
    };
    const std::pair<const char*, Setup> settings[] = {
        { "static", bands },
        { "dynamic, no look-ahead", dynamic(0.0f) },
        { "dynamic, 5 ms look-ahead", dynamic(5.0f) },
        { "mid and side with a dynamic band",
          [dynamic](ProcessorRig& rig)
          {
              dynamic(5.0f)(rig);
              rig.set(ParameterIds::band(2, "_msmode"), 1).set(ParameterIds::band(3, "_msmode"), 2);
          } },
        { "static at 4x", [bands](ProcessorRig& rig) { bands(rig); rig.set("oversampling_mode", 2); } },
        { "mid and side with a dynamic band at 8x",
          [dynamic](ProcessorRig& rig)
          {
              dynamic(0.0f)(rig);
              rig.set(ParameterIds::band(2, "_msmode"), 1).set(ParameterIds::band(3, "_msmode"), 2);
              rig.set("oversampling_mode", 3);
          } },
        { "auto gain", [bands](ProcessorRig& rig) { bands(rig); rig.set("auto_gain", 1); } },
        { "Delta at 4x", [bands](ProcessorRig& rig) { bands(rig); rig.set("oversampling_mode", 2).set("delta", 1); } },
        { "Delta with a dynamic band soloed", [dynamic](ProcessorRig& rig)
          { dynamic(5.0f)(rig); rig.set("delta", 1).set(ParameterIds::band(1, "_solo"), 1); } },
        { "spectral bands", [bands](ProcessorRig& rig)
          {
              bands(rig);
              for (int b : { 1, 4 })
                  rig.set(ParameterIds::band(b, "_spectral"), 1).set(ParameterIds::band(b, "_thresh"), -50);
          } },
    };

    const int maxBlock = 4096, length = 24000; // half a second: the glide and after
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    for (bool identical : { false, true })
    {
        juce::AudioBuffer<float> input(2, length);
        for (int i = 0; i < length; ++i)
        {
            input.setSample(0, i, noise(rng));
            input.setSample(1, i, identical ? input.getSample(0, i) : noise(rng));
        }

        for (const auto& [name, setup] : settings)
        {
            SCOPED_TRACE(testing::Message() << name << (identical ? ", identical channels" : ""));
            std::vector<juce::AudioBuffer<float>> outputs;
            for (int block : { 1, 7, 64, 511, maxBlock })
            {
                ProcessorRig rig(48000.0, maxBlock);
                setup(rig);
                rig.block = block;
                outputs.push_back(rig.run(input));
            }
            for (size_t k = 0; k < outputs.size(); ++k)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        ASSERT_NEAR(outputs[k].getSample(ch, i), outputs[0].getSample(ch, i), 1e-6f)
                            << "block size #" << k << ", channel " << ch << ", sample " << i;
            if (identical)
                for (const auto& out : outputs)
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ(out.getSample(0, i), out.getSample(1, i)) << "sample " << i;
        }
    }
}

// At 192 kHz, with dynamic bands near the top moving all the time, a host flipping the band shape
// to Digital and back 5 ms later: the output is the same at any block size (the glides step on the
// engine's own clock) and identical channels stay identical.
TEST(Pipeline, ABandShapeFlippedAndBackDoesNotDependOnTheBlockSize)
{
    const double fs = 192000.0;
    const int length = 38400, flip = 9600, back = flip + 960;
    juce::AudioBuffer<float> input(2, length);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    for (int i = 0; i < length; ++i)
        input.setSample(0, i, noise(rng)), input.setSample(1, i, input.getSample(0, i));

    std::vector<juce::AudioBuffer<float>> outputs;
    for (int block : { 1, 7, 64, 511 })
    {
        ProcessorRig rig(fs, 512);
        rig.set("active_bands", 3).set("band0_freq", 15000).set("band0_gain", 9).set("band0_q", 2);
        rig.set("band1_freq", 9000).set("band1_dynon", 1).set("band1_thresh", -40).set("band1_dynrange", -12);
        rig.set("band2_type", 1).set("band2_freq", 12000).set("band2_gain", 6).set("band2_dynon", 1).set("band2_thresh", -40);
        rig.processor->prepareToPlay(fs, 512);
        rig.block = block;
        juce::AudioBuffer<float> out(2, length);
        for (const auto& [from, to, shape] : { std::tuple { 0, flip, 0.0f }, std::tuple { flip, back, 1.0f }, std::tuple { back, length, 0.0f } })
        {
            rig.set("band_shape", shape);
            juce::AudioBuffer<float> part(2, to - from);
            for (int ch = 0; ch < 2; ++ch)
                part.copyFrom(ch, 0, input, ch, from, to - from);
            const auto played = rig.run(part);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom(ch, from, played, ch, 0, to - from);
        }
        outputs.push_back(out);
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR(outputs[k].getSample(0, i), outputs[0].getSample(0, i), 1e-6f) << "block size #" << k << ", sample " << i;
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(outputs[2].getSample(0, i), outputs[2].getSample(1, i)) << "sample " << i;
}

// A NaN or an infinity in the input never reaches the output and leaves nothing behind: the
// output is, sample for sample, the one the same input gives with silence in place of the bad
// samples. Every mode, oversampling, look-ahead with a side chain, and spectral bands.
TEST(Pipeline, NonFiniteInputIsSilenceAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        bool quad;
        std::function<void(ProcessorRig&)> setup;
    };
    const Case cases[] = {
        { "zero latency", false, [](ProcessorRig&) {} },
        { "8x", false, [](ProcessorRig& rig) { rig.set("oversampling_mode", 3); } },
        { "natural phase", false, [](ProcessorRig& rig) { rig.set("processing_mode", 1); } },
        { "linear phase", false, [](ProcessorRig& rig) { rig.set("processing_mode", 2); } },
        { "look-ahead and side chain at 2x", true,
          [](ProcessorRig& rig)
          {
              rig.set("oversampling_mode", 1).set("band0_dynon", 1).set("band0_thresh", -30);
              rig.set("band0_lookahead", 5).set("band0_sidechain", 1);
          } },
        { "spectral", false, [](ProcessorRig& rig) { rig.set("band1_spectral", 1).set("band1_thresh", -40); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessorRig bad(48000, 256, c.quad), clean(48000, 256, c.quad);
        for (auto* rig : { &bad, &clean })
        {
            rig->set("band0_gain", 6).set("band2_gain", -4);
            c.setup(*rig);
        }
        juce::AudioBuffer<float> input(bad.channels(), 24000);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample(ch, i, noise(rng));

        auto damaged = input;
        const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() };
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 9600; i < 9600 + 300; i += 7)
            {
                damaged.setSample(ch, i, poison[(i + ch) % 3]);
                input.setSample(ch, i, 0.0f);
            }

        const auto out = bad.run(damaged);
        const auto expected = clean.run(input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_TRUE(std::isfinite(out.getSample(ch, i))) << "channel " << ch << " sample " << i;
                ASSERT_EQ(out.getSample(ch, i), expected.getSample(ch, i)) << "channel " << ch << " sample " << i;
            }
    }
}

// Paths that come back into use start clean: a look-ahead switched on again, an oversampling
// factor chosen again, each after loud audio and then silence, give silence (not the old audio);
// and a prepare at the host rate after a session at 8x sizes look-aheads for the host rate.
TEST(Pipeline, PathsComingBackHoldNoOldAudio)
{
    auto loud = [](ProcessorRig& rig) { return rig.sine(300, 0.8, 4096); };
    juce::AudioBuffer<float> silence(2, 4096);
    silence.clear();
    auto peakOf = [](const juce::AudioBuffer<float>& b) { return b.getMagnitude(0, b.getNumSamples()); };

    {
        auto rig = ProcessorRig::bandsAlone(48000, 256);
        rig.set("band0_dynon", 1).set("band0_lookahead", 20);
        rig.run(loud(rig));
        rig.set("band0_lookahead", 0);
        rig.run(silence); // 85 ms of silence: the band's filter rings out
        rig.set("band0_lookahead", 20);
        EXPECT_LT(peakOf(rig.run(silence)), 1e-6f) << "the look-ahead replayed old audio";
    }
    {
        auto rig = ProcessorRig::bandsAlone(48000, 256);
        rig.set("oversampling_mode", 1);
        rig.run(loud(rig));
        rig.set("oversampling_mode", 0);
        rig.run(silence);
        rig.set("oversampling_mode", 1);
        EXPECT_LT(peakOf(rig.run(silence)), 1e-6f) << "the oversampler replayed old audio";
    }
    {
        auto rig = ProcessorRig::bandsAlone(48000, 256);
        rig.set("oversampling_mode", 3).set("band0_dynon", 1).set("band0_lookahead", 5);
        rig.run(loud(rig));
        rig.set("oversampling_mode", 0);
        rig.processor->prepareToPlay(44100, 256);
        rig.run(silence);
        EXPECT_EQ(rig.processor->signalChain().bandStage().band(0).lookaheadSamples(), 220);
    }
}

// Spectral bands analyse one frame per 2048 input samples, whatever the block size: a resonance
// tracked in blocks of 64 and of 2048 gives the same peaks, and once it stops its cut is released
// on the same schedule (a quiet probe at its frequency, too quiet to be tracked itself, is cut
// alike at each moment after the stop).
TEST(Pipeline, SpectralCutsFollowTheSameScheduleAtAnyBlockSize)
{
    const double fs = 48000.0, binHz = fs / 2048.0;
    const double tone = 43 * binHz;
    const int stop = 2048 * 24, length = stop + int(1.5 * fs);
    juce::AudioBuffer<float> input(2, length);
    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * reference::pi * tone * i / fs;
        const float s = float((i < stop ? 0.5 : 0.0) * std::sin(phase) + 0.002 * std::sin(phase));
        input.setSample(0, i, s);
        input.setSample(1, i, s);
    }

    struct Run
    {
        std::vector<TrackedPeak> peaks;
        juce::AudioBuffer<float> output;
    };
    auto render = [&](int block)
    {
        auto rig = ProcessorRig::bandsAlone(fs, block);
        rig.set("band1_spectral", 1).set("band1_thresh", -6).set("band1_freq", 1000);
        Run result;
        // Owning copies: a copy of a buffer that only refers to samples would share them.
        juce::AudioBuffer<float> loud(2, stop), after(2, length - stop);
        for (int ch = 0; ch < 2; ++ch)
        {
            loud.copyFrom(ch, 0, input, ch, 0, stop);
            after.copyFrom(ch, 0, input, ch, stop, length - stop);
        }
        rig.run(loud);
        result.peaks = rig.processor->signalChain().bandStage().spectralBand(1).trackedPeaks();
        result.output = rig.run(after);
        return result;
    };

    const auto small = render(64), large = render(2048);
    ASSERT_EQ(small.peaks.size(), 1u);
    ASSERT_EQ(large.peaks.size(), small.peaks.size());
    EXPECT_FLOAT_EQ(large.peaks[0].frequency, small.peaks[0].frequency);
    EXPECT_NEAR(large.peaks[0].depthDb, small.peaks[0].depthDb, 0.01);

    const float probe = 0.002f / std::sqrt(2.0f);
    double cutAtStart = 0, cutAtEnd = 0;
    for (double seconds : { 0.15, 0.3, 0.8, 1.3 })
    {
        const int at = int(seconds * fs), window = 2048;
        auto levelDb = [&](const Run& r) { return 20.0 * std::log10(r.output.getRMSLevel(0, at, window) / probe); };
        EXPECT_NEAR(levelDb(small), levelDb(large), 1.0) << seconds << " s after the tone stopped";
        if (seconds == 0.15)
            cutAtStart = levelDb(small);
        cutAtEnd = levelDb(small);
    }
    EXPECT_LT(cutAtStart, -3.0) << "the cut is still there just after the tone stops";
    EXPECT_NEAR(cutAtEnd, 0.0, 0.5) << "and released a second later";
}

// Spectral bands cut on the same samples at any block size: a render through the "Resonance Tamer"
// preset (three spectral bands) of two seconds of tones over noise nulls exactly between blocks of
// 1, 64, 512 and 4096 samples.
TEST(Pipeline, SpectralRendersNullAtAnyBlockSize)
{
    const double fs = 48000.0;
    const int length = int(2 * fs);
    juce::AudioBuffer<float> input(2, length);
    std::mt19937 rng(23);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const float v = float(0.3 * std::sin(2 * reference::pi * 310 * t) + 0.2 * std::sin(2 * reference::pi * 1250 * t)
                              + 0.15 * std::sin(2 * reference::pi * 3700 * t * (1.0 + 0.01 * t)));
        input.setSample(0, i, v + noise(rng));
        input.setSample(1, i, 0.8f * v + noise(rng));
    }
    std::vector<juce::AudioBuffer<float>> outputs;
    for (int block : { 1, 64, 512, 4096 })
    {
        ProcessorRig rig(fs, 4096);
        rig.processor->setCurrentProgram(3); // Resonance Tamer
        rig.processor->prepareToPlay(fs, 4096);
        rig.block = block;
        outputs.push_back(rig.run(input));
    }
    ASSERT_EQ(juce::String(FactoryPresets::all()[3].name), "Resonance Tamer");
    double difference = 0.0, level = 0.0;
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const double d = double(outputs[k].getSample(ch, i)) - outputs[0].getSample(ch, i);
                difference += d * d;
                level += double(outputs[0].getSample(ch, i)) * outputs[0].getSample(ch, i);
            }
    EXPECT_EQ(difference, 0.0) << "difference " << 10.0 * std::log10(difference / level) << " dB";
}

// Spectral bands and the analyzer hear the main input, not the side chain mixed into it: with a
// four-channel input a band's cut of a main-input resonance is the one a stereo input gets, whatever
// the side chain carries; a band whose side-chain switch is on searches the side chain instead, as a
// dynamic band detects on it; the analyzer shows the main input alone.
TEST(Pipeline, SpectralBandsAndTheAnalyzerHearTheMainInput)
{
    const double fs = 48000.0;
    const int length = int(1.5 * fs), block = 512;
    // Output over input at 1.2 kHz, in dB, over the last quarter second.
    auto cutDb = [&](bool quad, float sideChainLevel, bool bandListensToSideChain)
    {
        ProcessorRig rig = ProcessorRig::bandsAlone(fs, block, quad);
        rig.set("band0_freq", 1000).set("band0_spectral", 1).set("band0_thresh", -30).set("band0_dynrange", -18);
        rig.set("band0_sidechain", bandListensToSideChain ? 1.0f : 0.0f);
        juce::AudioBuffer<float> input(rig.channels(), length);
        for (int i = 0; i < length; ++i)
        {
            const float main = float(0.3 * std::sin(2 * reference::pi * 1200 * i / fs));
            input.setSample(0, i, main);
            input.setSample(1, i, main);
            for (int ch = 2; ch < rig.channels(); ++ch)
                input.setSample(ch, i, sideChainLevel * float(std::sin(2 * reference::pi * 1200 * i / fs + 1.0)));
        }
        const auto output = rig.run(input);
        const int from = length - int(0.25 * fs);
        return 20.0 * std::log10(output.getRMSLevel(0, from, length - from) / input.getRMSLevel(0, from, length - from));
    };

    const double stereo = cutDb(false, 0.0f, false);
    EXPECT_LT(stereo, -3.0) << "the band cuts the resonance";
    EXPECT_NEAR(cutDb(true, 0.0f, false), stereo, 0.05) << "a silent side chain";
    EXPECT_NEAR(cutDb(true, 0.9f, false), stereo, 0.05) << "a loud tone on the side chain";
    EXPECT_NEAR(cutDb(true, 0.0f, true), 0.0, 0.05) << "listening to a silent side chain: nothing to cut";
    EXPECT_LT(cutDb(true, 0.9f, true), -3.0) << "listening to the side chain's resonance";

    // The analyzer: a 1 kHz tone on the main input, a 5 kHz tone on the side chain.
    auto analyzerDb = [&](bool quad, double frequency)
    {
        ProcessorRig rig(fs, block, quad);
        const EngineTelemetry::WindowWatch watch(rig.processor->telemetry());
        juce::AudioBuffer<float> input(rig.channels(), int(0.5 * fs));
        for (int i = 0; i < input.getNumSamples(); ++i)
            for (int ch = 0; ch < rig.channels(); ++ch)
                input.setSample(ch, i, float(0.5 * std::sin(2 * reference::pi * (ch < 2 ? 1000 : 5000) * i / fs)));
        rig.run(input);
        std::vector<float> spectrum(AnalyzerCapture::numBins);
        int frame = 0;
        EXPECT_TRUE(rig.processor->telemetry().readSpectrum(spectrum.data(), frame));
        return spectrum[size_t(std::lround(frequency * AnalyzerCapture::fftSize / fs))];
    };
    EXPECT_NEAR(analyzerDb(true, 1000), analyzerDb(false, 1000), 0.01) << "the main input at its own level";
    EXPECT_LT(analyzerDb(true, 5000), -80.0f) << "no side chain in the analyzer";
}

// A host that stops and starts again: after a second prepareToPlay every path plays exactly what a
// fresh instance plays on the same input, whatever ran through it before.
TEST(Pipeline, APreparedAgainInstanceSoundsAsAFreshOne)
{
    using Setup = std::function<void(ProcessorRig&)>;
    const std::pair<const char*, Setup> cases[] = {
        { "spectral bands", [](ProcessorRig& rig) { rig.set("band1_spectral", 1).set("band1_thresh", -40).set("band2_spectral", 1); } },
        { "dynamic band with a 10 ms look-ahead", [](ProcessorRig& rig)
          { rig.set("band0_gain", 6).set("band1_dynon", 1).set("band1_thresh", -30).set("band1_lookahead", 10); } },
        { "mid/side bands at 4x", [](ProcessorRig& rig)
          { rig.set("oversampling_mode", 2).set("band0_gain", 6).set("band1_msmode", 2).set("band1_gain", -6); } },
        { "solo", [](ProcessorRig& rig) { rig.set("band2_solo", 1).set("band2_gain", 6); } },
        { "Natural Phase", [](ProcessorRig& rig) { rig.set("processing_mode", 1).set("band0_gain", 9); } },
        { "Linear Phase High", [](ProcessorRig& rig)
          { rig.set("processing_mode", 2).set("phase_resolution", 2).set("band0_gain", 9).set("band3_msmode", 1); } },
    };
    const double fs = 48000.0;
    const int block = 256;
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    auto signal = [&](int length)
    {
        juce::AudioBuffer<float> x(2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                x.setSample(ch, i, noise(rng) + float(0.3 * std::sin(0.02 * i + ch)));
        return x;
    };
    // Stopped in the middle of a block and of a spectral frame.
    const auto before = signal(int(fs) + 37), input = signal(int(1.5 * fs));
    for (const auto& [name, setup] : cases)
    for (const bool released : { true, false }) // hosts may prepare again without a release first
    {
        SCOPED_TRACE(testing::Message() << name << (released ? ", released first" : ", prepared again at once"));
        ProcessorRig fresh(fs, block);
        setup(fresh);
        fresh.processor->prepareToPlay(fs, block);
        const auto expected = fresh.run(input);

        ProcessorRig again(fs, block);
        setup(again);
        again.processor->prepareToPlay(fs, block);
        again.run(before);
        if (released)
            again.processor->releaseResources();
        again.processor->prepareToPlay(fs, block);
        const auto output = again.run(input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ(output.getSample(ch, i), expected.getSample(ch, i)) << "channel " << ch << ", sample " << i;
    }
}

// The solo audition arrives at the latency the host compensates (every band's look-ahead in
// series), whichever bands are soloed and whatever their own look-aheads: its impulse response is
// the one without look-ahead, moved by exactly the reported latency.
TEST(Pipeline, SoloAuditionArrivesAtTheReportedLatency)
{
    struct Case
    {
        std::vector<int> soloed;
        std::array<float, 3> lookaheadMs;
    };
    auto impulseResponse = [](const std::vector<int>& soloed, std::array<float, 3> lookaheadMs, int& latency)
    {
        auto rig = ProcessorRig::bandsAlone(48000, 512);
        for (int b = 0; b < 3; ++b)
            rig.set(ParameterIds::band(b, "_dynon"), 1)
                .set(ParameterIds::band(b, "_thresh"), 0)
                .set(ParameterIds::band(b, "_lookahead"), lookaheadMs[size_t(b)]);
        for (int b : soloed)
            rig.set(ParameterIds::band(b, "_solo"), 1);
        juce::AudioBuffer<float> input(2, 8192);
        input.clear();
        rig.run(input);
        input.setSample(0, 100, 1.0f);
        input.setSample(1, 100, 1.0f);
        auto out = rig.run(input);
        latency = rig.processor->currentLatencySamples();
        return out;
    };

    const Case cases[] = { { { 0 }, { 5, 5, 10 } }, { { 2 }, { 5, 5, 10 } }, { { 0, 2 }, { 5, 0, 10 } }, { { 1 }, { 0, 0, 5 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.soloed.size() << " band(s) soloed, the first " << c.soloed[0]);
        int latency = 0, none = 0;
        const auto delayed = impulseResponse(c.soloed, c.lookaheadMs, latency);
        const auto direct = impulseResponse(c.soloed, { 0, 0, 0 }, none);
        ASSERT_EQ(none, 0);
        EXPECT_EQ(latency, int(std::lround((c.lookaheadMs[0] + c.lookaheadMs[1] + c.lookaheadMs[2]) * 48.0)));
        for (int i = 0; i + latency < delayed.getNumSamples(); ++i)
            ASSERT_NEAR(delayed.getSample(0, i + latency), direct.getSample(0, i), 1e-5f) << "sample " << i;
        EXPECT_LT(delayed.getMagnitude(0, 0, latency), 1e-6f) << "something arrived before the latency";
    }
}

// Delta plays what the EQ changes: the output minus the input as it is heard. A flat setting is
// silence in every mode, resolution and oversampling factor (the oversamplers' round trip, which a
// flat band leaves as it is, is taken by the heard input too); with a +6 dB bell the difference and
// the input, delayed as the processing delays it, add up to the normal output (where nothing
// oversamples: the oversamplers' round trip is not a plain delay).
TEST(Pipeline, DeltaPlaysWhatTheEqChanges)
{
    const int length = 3 * 48000;
    const auto noise = whiteNoise(length, 0.25f, 11);

    struct Case
    {
        const char* name;
        std::function<void(ProcessorRig&)> path;
        bool oversampled = false;
    };
    const Case cases[] = {
        { "Zero Latency", [](ProcessorRig&) {} },
        { "2x", [](ProcessorRig& rig) { rig.set("oversampling_mode", 1); }, true },
        { "4x", [](ProcessorRig& rig) { rig.set("oversampling_mode", 2); }, true },
        { "8x with a 5 ms look-ahead band", [](ProcessorRig& rig)
          { rig.set("oversampling_mode", 3).set("band1_dynon", 1).set("band1_lookahead", 5).set("band1_thresh", -80).set("band1_dynrange", 0); },
          true },
        { "Natural Phase", [](ProcessorRig& rig) { rig.set("processing_mode", 1); } },
        { "Linear Phase Low", [](ProcessorRig& rig) { rig.set("processing_mode", 2).set("phase_resolution", 0); } },
        { "Linear Phase Medium", [](ProcessorRig& rig) { rig.set("processing_mode", 2).set("phase_resolution", 1); } },
        { "Linear Phase High", [](ProcessorRig& rig) { rig.set("processing_mode", 2).set("phase_resolution", 2); } },
        { "Linear Phase Maximum", [](ProcessorRig& rig) { rig.set("processing_mode", 2).set("phase_resolution", 3); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto play = [&](bool delta, float gainDb)
        {
            ProcessorRig rig;
            rig.set("band0_freq", 1000).set("band0_gain", gainDb).set("delta", delta ? 1.0f : 0.0f);
            c.path(rig);
            rig.processor->prepareToPlay(48000.0, 256); // playback starts on these settings
            auto out = rig.run(noise);
            return std::pair { out, rig.processor->currentLatencySamples() };
        };
        const auto [flat, latency] = play(true, 0.0f);
        const int from = latency + 48000 / 2, count = length - from;
        EXPECT_LT(flat.getRMSLevel(0, from, count), 1e-6f * noise.getRMSLevel(0, from, count)) << "a flat EQ changes nothing: -120 dB";

        const auto [difference, sameLatency] = play(true, 6.0f);
        const auto [normal, normalLatency] = play(false, 6.0f);
        ASSERT_EQ(sameLatency, normalLatency);
        EXPECT_GT(difference.getRMSLevel(0, from, count), 0.05f * noise.getRMSLevel(0, from, count)) << "the bell is heard";
        if (c.oversampled)
            continue;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < length; ++i)
                worst = std::max(worst, std::abs(difference.getSample(ch, i) + noise.getSample(ch, i - latency) - normal.getSample(ch, i)));
        EXPECT_LT(worst, 2e-6f) << "difference + delayed input = normal output";
    }
}

// With Delta, a soloed band plays its own change, dynamics included: what the chain plays with the
// band minus what it plays without it (the band flat), not its region's band-pass.
TEST(Pipeline, ASoloedBandUnderDeltaPlaysItsOwnChange)
{
    const auto noise = whiteNoise(48000, 0.3f, 5);
    const std::pair<const char*, std::function<void(ProcessorRig&)>> bands[] = {
        { "static bell", [](ProcessorRig& rig) { rig.set("band1_freq", 1000).set("band1_gain", 6).set("band1_q", 2); } },
        { "dynamic bell", [](ProcessorRig& rig)
          { rig.set("band1_freq", 2000).set("band1_gain", 3).set("band1_dynon", 1).set("band1_thresh", -30).set("band1_dynrange", -9); } },
        { "mid band with a 5 ms look-ahead", [](ProcessorRig& rig)
          { rig.set("band1_freq", 500).set("band1_gain", -6).set("band1_msmode", 1).set("band1_dynon", 1).set("band1_lookahead", 5); } },
    };
    for (const auto& [name, band] : bands)
    {
        SCOPED_TRACE(name);
        auto play = [&](std::function<void(ProcessorRig&)> setup)
        {
            auto rig = ProcessorRig::bandsAlone();
            band(rig);
            setup(rig);
            rig.processor->prepareToPlay(48000.0, 256);
            return rig.run(noise);
        };
        const auto change = play([](ProcessorRig& rig) { rig.set("band1_solo", 1).set("delta", 1); });
        const auto with = play([](ProcessorRig&) {});
        const auto without = play([](ProcessorRig& rig) { rig.set("band1_gain", 0).set("band1_dynrange", 0); }); // flat, delaying alike
        float worst = 0.0f, largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 24000; i < noise.getNumSamples(); ++i)
            {
                const float expected = with.getSample(ch, i) - without.getSample(ch, i);
                worst = std::max(worst, std::abs(change.getSample(ch, i) - expected));
                largest = std::max(largest, std::abs(expected));
            }
        EXPECT_GT(largest, 0.01f) << "the band changes something";
        EXPECT_LT(worst, 1e-4f * std::max(1.0f, largest / 0.01f)) << "the audition is the band's change";
    }
}
