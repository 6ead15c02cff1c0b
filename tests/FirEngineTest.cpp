/*
 * Checks a linear-phase FIR equaliser in two halves: the taps it designs from a list of bands, and
 * the convolution that plays them. The design tests read the taps directly and compare their
 * frequency response with reference curves, while the processing tests compare output with a
 * sine's gain or a plain sum over taps and input. Each engine is prepared first, then given its
 * bands, then run, since prepare discards the earlier design. Tests share no engine, so none
 * depends on another's history.
 */
#include "AllocationCounter.h"
#include "DspReference.h"
#include "dsp/BandFilter.h"
#include "dsp/FirEngine.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double fs = 48000.0;

std::unique_ptr<FirEngine> preparedEngine()
{
    auto engine = std::make_unique<FirEngine>();
    engine->prepare({ fs, 512, 2 });
    return engine;
}

// Only a notch (type 3) has its Q converted here; the other types pass theirs through unchanged.
FirBandSpec band(int type, float frequency, float gainDb, float q, bool enabled = true)
{
    return { enabled, frequency, gainDb, type == 3 ? BandFilter::designQ(3, q) : q, type };
}

// Magnitude in dB of the taps' frequency response (their DTFT), in double.
double tapsGainDb(const std::vector<float>& taps, double frequency)
{
    // The delay of 256 samples only turns the phase, so the magnitude can be compared with a
    // reference curve that has no delay.
    std::complex<double> sum = 0;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += double(taps[n]) * std::polar(1.0, -2.0 * reference::pi * frequency * double(n) / fs);
    return 20.0 * std::log10(std::abs(sum));
}

// Four-term Blackman-Harris with its peak on tap 256.
double blackmanHarris512(int j)
{
    // Dividing by 512 rather than 511 puts the peak exactly on tap 256: there t is pi, and the
    // terms add up to 0.35875 + 0.48829 + 0.14128 + 0.01168 = 1.
    const double t = 2.0 * reference::pi * j / 512.0;
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}
} // namespace

TEST(FirEngine, FlatBandsGiveAnImpulse)
{
    // Three different types, all at 0 dB: with no gain, neither type, frequency nor Q may leave a
    // trace in the taps.
    const std::vector<FirBandSpec> flat { band(0, 100, 0, 1), band(1, 5000, 0, 0.7f), band(3, 800, 0, 2) };

    auto linear = preparedEngine();
    EXPECT_EQ(linear->taps[256], 1.0f) << "a pure delay before any design";
    linear->setParameters(flat);
    // The ideal response is a single 1 at the centre, and the window scales it by its own peak,
    // which is also 1.
    for (int n = 0; n < FirEngine::numTaps; ++n)
        EXPECT_NEAR(linear->taps[size_t(n)], n == 256 ? blackmanHarris512(256) : 0.0, 1e-5) << n;
}

TEST(FirEngine, BellMeasuresItsGain)
{
    // The window's main lobe (about +-375 Hz at 48 kHz) rounds the bell's peak off by about 0.13 dB.
    auto engine = preparedEngine();
    engine->setParameters({ band(0, 1000, 6, 0.707f) });
    EXPECT_NEAR(tapsGainDb(engine->taps, 1000), 6.0, 0.15);
    const auto bell = reference::cookbook(0, 1000, 6, 0.707, fs);
    for (double f : { 100.0, 3000.0, 10000.0 })
        EXPECT_NEAR(tapsGainDb(engine->taps, f), bell.magnitudeDb(f, fs), 0.15) << f << " Hz";

    // And with a sine through the engine itself; the 256-sample delay leaves the steady tail as it is.
    const double gain = reference::sineGainDb(1000, fs, 9600, 4800, [&](std::vector<float>& x) {
        // One mono block of 9600 samples, far longer than the 512 the engine was prepared for and
        // with fewer channels.
        juce::AudioBuffer<float> buffer(1, int(x.size()));
        buffer.copyFrom(0, 0, x.data(), int(x.size()));
        engine->process(buffer);
        std::copy_n(buffer.getReadPointer(0), x.size(), x.begin());
    });
    EXPECT_NEAR(gain, 6.0, 0.15);
}

TEST(FirEngine, TapsAreSymmetricAndFollowTheCurve)
{
    // Features broad enough for 512 taps to resolve.
    const std::vector<FirBandSpec> curve { band(0, 2000, -6, 1), band(1, 6000, 5, 0.7f), band(0, 500, 3, 0.5f) };
    auto linear = preparedEngine();
    linear->setParameters(curve);

    // Pairs taps 1..255 with 511..257. Tap 0 has no partner, because the centre is tap 256 of 512.
    for (int j = 1; j < 256; ++j)
        EXPECT_NEAR(linear->taps[size_t(256 - j)], linear->taps[size_t(256 + j)], 1e-6) << j;
    for (double f : { 300.0, 1000.0, 3000.0, 6000.0, 15000.0 })
    {
        double expected = 0.0;
        // The bands act in series, so their gains multiply and their dB values add.
        for (const auto& b : curve)
            expected += reference::bilinearPrototypeDb(b.type, b.frequency, b.gainDb, b.q, fs, f);
        EXPECT_NEAR(tapsGainDb(linear->taps, f), expected, 0.5) << f << " Hz";
    }
}

