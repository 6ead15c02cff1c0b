// Every switch a user or a host can flip while the music plays, flipped while it plays: none may
// click, and the bypass keeps the timing.

#include "ProcessorRig.h"
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 256;

// Bass-heavy programme: 60 Hz at 0.4 and 3 kHz at 0.1 on both channels.
juce::AudioBuffer<float> programme(int length, int channels = 2)
{
    juce::AudioBuffer<float> x(channels, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const float v = float(0.4 * std::sin(2 * reference::pi * 60 * t) + 0.1 * std::sin(2 * reference::pi * 3000 * t));
        for (int ch = 0; ch < channels; ++ch)
            x.setSample(ch, i, v);
    }
    return x;
}

float largestStep(const juce::AudioBuffer<float>& y, int from, int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < y.getNumChannels(); ++ch)
        for (int i = std::max(1, from); i < to; ++i)
            largest = std::max(largest, std::abs(y.getSample(ch, i) - y.getSample(ch, i - 1)));
    return largest;
}

using Change = std::function<void(ProcessorRig&)>;

// The largest sample-to-sample step from just before a switch until the output has settled, as a
// multiple of the largest step of the steady output before the switch or after it. By default the
// bass-heavy programme through a band at 60 Hz +12 dB.
double stepRatio(const Change& before, const Change& change,
                 const std::function<juce::AudioBuffer<float>(const ProcessorRig&, int)>& signal =
                     [](const ProcessorRig&, int length) { return programme(length); },
                 const Change& band = [](ProcessorRig& rig) { rig.set("band0_freq", 60).set("band0_gain", 12).set("band0_q", 1); })
{
    ProcessorRig rig(fs, block);
    band(rig);
    before(rig);
    rig.processor->prepareToPlay(fs, block); // the starting point is where playback starts

    const int switchAt = int(fs / 2) / block * block, length = switchAt + int(1.5 * fs);
    auto out = signal(rig, length);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        if (start == switchAt)
            change(rig);
        juce::AudioBuffer<float> part(out.getArrayOfWritePointers(), 2, start, std::min(block, length - start));
        rig.processor->processBlock(part, midi);
    }
    const float steady = std::max(largestStep(out, switchAt - int(0.2 * fs), switchAt),
                                  largestStep(out, length - int(0.2 * fs), length));
    return largestStep(out, switchAt - 120, length - int(0.2 * fs)) / steady;
}

Change setting(const char* id, float value)
{
    return [id, value](ProcessorRig& rig) { rig.set(id, value); };
}

Change both(Change a, Change b)
{
    return [a, b](ProcessorRig& rig) { a(rig); b(rig); };
}
} // namespace

