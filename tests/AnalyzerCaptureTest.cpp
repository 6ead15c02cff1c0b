#include "AllocationCounter.h"
#include "DspReference.h"
#include "dsp/AnalyzerCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr int N = AnalyzerCapture::fftSize;

void pushSine(AnalyzerCapture& analyzer, int bin, double amplitude, int samples, int blockSize, long& index)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int done = 0; done < samples; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i, ++index)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, float(amplitude * std::sin(2.0 * reference::pi * bin * double(index) / N)));
        analyzer.push(buffer);
    }
}

std::vector<float> latest(const AnalyzerCapture& analyzer)
{
    std::vector<float> spectrum(AnalyzerCapture::numBins);
    EXPECT_TRUE(analyzer.outputs.read(spectrum.data()));
    return spectrum;
}
} // namespace

TEST(AnalyzerCapture, FullScaleSineOnABinPeaksAtZeroDb)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(48000);
    long index = 0;
    pushSine(analyzer, 100, 1.0, N, 512, index);
    ASSERT_EQ(analyzer.framesComputed(), 1);

    const auto spectrum = latest(analyzer);
    const auto peak = std::max_element(spectrum.begin(), spectrum.end());
    EXPECT_EQ(peak - spectrum.begin(), 100);
    EXPECT_NEAR(*peak, 0.0f, 0.05f);
    EXPECT_LT(spectrum[20], -100.0f); // far from the tone the window keeps leakage down
}

TEST(AnalyzerCapture, SilenceFallsAtTheSmoothingRateToTheFloor)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(48000);
    long index = 0;
    pushSine(analyzer, 64, 1.0, N, 512, index);
    double expected = latest(analyzer)[64];

    for (int frame = 0; frame < 100; ++frame)
    {
        pushSine(analyzer, 64, 0.0, N, 512, index);
        expected = 0.15 * -120.0 + 0.85 * expected;
        if (frame < 10)
            ASSERT_NEAR(latest(analyzer)[64], expected, 1e-3) << "frame " << frame;
    }
    for (float v : latest(analyzer))
        EXPECT_NEAR(v, -120.0f, 1e-3f);
}

TEST(AnalyzerCapture, ALouderSignalShowsInFullAtOnce)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(48000);
    long index = 0;
    pushSine(analyzer, 200, 0.01, N, 1024, index);
    pushSine(analyzer, 200, 1.0, N, 1024, index);
    EXPECT_NEAR(latest(analyzer)[200], 0.0f, 0.05f);
}

TEST(AnalyzerCapture, OneFramePerEighth512SampleBlock)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(44100);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    for (int block = 1; block <= 64; ++block)
    {
        analyzer.push(buffer);
        EXPECT_EQ(analyzer.framesComputed(), block / 8) << "after block " << block;
    }
}

TEST(AnalyzerCapture, AnOversizedBlockKeepsWhatFitsAndComputesOneFrame)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(48000);
    juce::AudioBuffer<float> buffer(2, 9000);
    buffer.clear();
    analyzer.push(buffer);
    EXPECT_EQ(analyzer.framesComputed(), 1);
    EXPECT_EQ(analyzer.fifo.getNumReady(), 8191 - N); // 8191 written, one frame consumed
}

TEST(AnalyzerCapture, ARacingReaderNeverSeesATornSpectrum)
{
    // Frames alternate between two tones with no smoothing, so every published spectrum is one of
    // two known arrays; a torn copy would be a mixture.
    std::vector<juce::AudioBuffer<float>> frames(2, juce::AudioBuffer<float>(1, N));
    for (int i = 0; i < N; ++i)
    {
        frames[0].setSample(0, i, float(0.5 * std::sin(2.0 * reference::pi * 300 * i / N)));
        frames[1].setSample(0, i, float(0.5 * std::sin(2.0 * reference::pi * 900 * i / N)));
    }

    AnalyzerCapture analyzer;
    analyzer.prepare(48000);
    analyzer.smoothing = 0.0f;
    analyzer.push(frames[0]);
    const auto toneA = latest(analyzer);
    analyzer.push(frames[1]);
    const auto toneB = latest(analyzer);
    ASSERT_NE(toneA, toneB);

    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int frame = 0; frame < 3000; ++frame)
            analyzer.push(frames[size_t(frame % 2)]);
        done = true;
    });

    long copies = 0, torn = 0;
    std::vector<float> copy(AnalyzerCapture::numBins);
    while (!done)
    {
        if (analyzer.outputs.read(copy.data()))
        {
            ++copies;
            if (copy != toneA && copy != toneB)
                ++torn;
        }
    }
    writer.join();
    EXPECT_GT(copies, 0);
    EXPECT_EQ(torn, 0);
}

TEST(AnalyzerCapture, PushAllocatesNothing)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(48000);
    juce::AudioBuffer<float> buffer(2, 700);
    buffer.clear();
    const long allocations = AllocationCounter::count([&] {
        for (int block = 0; block < 50; ++block)
            analyzer.push(buffer);
    });
    EXPECT_GT(analyzer.framesComputed(), 5);
    EXPECT_EQ(allocations, 0);
}
