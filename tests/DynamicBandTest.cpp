#include "AllocationCounter.h"
#include "DspReference.h"
#include "dsp/DynamicBand.h"
#include "dsp/DynamicBandSeries.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double fs = 48000.0;

// A band with its look-ahead lines, as the band stage gives them: 20 ms and a sample per channel.
struct BandWithLines : DynamicBand
{
    std::vector<std::vector<float>> lines;
    std::vector<float*> pointers;
};

std::unique_ptr<BandWithLines> preparedBand(const BandParameters& p, double rate = fs, int channels = 2)
{
    auto made = std::make_unique<BandWithLines>();
    made->setParameters(p);
    made->prepare({ rate, 512, juce::uint32(channels) });
    made->lines.assign(size_t(channels), std::vector<float>(size_t(1 + DynamicBand::longestLookahead(rate))));
    for (auto& line : made->lines)
        made->pointers.push_back(line.data());
    made->setDelayLines(made->pointers.data(), channels, int(made->lines.front().size()));
    return made;
}

BandParameters dynamicParameters(float rangeDb)
{
    BandParameters p;
    p.frequency = 1000;
    p.gainDb = 0;
    p.q = 1;
    p.dynamicOn = true;
    p.thresholdDb = -20;
    p.ratio = 2;
    p.attackMs = 10;
    p.releaseMs = 100;
    p.rangeDb = rangeDb;
    return p;
}

// A sine, or a constant for frequency 0 (the detector bell passes DC unchanged, so a constant sets
// the detector level exactly).
void fillSine(juce::AudioBuffer<float>& buffer, double frequency, double amplitude, long& phaseIndex)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++phaseIndex)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, i, frequency == 0.0 ? float(amplitude)
                                                      : float(amplitude * std::sin(2.0 * reference::pi * frequency
                                                                                   * double(phaseIndex) / fs)));
}

float processBlock(DynamicBand& band, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block(buffer);
    return band.process(juce::dsp::ProcessContextReplacing<float>(block));
}

// Runs a steady signal through the band for a second; returns the last block's gain change.
float settledGainChange(DynamicBand& band, double amplitude, const juce::AudioBuffer<float>* sideChain = nullptr,
                        double frequency = 1000.0)
{
    juce::AudioBuffer<float> buffer(2, 480);
    long phase = 0;
    float change = 0;
    for (int block = 0; block < 100; ++block)
    {
        fillSine(buffer, frequency, amplitude, phase);
        band.setSideChain(sideChain);
        change = processBlock(band, buffer);
    }
    return change;
}

// Peak amplitude of a sine at the band frequency that passes the +6 dB detector bell at about the
// given level.
double amplitudeForDetectorLevel(double levelDb)
{
    return std::pow(10.0, (levelDb - 6.0) / 20.0);
}

// What the gain computer must make of a detector level, computed from the definition.
double expectedChange(double levelDb, double thresholdDb, double ratio, double rangeDb)
{
    const double over = levelDb - thresholdDb;
    if (over <= 0)
        return 0;
    const double change = std::min(std::abs(rangeDb), (1 - 1 / ratio) * over);
    return rangeDb < 0 ? -change : change;
}
} // namespace

TEST(DynamicBand, StaticOutputEqualsTheBandsOwnSection)
{
    for (int type : { 0, 1, 2, 3 })
    {
        BandParameters p;
        p.frequency = 700;
        p.gainDb = -7.5f;
        p.q = type == 3 ? BandFilter::designQ(3, 2.0f) : 2.0f;
        p.type = type;
        auto band = preparedBand(p);

        BandFilter section;
        section.setTargets(type, p.frequency, p.gainDb, p.q);
        section.prepare({ fs, 512, 2 });

        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-1, 1);
        juce::AudioBuffer<float> buffer(2, 333);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 333; ++i)
                buffer.setSample(ch, i, noise(rng));
        juce::AudioBuffer<float> expected(buffer);

        EXPECT_EQ(processBlock(*band, buffer), 0.0f);
        EXPECT_EQ(band->gainChangeDb(), 0.0f);

        // Both channels follow the same coefficients, sample for sample.
        for (int i = 0; i < 333; ++i)
        {
            section.tick();
            for (int ch = 0; ch < 2; ++ch)
                expected.setSample(ch, i, section.processSample(expected.getSample(ch, i), ch));
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 333; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), expected.getSample(ch, i)) << "type " << type;
    }
}