// Each switch flipped at a block boundary in the middle of a bass-heavy programme, with a band at
// 60 Hz +12 dB: the largest step from the switch until the output settles is at most 1.5 times the
// steady output's own. A band leaving, arriving or changing type glides through flat; what moves
// the sound in time (look-ahead, oversampling, mode) or replaces it (solo) dips to silence and comes
// back once the new path sounds.
TEST(Switches, NoneClicks)
{
    const Change nothing = [](ProcessorRig&) {};
    const Change linearPhase = both(setting("processing_mode", 2), setting("phase_resolution", 2));
    const Change band4Boosting = [](ProcessorRig& rig) { rig.set("band3_freq", 60).set("band3_gain", 12).set("band3_q", 1); };
    const Change lookahead10 = both(setting("band0_dynon", 1), setting("band0_lookahead", 10));
    const Change spectralCutting = [](ProcessorRig& rig)
    { rig.set("band1_freq", 3000).set("band1_spectral", 1).set("band1_thresh", -40).set("band1_dynrange", -18); };
    const Change slotBDiffers = [](ProcessorRig& rig)
    {
        // B: the band cut instead of boosted, the HP higher, Natural Phase.
        state::switchTo(*rig.processor, 1);
        rig.set("band0_gain", -9).set("hp_freq", 40).set("processing_mode", 1);
        state::switchTo(*rig.processor, 0);
    };
    struct Case
    {
        const char* name;
        Change before, change;
    };
    const Case cases[] = {
        { "HP off", setting("hp_enabled", 1), setting("hp_enabled", 0) },
        { "HP on", nothing, setting("hp_enabled", 1) },
        { "HP slope 12 -> 6", setting("hp_enabled", 1), setting("hp_slope", 0) },
        { "HP frequency 20 -> 80 Hz", setting("hp_enabled", 1), setting("hp_freq", 80) },
        { "LP on at 2 kHz", setting("lp_freq", 2000), setting("lp_enabled", 1) },
        { "LP slope 12 -> 6 at 2 kHz", both(setting("lp_enabled", 1), setting("lp_freq", 2000)), setting("lp_slope", 0) },
        { "band Stereo -> Side", nothing, setting("band0_msmode", 2) },
        { "band Side -> Stereo", setting("band0_msmode", 2), setting("band0_msmode", 0) },
        { "Zero Latency -> Natural Phase", nothing, setting("processing_mode", 1) },
        { "Zero Latency -> Linear Phase", nothing, linearPhase },
        { "Linear Phase -> Zero Latency", linearPhase, setting("processing_mode", 0) },
        { "Linear Phase High -> Maximum", linearPhase, setting("phase_resolution", 3) },
        { "Linear Phase High -> Low", linearPhase, setting("phase_resolution", 0) },
        { "oversampling Off -> 2x", nothing, setting("oversampling_mode", 1) },
        { "oversampling 2x -> 8x", setting("oversampling_mode", 1), setting("oversampling_mode", 3) },
        { "bypass on", nothing, setting("bypass", 1) },
        { "bypass off", setting("bypass", 1), setting("bypass", 0) },
        { "bypass on in Linear Phase", linearPhase, setting("bypass", 1) },
        { "factory preset Telephone", nothing, [](ProcessorRig& rig) { rig.processor->setCurrentProgram(8); } },
        { "factory preset Linear Phase Mastering Tilt", nothing,
          [](ProcessorRig& rig) { rig.processor->setCurrentProgram(6); } },
        { "A/B to a slot with other settings", slotBDiffers, [](ProcessorRig& rig) { state::switchTo(*rig.processor, 1); } },
        { "band 1 off", nothing, setting("band0_enabled", 0) },
        { "band 1 on again", setting("band0_enabled", 0), setting("band0_enabled", 1) },
        { "active bands 4 -> 3 (band 4 at 60 Hz +12 dB)", band4Boosting, setting("active_bands", 3) },
        { "active bands 3 -> 4 (band 4 at 60 Hz +12 dB)", both(band4Boosting, setting("active_bands", 3)),
          setting("active_bands", 4) },
        { "band 1 Bell -> Low Shelf", nothing, setting("band0_type", 2) },
        { "band 1 Bell -> Low Shelf at Q 0.707", setting("band0_q", 0.707f), setting("band0_type", 2) },
        { "band 1 Low Shelf -> Bell at Q 0.707", both(setting("band0_q", 0.707f), setting("band0_type", 2)),
          setting("band0_type", 0) },
        { "band 1 Bell -> Notch", nothing, setting("band0_type", 3) },
        { "band 1 Dyn On with a 10 ms look-ahead", setting("band0_lookahead", 10), setting("band0_dynon", 1) },
        { "band 1 Dyn Off with a 10 ms look-ahead", both(setting("band0_lookahead", 10), setting("band0_dynon", 1)),
          setting("band0_dynon", 0) },
        { "look-ahead 0 -> 10 ms while Dyn On", setting("band0_dynon", 1), setting("band0_lookahead", 10) },
        { "look-ahead 10 -> 2 ms while Dyn On at 4x", both(setting("oversampling_mode", 2), lookahead10),
          setting("band0_lookahead", 2) },
        { "band 1 solo on", nothing, setting("band0_solo", 1) },
        { "band 1 solo off", setting("band0_solo", 1), setting("band0_solo", 0) },
        { "Dyn On band with a 10 ms look-ahead, Stereo -> Mid", lookahead10, setting("band0_msmode", 1) },
        { "spectral band at 3 kHz off while cutting", spectralCutting, setting("band1_spectral", 0) },
        { "Delta on", nothing, setting("delta", 1) },
        { "Delta off", setting("delta", 1), setting("delta", 0) },
        { "Delta on at 4x", setting("oversampling_mode", 2), setting("delta", 1) },
        { "Delta on in Linear Phase", linearPhase, setting("delta", 1) },
        { "Delta on while band 1 is soloed", setting("band0_solo", 1), setting("delta", 1) },
        { "band 1 solo on under Delta", setting("delta", 1), setting("band0_solo", 1) },
        { "Band Shape Analog -> Digital", nothing, setting("band_shape", 1) },
        { "Band Shape Digital -> Analog", setting("band_shape", 1), setting("band_shape", 0) },
        { "Band Shape -> Digital with a 3 kHz bell at +12 dB, Q 4", both(setting("band1_freq", 3000), both(setting("band1_gain", 12), setting("band1_q", 4))),
          setting("band_shape", 1) },
    };
    for (const auto& c : cases)
    {
        const double ratio = stepRatio(c.before, c.change);
        std::cout << "  " << c.name << ": " << ratio << "\n";
        EXPECT_LE(ratio, 1.5) << c.name;
    }
}

