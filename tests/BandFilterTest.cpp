#include "AllocationCounter.h"
#include "DspReference.h"
#include "dsp/BandFilter.h"
#include "dsp/PassFilterDesign.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
BandFilter preparedFilter(int type, float frequency, float gainDb, float q, double fs, int channels = 1)
{
    BandFilter filter;
    filter.type = type;
    filter.targetFrequency = frequency;
    filter.targetGainDb = gainDb;
    filter.targetQ = q;
    filter.prepare({ fs, 512, juce::uint32(channels) });
    return filter;
}

reference::Biquad storedCoefficients(const BandFilter& f)
{
    return { f.b0, f.b1, f.b2, 1.0, f.a1, f.a2 };
}

void expectSameDesign(const BandFilter& a, const BandFilter& b)
{
    EXPECT_FLOAT_EQ(a.b0, b.b0);
    EXPECT_FLOAT_EQ(a.b1, b.b1);
    EXPECT_FLOAT_EQ(a.b2, b.b2);
    EXPECT_FLOAT_EQ(a.a1, b.a1);
    EXPECT_FLOAT_EQ(a.a2, b.a2);
}

// The glide exactly as the product defines it, recomputing every step: the reference for the
// filter's shortcuts at rest.
struct NaiveGlide
{
    BandFilter filter; // used only for its state and design
    void tick()
    {
        if (++filter.sampleCounter < BandFilter::glideInterval)
            return;
        filter.sampleCounter = 0;
        const float L = std::log(std::max(1.0f, filter.frequency));
        filter.frequency = std::exp(L + (std::log(std::max(1.0f, filter.targetFrequency)) - L) * filter.smoothingCoeff);
        filter.gainDb = filter.gainDb + (filter.targetGainDb - filter.gainDb) * filter.smoothingCoeff;
        filter.gainOffsetDb =
            filter.gainOffsetDb + (filter.targetGainOffsetDb - filter.gainOffsetDb) * filter.smoothingCoeff;
        filter.q = filter.q + (filter.targetQ - filter.q) * filter.smoothingCoeff;
        const auto c = BandFilter::design(filter.type, filter.frequency, filter.gainDb + filter.gainOffsetDb, filter.q,
                                          filter.sampleRate);
        filter.b0 = float(c.b0);
        filter.b1 = float(c.b1);
        filter.b2 = float(c.b2);
        filter.a1 = float(c.a1);
        filter.a2 = float(c.a2);
    }
};
} // namespace

TEST(BandFilter, DesignMatchesTheCookbookForEveryType)
{
    struct Case
    {
        int type;
        float f0, gainDb, q;
    };
    const Case cases[] = {
        { BandFilter::bell, 1000, 6, 0.707f },    { BandFilter::bell, 100, -12, 4 },
        { BandFilter::bell, 8000, 18, 0.3f },     { BandFilter::highShelf, 5000, 6, 0.707f },
        { BandFilter::highShelf, 300, -9, 1.5f }, { BandFilter::lowShelf, 200, 6, 0.707f },
        { BandFilter::lowShelf, 2000, -15, 0.5f },
    };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " f0 " << c.f0 << " gain " << c.gainDb << " q "
                                            << c.q << " fs " << fs);
            const auto filter = preparedFilter(c.type, c.f0, c.gainDb, c.q, fs);
            const auto want = reference::cookbook(c.type, c.f0, c.gainDb, c.q, fs);
            for (double f : { 30.0, c.f0 / 4.0, c.f0 / 1.5, double(c.f0), c.f0 * 1.5, c.f0 * 4.0, 15000.0 })
                EXPECT_NEAR(storedCoefficients(filter).magnitudeDb(f, fs), want.magnitudeDb(f, fs), 0.01) << f << " Hz";
        }
}

TEST(BandFilter, ShelvesAndBellMeasuredWithSines)
{
    const double fs = 48000.0;
    auto throughFilter = [&](BandFilter filter)
    {
        return [filter](std::vector<float>& x) mutable
        {
            for (auto& s : x)
            {
                filter.tick();
                s = filter.processSample(s, 0);
            }
        };
    };

    EXPECT_NEAR(reference::sineGainDb(1000, fs, 48000, 4800, throughFilter(preparedFilter(0, 1000, 6, 1, fs))), 6.0, 0.05);
    EXPECT_NEAR(reference::sineGainDb(18000, fs, 48000, 4800, throughFilter(preparedFilter(1, 1000, 6, 0.707f, fs))), 6.0,
                0.1);
    EXPECT_NEAR(reference::sineGainDb(40, fs, 48000, 9600, throughFilter(preparedFilter(1, 1000, 6, 0.707f, fs))), 0.0, 0.1);
    EXPECT_NEAR(reference::sineGainDb(40, fs, 48000, 9600, throughFilter(preparedFilter(2, 1000, 6, 0.707f, fs))), 6.0, 0.1);
    EXPECT_NEAR(reference::sineGainDb(18000, fs, 48000, 4800, throughFilter(preparedFilter(2, 1000, 6, 0.707f, fs))), 0.0,
                0.1);
}