// A notch's gain is its depth, as in the zero-latency path and on the display: negative cuts.
TEST(FirEngine, NotchCutsByItsDepth)
{
    auto engine = preparedEngine();
    engine->setParameters({ band(3, 8000, -10, 0.1f) });
    // Maps the Q range 0.1..10 linearly onto 10..40, so the lowest setting gives 10. At 8 kHz that
    // is a width of about 800 Hz, close to the window's main lobe, hence the loose bound below.
    const double q = (0.1 - 0.1) / 9.9 * 30.0 + 10.0;
    const double expected = reference::bilinearPrototypeDb(0, 8000, -10, q, fs, 8000);
    // Checks the reference itself: a bell of type 0 reaches its full gain at its centre whatever
    // its Q.
    EXPECT_NEAR(expected, -10.0, 0.01);
    EXPECT_LT(tapsGainDb(engine->taps, 8000), -3.0) << "512 taps smear a notch this narrow, but it still cuts";
}

TEST(FirEngine, RedesignsOnlyWhenTheBandListChanges)
{
    auto engine = preparedEngine();
    std::vector<FirBandSpec> list { band(0, 1000, 6, 1), band(0, 4000, -3, 2, false) };
    EXPECT_TRUE(engine->setParameters(list)) << "the first block after prepare designs";
    EXPECT_FALSE(engine->setParameters(list));
    // A copy, because the later calls to setParameters overwrite the engine's taps.
    const auto withDisabled = engine->taps;

    auto reference = preparedEngine();
    reference->setParameters({ list[0] });
    for (size_t n = 0; n < withDisabled.size(); ++n)
        EXPECT_NEAR(withDisabled[n], reference->taps[n], 1e-7) << "a disabled band contributes nothing";

    list[1].enabled = true;
    EXPECT_TRUE(engine->setParameters(list)) << "toggling a band redesigns";
    // The smallest step a float can take, so a comparison with a tolerance would fail here.
    list[0].frequency = std::nextafter(1000.0f, 2000.0f);
    EXPECT_TRUE(engine->setParameters(list)) << "any frequency move redesigns";
    // The remaining entry equals the first of the previous list, so only a comparison that
    // includes the length notices the change.
    list.pop_back();
    EXPECT_TRUE(engine->setParameters(list)) << "a shorter list redesigns";

    // The list is the same as in the last call, so the redesign can only come from prepare.
    engine->prepare({ fs, 512, 2 });
    EXPECT_TRUE(engine->setParameters(list)) << "and once after every prepare";
}

TEST(FirEngine, BlocksStitchedThroughTheHistoryEqualTheDirectSum)
{
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0, 0.3f);
    const int total = 4096;
    std::vector<float> input(total);
    for (auto& x : input)
        x = noise(rng);

    {
        auto oneBlock = preparedEngine();
        auto smallBlocks = preparedEngine();
        const std::vector<FirBandSpec> curve { band(0, 700, 9, 3), band(1, 3000, -6, 0.7f) };
        oneBlock->setParameters(curve);
        smallBlocks->setParameters(curve);

        juce::AudioBuffer<float> whole(1, total);
        whole.copyFrom(0, 0, input.data(), total);
        oneBlock->process(whole);

        std::vector<float> stitched;
        for (int start = 0; start < total; start += 64)
        {
            // With 64 samples a block, the 511 past inputs reach back over eight blocks, so the
            // history must survive many calls. The total is 64 whole blocks, with no remainder.
            juce::AudioBuffer<float> block(1, 64);
            block.copyFrom(0, 0, input.data() + start, 64);
            smallBlocks->process(block);
            stitched.insert(stitched.end(), block.getReadPointer(0), block.getReadPointer(0) + 64);
        }

        double error = 0, signal = 0;
        for (int i = 0; i < total; ++i)
        {
            double y = 0;
            // Stops at j = i because the input before the first sample counts as silence.
            for (int j = 0; j < FirEngine::numTaps && j <= i; ++j)
                y += double(oneBlock->taps[size_t(j)]) * input[size_t(i - j)];
            // Exact equality, not a tolerance: the block size must not even change the rounding of
            // a sample.
            ASSERT_EQ(whole.getSample(0, i), stitched[size_t(i)]) << "sample " << i;
            error += (y - whole.getSample(0, i)) * (y - whole.getSample(0, i));
            signal += y * y;
        }
        // A ratio of energies, hence 10 rather than 20: -100 dB allows an error energy of 1e-10 of
        // the signal's.
        EXPECT_LT(10 * std::log10(error / signal), -100.0);

        // The history is the last 511 inputs, oldest first.
        for (int j = 0; j < FirEngine::historyLength; ++j)
            ASSERT_EQ(smallBlocks->history(0)[size_t(j)], input[size_t(total - 511 + j)]);
    }
}

TEST(FirEngine, DesignAndProcessingAllocateNothing)
{
    auto engine = preparedEngine();
    juce::AudioBuffer<float> buffer(2, 300);
    buffer.clear();
    std::vector<FirBandSpec> list;
    list.reserve(8);
    // Goes through the four types twice, at 100 to 800 Hz, so each kind of band is designed while
    // allocations are counted.
    for (int b = 0; b < 8; ++b)
        list.push_back(band(b % 4, 100.0f * float(b + 1), 3, 1));
    const long allocations = AllocationCounter::count([&] {
        for (int block = 0; block < 10; ++block)
        {
            // A gain that differs from the previous block's forces a new design every time; with
            // an unchanged list only the first block would test the design.
            list[0].gainDb = float(block);
            engine->setParameters(list);
            engine->process(buffer);
        }
    });
    EXPECT_EQ(allocations, 0);
}