TEST(DynamicBand, SteadyStateGainChangeFollowsThresholdRatioAndRange)
{
    struct Case
    {
        float rangeDb;
        double detectorLevelDb;
        float expectedDb;
        float ratio = 2;
    };
    const Case cases[] = {
        { -6, -10, -5 },        // over 10 dB, ratio 2: -min(6, 5)
        { +6, -10, +5 },        // an upward boost above the threshold
        { -3, -10, -3 },        // limited by the range
        { -6, -20, 0 },         // at the threshold nothing happens
        { -6, -25, 0 },         // nor below it
        { -18, -10, 0, 1 },     // ratio 1 changes nothing
        { -18, -10, -7.5f, 4 }, // over 10 dB at 4:1 is 7.5 dB of reduction
        { -18, -10, -9.5f, 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "range " << c.rangeDb << " level " << c.detectorLevelDb << " ratio " << c.ratio);
        auto p = dynamicParameters(c.rangeDb);
        p.ratio = c.ratio;
        auto band = preparedBand(p);
        const double constant = std::pow(10.0, c.detectorLevelDb / 20.0);
        const float change = settledGainChange(*band, constant, nullptr, 0.0);
        EXPECT_NEAR(change, c.expectedDb, 0.02);
        EXPECT_EQ(band->gainChangeDb(), change);
        EXPECT_NEAR(band->filter().gainOffsetDb(), c.expectedDb, 0.02) << "the main filter follows";
    }
}

TEST(DynamicBand, SineLevelIsFollowedByTheEnvelopeAndTheGainComputer)
{
    auto band = preparedBand(dynamicParameters(-6));
    const float change = settledGainChange(*band, amplitudeForDetectorLevel(-10));
    const double envelopeDb = 20.0 * std::log10(band->detectorLevel());
    EXPECT_NEAR(envelopeDb, -10.0, 2.0) << "the envelope sits a little below the sine's peaks";
    EXPECT_NEAR(change, expectedChange(envelopeDb, -20, 2, -6), 0.1);
}

TEST(DynamicBand, ChangedGainIsHeardAtTheBandFrequency)
{
    auto band = preparedBand(dynamicParameters(-6));
    const double amplitude = amplitudeForDetectorLevel(-10);
    const double gain = reference::sineGainDb(1000, fs, 48000, 4800, [&](std::vector<float>& x)
    {
        juce::AudioBuffer<float> buffer(2, 480);
        for (size_t start = 0; start < x.size(); start += 480)
        {
            for (int i = 0; i < 480; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, x[start + size_t(i)] * float(amplitude / 0.25));
            processBlock(*band, buffer);
            for (int i = 0; i < 480; ++i)
                x[start + size_t(i)] = buffer.getSample(0, i) * float(0.25 / amplitude);
        }
    });
    EXPECT_LT(band->filter().gainOffsetDb(), -3.0f);
    EXPECT_NEAR(gain, band->filter().gainOffsetDb(), 0.15);
}

TEST(DynamicBand, SilenceAndSwitchingOffLeaveNoChange)
{
    auto band = preparedBand(dynamicParameters(-18));
    auto p = dynamicParameters(-18);
    p.thresholdDb = -60;
    band->setParameters(p);
    EXPECT_EQ(settledGainChange(*band, 0.0), 0.0f);
    EXPECT_EQ(band->detectorLevel(), 0.0f);

    // Switch dynamic off while cutting: the offset glides back to 0 within tens of ms.
    p.thresholdDb = -40;
    band->setParameters(p);
    EXPECT_LT(settledGainChange(*band, 0.3), -10.0f);
    auto off = p;
    off.dynamicOn = false;
    band->setParameters(off);
    juce::AudioBuffer<float> buffer(2, 48);
    long phase = 0;
    fillSine(buffer, 1000, 0.3, phase);
    EXPECT_EQ(processBlock(*band, buffer), 0.0f);
    EXPECT_LT(band->filter().gainOffsetDb(), -5.0f) << "the offset glides, it does not jump";
    for (int block = 0; block < 200; ++block)
        processBlock(*band, buffer);
    EXPECT_NEAR(band->filter().gainOffsetDb(), 0.0f, 0.01f);
}