TEST(BandFilter, ClampsFrequencyQAndGain)
{
    // 10 Hz is designed at 20 Hz; at 32 kHz a 20 kHz target is designed at 0.499 x 32000.
    expectSameDesign(preparedFilter(0, 10, 6, 1, 48000), preparedFilter(0, 20, 6, 1, 48000));
    expectSameDesign(preparedFilter(0, 20000, 6, 1, 32000), preparedFilter(0, 15968, 6, 1, 32000));

    // Q below 0.05 is 0.05; a notch with Q 10 (Q' 40) is designed like Q 3.4 (Q' 20).
    expectSameDesign(preparedFilter(0, 1000, 6, 0.01f, 48000), preparedFilter(0, 1000, 6, 0.05f, 48000));
    EXPECT_FLOAT_EQ(BandFilter::designQ(BandFilter::notch, 10.0f), 40.0f);
    EXPECT_FLOAT_EQ(BandFilter::designQ(BandFilter::notch, 3.4f), 20.0f);
    EXPECT_FLOAT_EQ(BandFilter::designQ(BandFilter::bell, 3.4f), 3.4f);
    expectSameDesign(preparedFilter(3, 1000, -20, BandFilter::designQ(3, 10.0f), 48000),
                     preparedFilter(3, 1000, -20, BandFilter::designQ(3, 3.4f), 48000));

    // A total gain at or below -100 dB passes nothing, for every type, and never yields NaN.
    for (int type : { 0, 1, 2, 3 })
    {
        auto filter = preparedFilter(type, 1000, -100.0f, 1, 48000);
        for (int i = 0; i < 64; ++i)
        {
            const float y = filter.processSample(i == 0 ? 1.0f : 0.3f, 0);
            ASSERT_TRUE(std::isfinite(y));
            EXPECT_NEAR(y, 0.0f, 1e-6f) << "type " << type;
        }
    }
    // Just above the floor the design still follows the formulas.
    auto quiet = preparedFilter(2, 1000, -99.0f, 0.707f, 48000);
    EXPECT_NEAR(storedCoefficients(quiet).magnitudeDb(20, 48000), -99.0, 0.1);

    // A bell at 0 dB is flat: b equals a.
    for (float q : { 0.1f, 0.707f, 10.0f })
        for (float f : { 20.0f, 1000.0f, 20000.0f })
        {
            auto flat = preparedFilter(0, f, 0, q, 48000);
            EXPECT_FLOAT_EQ(flat.b0, 1.0f);
            EXPECT_FLOAT_EQ(flat.b1, flat.a1);
            EXPECT_FLOAT_EQ(flat.b2, flat.a2);
        }
}

TEST(BandFilter, GlideReachesHalfwayInOctavesAfterAbout10Ms)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(fs);
        auto filter = preparedFilter(0, 1000, 6, 1, fs);
        filter.targetFrequency = 4000.0f; // two octaves up: halfway is 2000 Hz

        int halfway = -1, coefficientChanges = 0;
        float lastB0 = filter.b0;
        for (int i = 0; i < int(fs * 0.05); ++i)
        {
            filter.tick();
            if (filter.b0 != lastB0)
            {
                ++coefficientChanges;
                EXPECT_EQ((i + 1) % BandFilter::glideInterval, 0) << "coefficients changed between glide steps";
                lastB0 = filter.b0;
            }
            if (halfway < 0 && filter.frequency >= 2000.0f)
                halfway = i + 1;
        }
        const double expectedMs = 15.0 * std::log(2.0);
        EXPECT_NEAR(1000.0 * halfway / fs, expectedMs, 1000.0 * 16 / fs + 0.05);
        EXPECT_GT(coefficientChanges, 10);
    }
}