// A path change dips the sound and brings the new path in without the ring of filters that start
// from silence, and the dip is gentle enough for the lowest bass: sines from 20 Hz under a band
// boosting 100 Hz by 18 dB, through every kind of path change.
TEST(Switches, PathChangesDoNotRingInTheBass)
{
    const Change nothing = [](ProcessorRig&) {};
    const Change boost = [](ProcessorRig& rig) { rig.set("band0_freq", 100).set("band0_gain", 18).set("band0_q", 1); };
    const Change linearPhase = both(setting("processing_mode", 2), setting("phase_resolution", 2));
    const Change dynamic = setting("band0_dynon", 1);
    struct Case
    {
        const char* name;
        Change before, change;
    };
    const Case cases[] = {
        { "Zero Latency -> Natural Phase", nothing, setting("processing_mode", 1) },
        { "Natural Phase -> Zero Latency", setting("processing_mode", 1), setting("processing_mode", 0) },
        { "Zero Latency -> Linear Phase", nothing, linearPhase },
        { "Linear Phase -> Zero Latency", linearPhase, setting("processing_mode", 0) },
        { "Linear Phase High -> Low", linearPhase, setting("phase_resolution", 0) },
        { "oversampling Off -> 2x", nothing, setting("oversampling_mode", 1) },
        { "oversampling 2x -> 8x", setting("oversampling_mode", 1), setting("oversampling_mode", 3) },
        { "look-ahead 0 -> 5 ms while Dyn On", dynamic, setting("band0_lookahead", 5) },
        { "band 1 solo on", nothing, setting("band0_solo", 1) },
        { "band 1 solo off", setting("band0_solo", 1), setting("band0_solo", 0) },
    };
    for (const double frequency : { 20.0, 30.0, 40.0 })
        for (const auto& c : cases)
        {
            const double ratio = stepRatio(c.before, c.change,
                                           [frequency](const ProcessorRig& rig, int length) { return rig.sine(frequency, 0.1, length); },
                                           boost);
            std::cout << "  " << frequency << " Hz, " << c.name << ": " << ratio << "\n";
            EXPECT_LE(ratio, 1.5) << frequency << " Hz, " << c.name;
        }
}

