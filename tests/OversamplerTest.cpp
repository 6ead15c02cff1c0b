#include "AllocationCounter.h"
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <random>

// The oversampler computes what JUCE's maximum-quality FIR oversampler with integer latency
// computes (the same filters, delays and compensation), so JUCE's is the reference: the same
// upsampled samples, the same round trip and the same whole-sample latency, for 2x, 4x and 8x,
// in blocks of varying length; and no allocation while processing.
TEST(Oversampler, MatchesJucesFirOversampler)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (int stages : { 1, 2, 3 })
    {
        SCOPED_TRACE(testing::Message() << (1 << stages) << "x");
        const int maxBlock = 512;
        juce::dsp::Oversampling<float> reference(2, size_t(stages),
                                                 juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        reference.initProcessing(size_t(maxBlock));
        Oversampler oversampler(stages);
        oversampler.prepare({ 48000.0, juce::uint32(maxBlock), 2 });

        EXPECT_EQ(oversampler.factor(), 1 << stages);
        EXPECT_NEAR(double(oversampler.latencySamples()), double(reference.getLatencyInSamples()), 1e-4);
        EXPECT_EQ(double(oversampler.latencySamples()), std::round(double(reference.getLatencyInSamples())));

        float largestUp = 0, largestDown = 0;
        for (int round = 0; round < 40; ++round)
        {
            const int n = round == 0 ? maxBlock : 1 + int(rng() % maxBlock);
            juce::AudioBuffer<float> a(2, n), b(2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample(ch, i, noise(rng));
            b.makeCopyOf(a);

            juce::dsp::AudioBlock<float> blockA(a), blockB(b);
            auto upA = reference.processSamplesUp(blockA);
            juce::dsp::AudioBlock<float> upB;
            const long allocations = AllocationCounter::count([&] { upB = oversampler.processUp(blockB); });
            EXPECT_EQ(allocations, 0);
            ASSERT_EQ(upA.getNumSamples(), upB.getNumSamples());
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < upA.getNumSamples(); ++i)
                {
                    largestUp = std::max(largestUp, std::abs(upA.getSample(int(ch), int(i)) - upB.getSample(int(ch), int(i))));
                    // Something for the way down that differs from the way up.
                    const float changed = 0.5f * upA.getSample(int(ch), int(i));
                    upA.setSample(int(ch), int(i), changed);
                    upB.setSample(int(ch), int(i), changed);
                }

            reference.processSamplesDown(blockA);
            EXPECT_EQ(AllocationCounter::count([&] { oversampler.processDown(blockB); }), 0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    largestDown = std::max(largestDown, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
        }
        EXPECT_LT(largestUp, 1e-5f);
        EXPECT_LT(largestDown, 1e-5f);
    }
}