TEST(BandFilter, PrepareSnapsToTheTargets)
{
    auto filter = preparedFilter(1, 1000, 0, 0.707f, 48000);
    filter.targetFrequency = 3000;
    filter.targetGainDb = -4;
    filter.targetQ = 2;
    filter.prepare({ 48000, 512, 1 });
    EXPECT_EQ(filter.frequency, 3000.0f);
    EXPECT_EQ(filter.gainDb, -4.0f);
    EXPECT_EQ(filter.q, 2.0f);
    expectSameDesign(filter, preparedFilter(1, 3000, -4, 2, 48000));
}

TEST(BandFilter, ShortcutsAtRestChangeNoOutputSample)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> frequency(20, 20000), gain(-18, 18), q(0.1f, 10), offset(-6, 6),
        noise(-1, 1);

    BandFilter filter = preparedFilter(0, 1000, 0, 0.707f, 48000);
    NaiveGlide naive { preparedFilter(0, 1000, 0, 0.707f, 48000) };

    for (int block = 0; block < 400; ++block)
    {
        // Alternate between moving targets and long rests so the filter settles between moves.
        if (block % 20 == 0)
        {
            const float f = frequency(rng), g = gain(rng), qq = q(rng), o = offset(rng);
            const int type = int(rng() % 4);
            for (auto* target : { &filter, &naive.filter })
            {
                target->targetFrequency = f;
                target->targetGainDb = g;
                target->targetQ = qq;
                target->targetGainOffsetDb = o;
                target->type = type;
            }
        }
        for (int i = 0; i < 256; ++i)
        {
            const float x = noise(rng);
            filter.tick();
            naive.tick();
            ASSERT_EQ(filter.processSample(x, 0), naive.filter.processSample(x, 0)) << "block " << block;
        }
    }
}

TEST(BandFilter, ProcessingAllocatesNothing)
{
    auto filter = preparedFilter(0, 1000, 6, 1, 48000, 2);
    filter.targetFrequency = 5000;
    const long allocations = AllocationCounter::count([&] {
        for (int i = 0; i < 4096; ++i)
        {
            filter.tick();
            filter.processSample(0.1f, 0);
            filter.processSample(0.1f, 1);
        }
    });
    EXPECT_EQ(allocations, 0);
}

TEST(PassFilterDesign, SixDbSlopeNumbers)
{
    const float n = std::tan(100.0f * 3.1415927f / 48000.0f);
    const auto hp = PassFilterDesign::highPass(48000, 100, PassFilterDesign::slope6);
    EXPECT_FLOAT_EQ(hp[0], 1 / (n + 1));
    EXPECT_FLOAT_EQ(hp[1], -1 / (n + 1));
    EXPECT_FLOAT_EQ(hp[2], 0);
    EXPECT_FLOAT_EQ(hp[3], 1);
    EXPECT_FLOAT_EQ(hp[4], (n - 1) / (n + 1));
    EXPECT_FLOAT_EQ(hp[5], 0);

    const auto lp = PassFilterDesign::lowPass(48000, 100, PassFilterDesign::slope6);
    EXPECT_FLOAT_EQ(lp[0], n / (n + 1));
    EXPECT_FLOAT_EQ(lp[1], n / (n + 1));
    EXPECT_FLOAT_EQ(lp[4], (n - 1) / (n + 1));
}

TEST(PassFilterDesign, BothSlopesAreThreeDbDownAtTheCorner)
{
    for (double fs : { 44100.0, 96000.0 })
        for (int slope : { 0, 1 })
            for (float fc : { 40.0f, 1000.0f, 8000.0f })
            {
                SCOPED_TRACE(testing::Message() << fs << " Hz, slope " << slope << ", fc " << fc);
                const auto h = PassFilterDesign::highPass(fs, fc, slope);
                const auto l = PassFilterDesign::lowPass(fs, fc, slope);
                const reference::Biquad hp { h[0], h[1], h[2], h[3], h[4], h[5] };
                const reference::Biquad lp { l[0], l[1], l[2], l[3], l[4], l[5] };
                EXPECT_NEAR(hp.magnitudeDb(fc, fs), -3.0103, 0.01);
                EXPECT_NEAR(lp.magnitudeDb(fc, fs), -3.0103, 0.01);
                // An octave further into the stop band: 6 or 12 dB per octave, roughly.
                const double octaveDown = hp.magnitudeDb(fc / 4, fs) - hp.magnitudeDb(fc / 2, fs);
                EXPECT_NEAR(octaveDown, slope == 0 ? -6.0 : -12.0, 0.8);
            }
}