// Bypassed, the plug-in plays its input delayed by exactly the latency it reports (which the
// bypass leaves as it is), in every mode; the switch crossfades without a step larger than the
// programme's own, and a bypass set between two blocks starts at the first sample of the next.
TEST(Switches, BypassPlaysTheInputOnTime)
{
    struct Case
    {
        const char* name;
        Change setup;
    };
    const Case cases[] = {
        { "Zero Latency, 2x, 5 ms look-ahead",
          both(setting("oversampling_mode", 1), both(setting("band1_dynon", 1), setting("band1_lookahead", 5))) },
        { "Natural Phase", setting("processing_mode", 1) },
        { "Linear Phase High", both(setting("processing_mode", 2), setting("phase_resolution", 2)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_LE(stepRatio(c.setup, setting("bypass", 1)), 1.5);

        ProcessorRig rig(fs, block);
        rig.set("band0_freq", 60).set("band0_gain", 12);
        c.setup(rig);
        rig.processor->prepareToPlay(fs, block);
        const int length = int(fs), switchBlock = 40;
        const auto input = programme(length);
        auto reference = input, out = input;
        juce::MidiBuffer midi;
        int latencyBefore = -1;
        for (int b = 0; b * block < length; ++b)
        {
            if (b == switchBlock)
            {
                latencyBefore = rig.processor->currentLatencySamples();
                rig.set("bypass", 1);
            }
            juce::AudioBuffer<float> part(out.getArrayOfWritePointers(), 2, b * block, std::min(block, length - b * block));
            rig.processor->processBlock(part, midi);
        }
        const int latency = rig.processor->currentLatencySamples();
        EXPECT_EQ(latency, latencyBefore) << "the bypass leaves the latency as it is";

        // Until the block of the switch the output is the processed one; then it fades.
        ProcessorRig processed(fs, block);
        processed.set("band0_freq", 60).set("band0_gain", 12);
        c.setup(processed);
        processed.processor->prepareToPlay(fs, block);
        processed.block = block;
        reference = processed.run(input);
        int firstDifference = -1;
        for (int i = 0; i < length && firstDifference < 0; ++i)
            if (out.getSample(0, i) != reference.getSample(0, i))
                firstDifference = i;
        EXPECT_EQ(firstDifference, switchBlock * block);

        // After the 15 ms fade: the input, exactly, `latency` samples late (silence before it began).
        for (int i = switchBlock * block + int(0.02 * fs); i < length; ++i)
            ASSERT_EQ(out.getSample(0, i), i >= latency ? input.getSample(0, i - latency) : 0.0f) << "sample " << i;
    }
}

// A switch of path withdrawn within its dip (the host automates it and reverts it a block later)
// turns the dip round: the output is back at full level and the blocks are whole again.
TEST(Switches, ASwitchRevertedWithinItsDipComesBack)
{
    struct Case
    {
        const char* name;
        const char* id;
        float there, back;
    };
    const Case cases[] = { { "Zero Latency -> Natural Phase -> Zero Latency", "processing_mode", 1, 0 },
                           { "oversampling Off -> 2x -> Off", "oversampling_mode", 1, 0 },
                           { "look-ahead 0 -> 5 ms -> 0", "band0_lookahead", 5, 0 } };
    for (int blockSize : { 32, 64 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << blockSize);
            auto levelAfter = [&](bool revert)
            {
                ProcessorRig rig(fs, blockSize);
                rig.set("band0_freq", 60).set("band0_gain", 12).set("band0_dynon", 1);
                rig.processor->prepareToPlay(fs, blockSize);
                const int length = int(0.8 * fs) / blockSize * blockSize, switchAt = int(0.2 * fs) / blockSize * blockSize;
                auto out = programme(length);
                juce::MidiBuffer midi;
                for (int start = 0; start < length; start += blockSize)
                {
                    if (revert && start == switchAt)
                        rig.set(c.id, c.there);
                    if (revert && start == switchAt + blockSize)
                        rig.set(c.id, c.back);
                    juce::AudioBuffer<float> part(out.getArrayOfWritePointers(), 2, start, blockSize);
                    rig.processor->processBlock(part, midi);
                }
                EXPECT_FALSE(rig.processor->signalChain().switching()) << "the dip is over";
                double sum = 0;
                for (int i = length - int(0.1 * fs); i < length; ++i)
                    sum += double(out.getSample(0, i)) * out.getSample(0, i);
                return 10.0 * std::log10(sum);
            };
            EXPECT_NEAR(levelAfter(true), levelAfter(false), 0.01) << "full level 0.3 s after the switch";
        }
}
