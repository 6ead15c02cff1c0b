/*
 * Drives an AnalyzerCapture with known signals and checks what it publishes: levels, frame timing,
 * overflow, reads that race a writer, and freedom from allocation. The tests prepare the capture
 * first, then push audio and read back, mostly through one helper that also checks the frame
 * number. The tones complete whole cycles within one FFT frame, so each sits exactly on a known
 * bin and its level can be stated in advance.
 */
#include "AllocationCounter.h"
#include "DspReference.h"
#include "dsp/AnalyzerCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr int N = AnalyzerCapture::fftSize;

// The caller's index runs on from call to call, which keeps the phase continuous. Only whole
// blocks are pushed, so samples is in effect rounded up to a multiple of blockSize.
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

// Call this only while no other thread pushes: framesComputed is read after the copy, so a frame
// finished in between would fail the comparison. The read has to succeed even before the first
// frame.
std::vector<float> latest(const AnalyzerCapture& analyzer)
{
    std::vector<float> spectrum(AnalyzerCapture::numBins);
    int frame = -1;
    EXPECT_TRUE(analyzer.readSpectrum(spectrum.data(), frame));
    EXPECT_EQ(frame, analyzer.framesComputed() % AnalyzerCapture::frameNumberModulus);
    return spectrum;
}

constexpr juce::dsp::ProcessSpec spec(double rate)
{
    return { rate, 512, 2 };
}
} // namespace

TEST(AnalyzerCapture, FullScaleSineOnABinPeaksAtZeroDb)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(spec(48000));
    long index = 0;
    pushSine(analyzer, 100, 1.0, N, 512, index);
    ASSERT_EQ(analyzer.framesComputed(), 1);

    const auto spectrum = latest(analyzer);
    const auto peak = std::max_element(spectrum.begin(), spectrum.end());
    EXPECT_EQ(peak - spectrum.begin(), 100);
    EXPECT_NEAR(*peak, 0.0f, 0.05f);
    EXPECT_LT(spectrum[20], -100.0f); // far from the tone the window keeps leakage down
}

TEST(AnalyzerCapture, EachFrameIsItsOwnSpectrum)
{
    // The window smooths the trace; the capture publishes each frame as it is: silence after a
    // full-scale tone reads the floor at once.
    AnalyzerCapture analyzer;
    analyzer.prepare(spec(48000));
    EXPECT_EQ(latest(analyzer)[64], AnalyzerCapture::floorDb) << "nothing before the first frame";
    long index = 0;
    pushSine(analyzer, 64, 1.0, N, 512, index);
    EXPECT_NEAR(latest(analyzer)[64], 0.0f, 0.05f);
    // Zero amplitude still pushes N samples, enough for a second frame that holds none of the
    // tone.
    pushSine(analyzer, 64, 0.0, N, 512, index);
    for (float v : latest(analyzer))
        EXPECT_EQ(v, AnalyzerCapture::floorDb);
}

TEST(AnalyzerCapture, OneFramePerEighth512SampleBlock)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(spec(44100));
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    for (int block = 1; block <= 64; ++block)
    {
        analyzer.push(buffer);
        // Integer division makes the staircase: blocks 1 to 7 expect 0 frames, block 8 expects 1.
        EXPECT_EQ(analyzer.framesComputed(), block / 8) << "after block " << block;
    }
}

TEST(AnalyzerCapture, AnOversizedBlockKeepsWhatFitsAndComputesOneFrame)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(spec(48000));
    juce::AudioBuffer<float> buffer(2, 9000);
    buffer.clear();
    analyzer.push(buffer);
    EXPECT_EQ(analyzer.framesComputed(), 1);
    // N is 8 x 512 = 4096, so 4095 samples remain, one short of a second frame.
    EXPECT_EQ(analyzer.samplesWaiting(), 8191 - N); // 8191 written, one frame consumed
}

TEST(AnalyzerCapture, ARacingReaderNeverSeesATornSpectrum)
{
    // Frames alternate between two tones, so every published spectrum is one of two known arrays,
    // the one its frame number says; a torn copy would be a mixture.
    std::vector<juce::AudioBuffer<float>> frames(2, juce::AudioBuffer<float>(1, N));
    for (int i = 0; i < N; ++i)
    {
        frames[0].setSample(0, i, float(0.5 * std::sin(2.0 * reference::pi * 300 * i / N)));
        frames[1].setSample(0, i, float(0.5 * std::sin(2.0 * reference::pi * 900 * i / N)));
    }

    AnalyzerCapture analyzer;
    analyzer.prepare(spec(48000));
    analyzer.push(frames[0]);
    const auto toneA = latest(analyzer);
    analyzer.push(frames[1]);
    const auto toneB = latest(analyzer);
    // Equal spectra would hide a mixture. This fatal check stands before the thread starts,
    // because returning with an unjoined std::thread terminates the program.
    ASSERT_NE(toneA, toneB);

    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int frame = 0; frame < 3000; ++frame)
            analyzer.push(frames[size_t(frame % 2)]);
        done = true;
    });

    long copies = 0, torn = 0;
    std::vector<float> copy(AnalyzerCapture::numBins);
    int frame = 0;
    while (!done)
    {
        if (analyzer.readSpectrum(copy.data(), frame))
        {
            ++copies;
            // Tone A was frame 1 and tone B frame 2, and the writer resumes with A as frame 3, so
            // odd means A. This relies on frameNumberModulus being even, or the parity would flip
            // at the wrap.
            if (copy != (frame % 2 == 1 ? toneA : toneB))
                ++torn;
        }
    }
    writer.join();
    // A read may fail during the race and is not counted, so this rules out a pass without any
    // comparison.
    EXPECT_GT(copies, 0);
    EXPECT_EQ(torn, 0);
}

TEST(AnalyzerCapture, PushAllocatesNothing)
{
    AnalyzerCapture analyzer;
    analyzer.prepare(spec(48000));
    juce::AudioBuffer<float> buffer(2, 700);
    buffer.clear();
    const long allocations = AllocationCounter::count([&] {
        for (int block = 0; block < 50; ++block)
            analyzer.push(buffer);
    });
    // 50 x 700 = 35000 samples hold eight frames of 4096, so the count covers the transform as
    // well as the buffering.
    EXPECT_GT(analyzer.framesComputed(), 5);
    EXPECT_EQ(allocations, 0);
}
