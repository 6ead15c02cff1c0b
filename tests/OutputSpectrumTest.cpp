// The map's spectrum of a signal: a sine is loudest in its own sixth-octave band, at its level
// against a full-scale sine, at every rate (above 64 kHz the analysis averages the signal first and
// gives the averaging's loss back), and nothing is measured above the top of the audio band.

#include "AllocationCounter.h"
#include "dsp/OutputSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
OutputSpectrum::Levels levelsOfSine(double rate, double frequency, double amplitude, int block)
{
    OutputSpectrum spectrum;
    spectrum.prepare(rate);
    juce::AudioBuffer<float> buffer(2, block);
    const int blocks = int(4.0 * rate / block); // the smoothing settles within 2 %
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto x = float(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * double(b * block + i) / rate));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        EXPECT_EQ(AllocationCounter::count([&] { spectrum.process(buffer); }), 0) << "the audio thread allocated";
    }
    return spectrum.levelsDb();
}

int nearestBand(double frequency)
{
    return int(std::lround(6.0 * std::log2(frequency / 20.0)));
}
} // namespace

TEST(OutputSpectrum, ASineIsLoudestInItsBandAtItsLevelAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double frequency : { 100.0, 1000.0, 5000.0, 16000.0 })
        {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate << " Hz");
            const auto levels = levelsOfSine(rate, frequency, 0.5, rate > 100000.0 ? 64 : 301);
            const int loudest = int(std::max_element(levels.begin(), levels.end()) - levels.begin());
            // Below a few hundred hertz a band is narrower than a bin (about 23 Hz): neighbours share one.
            EXPECT_NEAR(loudest, nearestBand(frequency), frequency < 300.0 ? 1 : 0);
            if (frequency >= 1000.0)
                EXPECT_NEAR(levels[size_t(nearestBand(frequency))], 20.0 * std::log10(0.5), 1.0);
            EXPECT_LT(levels[size_t(nearestBand(frequency / 4.0))], -40.0f) << "two octaves down";
        }
    // At 22.05 kHz nothing is measured above 0.45 of the rate.
    const auto low = levelsOfSine(22050.0, 1000.0, 0.5, 256);
    EXPECT_GT(low[size_t(nearestBand(9000.0))], -200.0f);
    EXPECT_EQ(low[size_t(nearestBand(12000.0))], -200.0f);
}