// The delay is the look-ahead's, whether the gain moves or not (a band whose dynamics are switched
// off keeps its delay until the engine can change it unheard).
TEST(DynamicBand, LookaheadDelaysTheAudioByWholeSamples)
{
    struct Case
    {
        double rate;
        float ms;
        bool dynamicOn;
        int samples;
    };
    const Case cases[] = {
        { 48000, 5, true, 240 }, { 44100, 5, true, 220 }, { 48000, 20, true, 960 },
        { 48000, 25, true, 960 }, { 48000, 5, false, 240 }, { 96000, 5, true, 480 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        auto p = dynamicParameters(-6);
        p.thresholdDb = 0; // an impulse never crosses it: the band stays flat
        p.dynamicOn = c.dynamicOn;
        p.lookaheadMs = c.ms;
        auto band = preparedBand(p, c.rate);
        EXPECT_EQ(band->lookaheadSamples(), c.samples);

        juce::AudioBuffer<float> buffer(2, 2048);
        buffer.clear();
        buffer.setSample(0, 3, 1.0f);
        buffer.setSample(1, 3, 1.0f);
        processBlock(*band, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), i == 3 + c.samples ? 1.0f : 0.0f) << "channel " << ch << " at " << i;
    }

    // Preparing at a new rate recomputes the look-ahead from the stored milliseconds, with the lines
    // given again.
    auto p = dynamicParameters(-6);
    p.lookaheadMs = 5;
    auto band = preparedBand(p, 48000);
    band->prepare({ 96000, 512, 2 });
    EXPECT_EQ(band->lookaheadSamples(), 0) << "until it has lines again";
    band->setDelayLines(band->pointers.data(), 2, int(band->lines.front().size()));
    EXPECT_EQ(band->lookaheadSamples(), 480);
}

TEST(DynamicBand, SideChainFallsBackPerChannelAndPerSample)
{
    const double loud = amplitudeForDetectorLevel(-6);

    // A one-channel side chain: channel 0 of the detector hears it, channel 1 hears the band->
    {
        auto band = preparedBand(dynamicParameters(-6));
        juce::AudioBuffer<float> side(1, 480);
        long phase = 0;
        fillSine(side, 1000, loud, phase);
        // The band's input is silent: only the side chain can make the band move.
        juce::AudioBuffer<float> silent(2, 480);
        float change = 0;
        for (int block = 0; block < 100; ++block)
        {
            silent.clear();
            band->setSideChain(&side);
            change = processBlock(*band, silent);
            fillSine(side, 1000, loud, phase);
        }
        EXPECT_LT(change, -4.0f);
    }
    {
        auto band = preparedBand(dynamicParameters(-6));
        juce::AudioBuffer<float> side(1, 480);
        side.clear(); // silent on channel 0, so channel 1's own loud input must drive the detector
        juce::AudioBuffer<float> buffer(2, 480);
        long phase = 0;
        float change = 0;
        for (int block = 0; block < 100; ++block)
        {
            fillSine(buffer, 1000, loud, phase);
            buffer.clear(0, 0, 480);
            band->setSideChain(&side);
            change = processBlock(*band, buffer);
        }
        EXPECT_LT(change, -4.0f);
    }
    // A side chain shorter than the block: the remaining samples read the band's own input.
    {
        auto band = preparedBand(dynamicParameters(-6));
        juce::AudioBuffer<float> side(2, 40);
        side.clear();
        EXPECT_LT(settledGainChange(*band, loud, &side), -3.0f);
    }
}

// The dynamic loop exactly as the band is defined, one call per filter and sample; the reference
// for the band's register-friendly loop.
struct ReferenceDynamicBand
{
    BandFilter main, detector;
    std::vector<float> envelope = std::vector<float>(2, 0.0f);
    std::vector<std::vector<float>> lines;
    std::vector<int> positions = std::vector<int>(2, 0);