TEST(PassFilterDesign, RedesignsOnlyOnChangeAndKeepsTheFilterState)
{
    using StereoFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    const juce::dsp::ProcessSpec spec { 48000, 256, 2 };

    // Two filters run the same noise; one switches slope 6 -> 12 -> 6 on the way, the other is
    // re-prepared (state cleared) at the same moments. A kept state shows as a difference from
    // the cleared one right after the switch, and as a continuous output.
    StereoFilter kept, cleared;
    float keptFrequency = -1, clearedFrequency = -1;
    int keptSlope = -1, clearedSlope = -1;
    kept.prepare(spec);
    cleared.prepare(spec);

    EXPECT_TRUE(PassFilterDesign::update(kept, keptFrequency, keptSlope, true, 48000, 100, 0));
    EXPECT_FALSE(PassFilterDesign::update(kept, keptFrequency, keptSlope, true, 48000, 100, 0));
    PassFilterDesign::update(cleared, clearedFrequency, clearedSlope, true, 48000, 100, 0);

    juce::AudioBuffer<float> a(2, 256), b(2, 256);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    auto run = [&]
    {
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                a.setSample(ch, i, noise(rng));
        b.makeCopyOf(a);
        juce::dsp::AudioBlock<float> blockA(a), blockB(b);
        kept.process(juce::dsp::ProcessContextReplacing<float>(blockA));
        cleared.process(juce::dsp::ProcessContextReplacing<float>(blockB));
    };

    run();
    for (int slope : { 1, 0 })
    {
        long allocations = AllocationCounter::count(
            [&] { EXPECT_TRUE(PassFilterDesign::update(kept, keptFrequency, keptSlope, true, 48000, 100, slope)); });
        EXPECT_EQ(allocations, 0);
        cleared.reset();
        PassFilterDesign::update(cleared, clearedFrequency, clearedSlope, true, 48000, 100, slope);
        run();
        EXPECT_NE(a.getSample(0, 0), b.getSample(0, 0)) << "the state was cleared by the slope change";
    }

    // Moving the frequency away and back designs twice; leaving it designs never.
    EXPECT_TRUE(PassFilterDesign::update(kept, keptFrequency, keptSlope, true, 48000, 120, 0));
    EXPECT_TRUE(PassFilterDesign::update(kept, keptFrequency, keptSlope, true, 48000, 100, 0));
    EXPECT_FALSE(PassFilterDesign::update(kept, keptFrequency, keptSlope, true, 48000, 100, 0));
}

TEST(BandFilter, BlockProcessingEqualsPerSampleCalls)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1), frequency(30, 15000);
    BandFilter block = preparedFilter(1, 500, 4, 0.7f, 44100, 2);
    BandFilter perSample = preparedFilter(1, 500, 4, 0.7f, 44100, 2);

    for (int round = 0; round < 200; ++round)
    {
        const int n = int(rng() % 100); // odd sizes, zero included, across glide steps
        if (round % 7 == 0)
            block.targetFrequency = perSample.targetFrequency = frequency(rng);
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            left[size_t(i)] = noise(rng);
            right[size_t(i)] = noise(rng);
        }
        auto expectedLeft = left, expectedRight = right;
        for (auto& x : expectedLeft)
        {
            perSample.tick();
            x = perSample.processSample(x, 0);
        }
        for (auto& x : expectedRight)
            x = perSample.processSample(x, 1);

        block.process(left.data(), n, 0, true);
        block.process(right.data(), n, 1, false);
        ASSERT_EQ(left, expectedLeft) << "round " << round;
        ASSERT_EQ(right, expectedRight) << "round " << round;
    }
}

TEST(PassFilterDesign, FrequenciesPastNyquistStayStable)
{
    // The LP's range reaches 20 kHz, past Nyquist at 22.05 kHz.
    for (int slope : { 0, 1 })
    {
        const auto l = PassFilterDesign::lowPass(22050, 20000, slope);
        const reference::Biquad lp { l[0], l[1], l[2], l[3], l[4], l[5] };
        const double poleRadius = std::sqrt(std::abs(l[5] / l[3])); // |a2| for complex poles
        EXPECT_LT(poleRadius, 1.0);
        EXPECT_LT(std::abs(l[4] / l[3]), 2.0);
        EXPECT_NEAR(lp.magnitudeDb(5000, 22050), 0.0, 0.1) << "transparent well below Nyquist";
    }
}