    float process(juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>* side, const DynamicBand& settings,
                  const BandParameters& p)
    {
        // The envelope's coefficients from the definition: exp(-1 / samples of the time).
        auto coefficient = [](float ms) { return std::exp(-1.0f / std::max(1.0f, float(double(ms) * 0.001 * fs))); };
        const float attackCoeff = coefficient(p.attackMs), releaseCoeff = coefficient(p.releaseMs);
        const int n = block.getNumSamples();
        float sum = 0;
        int steps = 0;
        // A look-ahead switched on starts from an empty line.
        if (lastLookahead == 0 && settings.lookaheadSamples() > 0)
        {
            for (auto& line : lines)
                std::fill(line.begin(), line.end(), 0.0f);
            std::fill(positions.begin(), positions.end(), 0);
        }
        lastLookahead = settings.lookaheadSamples();
        for (int i = 0; i < n; ++i)
        {
            float peak = 0;
            for (int j = 0; j < 2; ++j)
            {
                const bool useSide = side != nullptr && j < side->getNumChannels() && i < side->getNumSamples();
                const float x = useSide ? side->getSample(j, i) : block.getSample(j, i);
                if (j == 0)
                    detector.tick();
                peak = std::max(peak, std::abs(detector.processSample(x, j)));
            }
            // e + (peak - e)(1 - c), written as c e + (1 - c) peak
            for (auto& e : envelope)
            {
                const float c = peak > e ? attackCoeff : releaseCoeff;
                e = c * e + (1.0f - c) * peak;
            }
            const float level = envelope[0] > 0 ? std::max(8.6858896f * std::log(envelope[0]), -120.0f) : -120.0f;
            float delta = 0;
            if (level - p.thresholdDb > 0)
            {
                delta = std::min(std::abs(p.rangeDb), (1 - 1 / p.ratio) * (level - p.thresholdDb));
                if (p.rangeDb < 0)
                    delta = -delta;
            }
            // The band follows the gain computer at its glide steps; the block's reading is the
            // average of those.
            if (main.quietTicks() == 0)
            {
                main.setGainOffset(delta);
                sum += delta;
                ++steps;
            }
            for (int j = 0; j < 2; ++j)
            {
                float x = block.getSample(j, i);
                const int L = settings.lookaheadSamples();
                if (L > 0)
                {
                    auto& line = lines[size_t(j)];
                    const int N = int(line.size());
                    int& w = positions[size_t(j)];
                    line[size_t(w)] = x;
                    x = line[size_t((N - L + w) % N)];
                    w = (w + 1) % N;
                }
                if (j == 0)
                    main.tick();
                block.setSample(j, i, main.processSample(x, j));
            }
        }
        if (steps > 0)
            lastChange = sum / float(steps);
        return lastChange;
    }

    float lastChange = 0;
    int lastLookahead = 0;
};

TEST(DynamicBand, DynamicLoopMatchesTheDefinitionSampleForSample)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-1, 1), unit(0, 1);

    auto p = dynamicParameters(-9);
    p.thresholdDb = -24;
    p.lookaheadMs = 2;
    auto band = preparedBand(p);

    ReferenceDynamicBand reference;
    reference.main = band->filter();
    reference.detector.setTargets(BandFilter::bell, p.frequency, 6, std::max(2.0f, p.q));
    reference.detector.prepare({ fs, 512, 2 });
    reference.lines.assign(2, std::vector<float>(size_t(1 + int(fs * 0.02)), 0.0f)); // 20 ms

    juce::AudioBuffer<float> side(1, 200);
    for (int round = 0; round < 150; ++round)
    {
        if (round % 10 == 0)
        {
            p.rangeDb = unit(rng) > 0.5f ? 12 * unit(rng) : -12 * unit(rng);
            p.ratio = 1 + 9 * unit(rng);
            p.frequency = 100 + 5000 * unit(rng);
            p.lookaheadMs = round % 20 == 0 ? 0 : 3 * unit(rng);
            band->setParameters(p);
            reference.main.setTargets(BandFilter::bell, p.frequency, p.gainDb, p.q);
            reference.detector.setTargets(BandFilter::bell, p.frequency, 6, std::max(2.0f, p.q));
        }
        const int n = 1 + int(rng() % 300);
        juce::AudioBuffer<float> buffer(2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, noise(rng) * (0.05f + unit(rng)));
        for (int i = 0; i < side.getNumSamples(); ++i)
            side.setSample(0, i, noise(rng));
        juce::AudioBuffer<float> expected(buffer);
        const auto* sideChain = round % 3 == 0 ? &side : nullptr;

        band->setSideChain(sideChain);
        const float change = processBlock(*band, buffer);
        const float expectedChange = reference.process(expected, sideChain, *band, p);
        ASSERT_EQ(change, expectedChange) << "round " << round;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), expected.getSample(ch, i)) << "round " << round << " at " << i;
    }
}

// Bands in series, run side by side in the lanes of registers, give exactly what each band gives
// run on its own over the block in turn: six bands (two registers' worth) with different
// frequencies, envelopes and ranges, one keyed by a side chain shorter than the block, retuned now
// and then (their filters glide), in blocks of any length on the shared glide clock.
TEST(DynamicBand, BandsInSeriesEqualEachBandInTurn)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> noise(-1, 1), unit(0, 1);
    constexpr int count = 6;
    std::array<BandParameters, count> settings;
    std::array<std::unique_ptr<BandWithLines>, count> series, alone;
    for (int b = 0; b < count; ++b)
    {
        auto& p = settings[size_t(b)];
        p = dynamicParameters(b % 2 == 0 ? -9.0f : 6.0f);
        p.frequency = 100.0f * std::pow(2.5f, float(b));
        p.thresholdDb = -30.0f - 3.0f * float(b);
        p.attackMs = 1.0f + 5.0f * float(b);
        p.ratio = 1.5f + float(b);
        series[size_t(b)] = preparedBand(p);
        alone[size_t(b)] = preparedBand(p);
    }
    juce::AudioBuffer<float> side(1, 100);
    int clock = 0;
    for (int round = 0; round < 120; ++round)
    {
        if (round % 15 == 14)
        {
            auto& p = settings[rng() % count];
            p.frequency = 100.0f + 8000.0f * unit(rng);
            p.gainDb = 12.0f * unit(rng) - 6.0f;
        }
        const int n = 1 + int(rng() % 300);
        juce::AudioBuffer<float> buffer(2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, noise(rng) * (0.02f + 0.5f * unit(rng)));
        for (int i = 0; i < side.getNumSamples(); ++i)
            side.setSample(0, i, 0.05f * noise(rng)); // near the keyed band's threshold: its gain follows the key
        juce::AudioBuffer<float> expected(buffer);

        DynamicBand* bands[count];
        for (int b = 0; b < count; ++b)
            for (auto* band : { series[size_t(b)].get(), alone[size_t(b)].get() })
            {
                band->setParameters(settings[size_t(b)]);
                band->setGlidePhase(clock);
                band->setSideChain(b == 1 ? &side : nullptr);
                bands[b] = series[size_t(b)].get();
            }
        DynamicBandSeries::process(bands, count, buffer.getWritePointer(0), buffer.getWritePointer(1), n);
        for (auto& band : alone)
            processBlock(*band, expected);
        clock = (clock + n) % BandFilter::glideInterval;

        for (int b = 0; b < count; ++b)
            ASSERT_EQ(series[size_t(b)]->gainChangeDb(), alone[size_t(b)]->gainChangeDb()) << "band " << b << ", round " << round;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), expected.getSample(ch, i)) << "round " << round << ", channel " << ch << " at " << i;
    }
}

TEST(DynamicBand, ResetAndProcessingAllocateNothing)
{
    auto p = dynamicParameters(-6);
    p.lookaheadMs = 3;
    auto band = preparedBand(p);
    juce::AudioBuffer<float> buffer(2, 512), side(2, 512);
    long phase = 0;
    fillSine(buffer, 1000, 0.5, phase);
    side.makeCopyOf(buffer);

    const long allocations = AllocationCounter::count([&] {
        for (int block = 0; block < 20; ++block)
        {
            band->setParameters(p);
            band->setSideChain(block % 2 == 0 ? &side : nullptr);
            processBlock(*band, buffer);
            p.dynamicOn = block % 3 != 0;
        }
        band->reset();
        band->prepare({ 44100, 512, 2 }); // a smaller re-preparation reuses its storage
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(band->gainChangeDb(), 0.0f);
}
