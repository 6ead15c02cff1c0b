/*
 * Feeds SpectralProcessor synthetic tones and noise, then checks the peaks it tracks, the cut
 * filters it aims at them and the cut curve it publishes. A test builds a processor with
 * prepared(), pushes blocks from a Source through analyse(), and reads the results back;
 * applyCuts() is called only where filtered audio, filter targets or allocations are checked.
 * Analysis works on windows of 2048 samples, so results depend on how many samples went in and
 * where the last window ended, which is why block sizes and counts are chosen with care.
 */
#include "AllocationCounter.h"
#include "DspReference.h"
#include "dsp/SpectralProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double fs = 48000.0;
// 48000 / 2048 = 23.4375 has an exact binary form, so a small whole number of bins times this is
// exact too, and tests can compare tone frequencies with ==.
constexpr double binHz = fs / 2048.0;

struct Tone
{
    double frequency;
    double amplitude;
};

// A signal source that keeps its phase across blocks: tones plus optional white noise.
class Source
{
public:
    // The running index never restarts, so a tone continues smoothly from one call to the next,
    // and a tone list changed between calls switches exactly at a block boundary. Both channels
    // get the same samples, so their mean is the signal itself.
    juce::AudioBuffer<float> next(int n, const std::vector<Tone>& tones, float noiseAmplitude = 0.0f)
    {
        juce::AudioBuffer<float> buffer(2, n);
        for (int i = 0; i < n; ++i, ++index)
        {
            // The generator is advanced only when noise is asked for, with a fixed seed, so each
            // run sees the same samples.
            double s = noiseAmplitude > 0 ? noise(rng) * noiseAmplitude : 0.0;
            for (const auto& t : tones)
                s += t.amplitude * std::sin(2.0 * reference::pi * t.frequency * double(index) / fs);
            buffer.setSample(0, i, float(s));
            buffer.setSample(1, i, float(s));
        }
        return buffer;
    }

private:
    long index = 0;
    std::mt19937 rng { 17 };
    std::normal_distribution<float> noise { 0.0f, 1.0f };
};

// With these defaults a peak's cut is its depth over the required level divided by 2, and at most
// 18 dB. Tests change single fields from here.
SpectralParameters spectralParameters(float frequency, float density)
{
    SpectralParameters p;
    p.frequency = frequency;
    p.density = density;
    p.blend = 0.5f;
    p.thresholdDb = -6.0f;
    p.ratio = 2.0f;
    p.rangeDb = 18.0f;
    p.enabled = true;
    return p;
}

std::unique_ptr<SpectralProcessor> prepared(const SpectralParameters& p)
{
    auto processor = std::make_unique<SpectralProcessor>();
    processor->prepare({ fs, 512, 2 });
    processor->setParameters(p);
    return processor;
}

// Only analyses: the generated blocks are dropped and no cut is applied, so the source's tones
// reach the processor unaltered. The total is blocks * blockSize; the default 8 * 512 gives 4096
// samples, two whole windows.
void run(SpectralProcessor& processor, Source& source, int blocks, const std::vector<Tone>& tones,
         float noise = 0.0f, int blockSize = 512)
{
    for (int b = 0; b < blocks; ++b)
        processor.analyse(source.next(blockSize, tones, noise));
}

// Level in dB of a windowed tone's bin, computed directly: the symmetric Hann window over the
// last 2048 samples, one DFT bin in double.
double binLevelDb(const std::vector<float>& latest, int bin)
{
    std::complex<double> sum = 0;
    for (int k = 0; k < 2048; ++k)
    {
        // The window divides by 2047, so it is zero at both ends, while the transform below
        // divides by 2048; mixing them up would shift the level against the 0.01 dB tolerance.
        const double w = (1.0 - std::cos(2.0 * reference::pi * k / 2047.0)) / 2.0;
        sum += double(latest[size_t(k)]) * w * std::polar(1.0, -2.0 * reference::pi * bin * k / 2048.0);
    }
    // A tone of amplitude 0.5 on a bin sums to about 0.5 / 2 * 1023.5 = 256, which over 2048 is
    // 0.125, or about -18.07 dB.
    return 20.0 * std::log10(std::abs(sum) / 2048.0);
}
} // namespace

TEST(SpectralProcessor, NothingHappensBefore2048Samples)
{
    auto processor = prepared(spectralParameters(1000, 0.5f));
    Source source;
    run(*processor, source, 3, { { 43 * binHz, 0.5 } }, 0.0f, 600); // 1800 samples
    EXPECT_TRUE(processor->trackedPeaks().empty());
    for (float v : processor->cutCurve())
        ASSERT_EQ(v, 0.0f);

    // With no peak tracked, applyCuts must pass audio through bit for bit, so a single non-zero
    // sample among zeros is compared exactly.
    juce::AudioBuffer<float> audio(2, 64);
    audio.clear(); // a new buffer's samples are undefined
    audio.setSample(0, 5, 0.7f);
    juce::AudioBuffer<float> untouched(audio);
    juce::dsp::AudioBlock<float> block(audio);
    processor->applyCuts(juce::dsp::ProcessContextReplacing<float>(block));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(audio.getSample(0, i), untouched.getSample(0, i));

    run(*processor, source, 1, { { 43 * binHz, 0.5 } }, 0.0f, 300); // now past 2048
    EXPECT_EQ(processor->trackedPeaks().size(), 1u);
}

TEST(SpectralProcessor, ATonAboveTheNoiseIsTrackedAndCut)
{
    const int bin = 43;
    auto processor = prepared(spectralParameters(1000, 0.5f));
    Source source;
    run(*processor, source, 8, { { bin * binHz, 0.5 } }, 0.05f);

    ASSERT_EQ(processor->trackedPeaks().size(), 1u);
    const auto& peak = processor->trackedPeaks()[0];
    EXPECT_FLOAT_EQ(peak.frequency, float(bin * binHz));

    // The floor sits far below the tone, so the required level is threshold - 30 dB.
    std::vector<float> latest(2048);
    processor->copyRecentInput(latest.data());
    const double depth = binLevelDb(latest, bin) - (-6.0 - 30.0);
    EXPECT_NEAR(peak.depthDb, depth, 0.01);
    // Without the noise, the tone's -18.07 dB lies about 17.9 dB above the required -36 dB; ratio
    // 2 halves that to a cut near -9 dB, well inside the 18 dB range.
    const double cut = -std::min(18.0, depth / 2.0);

    // This block is never analysed, so the peak and depth read above still hold when applyCuts
    // sets the filter's targets.
    juce::AudioBuffer<float> audio = source.next(256, { { bin * binHz, 0.5 } });
    juce::dsp::AudioBlock<float> block(audio);
    processor->applyCuts(juce::dsp::ProcessContextReplacing<float>(block));
    EXPECT_NEAR(processor->cutFilter(0).targetGainDb(), cut, 0.01);
    EXPECT_FLOAT_EQ(processor->cutFilter(0).targetFrequency(), peak.frequency);

    // The curve dips by the cut at the peak's bin and is published with the peak.
    std::vector<float> curve(SpectralProcessor::curveBins);
    bool hasPeaks = false;
    ASSERT_TRUE(processor->readCutCurve(curve.data(), hasPeaks));
    EXPECT_TRUE(hasPeaks);
    EXPECT_NEAR(curve[size_t(bin)], cut, 0.01);
    EXPECT_EQ(std::min_element(curve.begin(), curve.end()) - curve.begin(), bin);
    // Cuts are negative, so greater means shallower: one octave up, less than a quarter of the cut
    // may remain.
    EXPECT_GT(curve[size_t(bin * 2)], cut / 4);
}

TEST(SpectralProcessor, DensitySetsRegionPeakCountToleranceAndQ)
{
    struct Case
    {
        float density;
        size_t maxPeaks;
        float qTarget;
    };
    for (const auto& c : { Case { 0.0f, 2, 5.0f }, Case { 1.0f, 5, 12.0f } })
    {
        SCOPED_TRACE(c.density);
        // Seven tones close around 10 kHz, all within +-0.1 octave, on bins spaced 4 apart.
        std::vector<Tone> tones;
        // Bins 415 to 439 lie within about 0.04 octave of the centre. Seven tones exceed both
        // limits, so the count checked is the cap itself, and rising amplitudes from 0.10 to 0.16
        // keep them from tying.
        for (int k = -3; k <= 3; ++k)
            tones.push_back({ (427 + 4 * k) * binHz, 0.1 + 0.01 * (k + 3) });
        auto processor = prepared(spectralParameters(float(427 * binHz), c.density));
        Source source;
        // 200 blocks are about 2.1 seconds, far more than the eight used elsewhere, because each
        // peak's Q must be within 0.01 of its target by the end.
        run(*processor, source, 200, tones);
        EXPECT_EQ(processor->trackedPeaks().size(), c.maxPeaks);
        for (size_t i = 0; i < processor->trackedPeaks().size(); ++i)
            EXPECT_NEAR(processor->peakQs()[i], c.qTarget, 0.01);
    }

    // Density 1 searches only +-0.1 octave: a tone 0.2 octave away is not seen; density 0 sees it.
    for (const auto& [density, seen] : { std::pair { 1.0f, false }, std::pair { 0.0f, true } })
    {
        auto processor = prepared(spectralParameters(5000, density));
        Source source;
        run(*processor, source, 8, { { 5000.0 * std::exp2(0.2), 0.3 } });
        EXPECT_EQ(!processor->trackedPeaks().empty(), seen) << "density " << density;
    }
}

TEST(SpectralProcessor, MatchingToleranceKeepsOrRenewsIdentity)
{
    // At density 0 a peak moving less than a third of an octave keeps its identity. Whole-window
    // frames, so that no frame holds both positions.
    for (const auto& [move, sameId] : { std::pair { 0.25, true }, std::pair { 0.45, false } })
    {
        auto processor = prepared(spectralParameters(2000, 0.0f));
        Source source;
        const double from = 85 * binHz;
        run(*processor, source, 3, { { from, 0.5 } }, 0.0f, 2048);
        ASSERT_EQ(processor->trackedPeaks().size(), 1u);
        const int id = processor->trackedPeaks()[0].id;
        // Rounding to a bin keeps the moves clear of the one-third octave limit: from bin 85 they
        // land on bins 101 and 116, which is 0.249 and 0.449 octave away.
        const double to = std::round(from * std::exp2(move) / binHz) * binHz;
        run(*processor, source, 1, { { to, 0.5 } }, 0.0f, 2048);
        // Looked up by frequency, not by slot: a peak that finds no match stays in the list for a
        // while, so the old one can still stand beside the new one.
        const auto moved = std::find_if(processor->trackedPeaks().begin(), processor->trackedPeaks().end(),
                                        [to](const TrackedPeak& p) { return p.frequency == float(to); });
        ASSERT_NE(moved, processor->trackedPeaks().end());
        EXPECT_EQ(moved->id == id, sameId) << "move " << move;
    }
}

TEST(SpectralProcessor, AVanishedPeakIsCutForHalfItsMaxAgeThenFreed)
{
    auto processor = prepared(spectralParameters(3000, 0.0f));
    Source source;
    const Tone low { 100 * binHz, 0.5 }, high { 160 * binHz, 0.4 };
    run(*processor, source, 8, { low, high }); // two frames, the second ending with the tone
    ASSERT_EQ(processor->trackedPeaks().size(), 2u);
    const int highId = processor->trackedPeaks()[1].id;
    const float lowFrequency = processor->trackedPeaks()[0].frequency;

    // The low tone stops. Unmatched, its age grows by 2 per frame and it goes once past maxAge.
    // A frame every 2048 samples, so that no later frame still holds some of the tone.
    const int maxAge = int(fs / 2048.0);
    int framesKept = 0;
    // The bound of 40 frames ends the loop even if the peak were never freed. The size is tested
    // again after analyse so that the frame which frees the peak is not counted.
    for (int frame = 0; frame < 40 && processor->trackedPeaks().size() == 2; ++frame)
    {
        processor->analyse(source.next(2048, { high }));
        if (processor->trackedPeaks().size() == 2)
        {
            ++framesKept;
            EXPECT_EQ(processor->trackedPeaks()[0].frequency, lowFrequency) << "cut at its last frequency";
        }
    }
    // maxAge is 23, so ages 2, 4 and on to 22 are kept for 11 frames, and the twelfth reaches 24
    // and frees the slot.
    EXPECT_EQ(framesKept, maxAge / 2);
    ASSERT_EQ(processor->trackedPeaks().size(), 1u);
    EXPECT_EQ(processor->trackedPeaks()[0].id, highId) << "the later slot moved down";
}

TEST(SpectralProcessor, NeighbourBoundsTheRegionAt45Percent)
{
    // Lower neighbour at half the frequency: the region starts at 0.5^0.45 = 0.732 of it.
    for (const auto& [ratio, seen] : { std::pair { 0.70, false }, std::pair { 0.76, true } })
    {
        auto p = spectralParameters(4000, 0.0f);
        p.lowerNeighbourHz = 2000;
        auto processor = prepared(p);
        Source source;
        // The region starts near 2928 Hz. After rounding to bins 119 and 130 the tones sit at
        // about 2789 and 3047 Hz, one on each side of that edge.
        run(*processor, source, 8, { { std::round(4000 * ratio / binHz) * binHz, 0.5 } });
        EXPECT_EQ(!processor->trackedPeaks().empty(), seen) << ratio;
    }
}

TEST(SpectralProcessor, RangeSignDoesNotMatterAndRatioDividesTheCut)
{
    auto cutFor = [](float range, float ratio)
    {
        auto p = spectralParameters(1000, 0.5f);
        p.rangeDb = range;
        p.ratio = ratio;
        auto processor = prepared(p);
        Source source;
        run(*processor, source, 8, { { 43 * binHz, 0.5 } });
        return processor->cutCurve()[43];
    };
    EXPECT_EQ(cutFor(18, 2), cutFor(-18, 2));
    // Halving holds only while the range does not limit either cut. At ratio 1 this tone needs
    // about 17.93 dB, just under the 18 dB range, so a slightly louder tone would break the
    // comparison.
    EXPECT_NEAR(cutFor(18, 2), cutFor(18, 1) / 2, 1e-4);
    EXPECT_FLOAT_EQ(cutFor(-6, 1), -6.0f) << "limited by the range's size";
}

TEST(SpectralProcessor, SwitchingOffClearsPeaksAndCurve)
{
    auto p = spectralParameters(1000, 0.5f);
    auto processor = prepared(p);
    Source source;
    run(*processor, source, 8, { { 43 * binHz, 0.5 } });
    ASSERT_FALSE(processor->trackedPeaks().empty());

    p.enabled = false;
    processor->setParameters(p);
    // One more analyse call follows the change before anything is checked, and its 512 samples are
    // enough: clearing does not wait for another full window.
    run(*processor, source, 1, { { 43 * binHz, 0.5 } });
    EXPECT_TRUE(processor->trackedPeaks().empty());
    std::vector<float> curve(SpectralProcessor::curveBins);
    // Starts true so that the check below passes only if readCutCurve writes false into it.
    bool hasPeaks = true;
    processor->readCutCurve(curve.data(), hasPeaks);
    EXPECT_FALSE(hasPeaks);
    for (float v : curve)
        ASSERT_EQ(v, 0.0f);
}

TEST(SpectralProcessor, RingGivesTheSameFramesAsASlidingBuffer)
{
    auto processor = prepared(spectralParameters(1000, 0.5f));
    std::vector<float> sliding(2048, 0.0f);
    int count = 0;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<float> unrolled(2048);

    for (int block = 0; block < 60; ++block)
    {
        // Sizes run from 0 to 699, so empty blocks and blocks that end at odd places in the ring
        // are covered too.
        const int n = int(rng() % 700);
        juce::AudioBuffer<float> buffer(2, n);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, noise(rng));
            buffer.setSample(1, i, noise(rng));
            // The two channels carry different noise, so this also fixes the analysed signal as
            // their mean. The result is compared exactly, so the arithmetic must match to the last
            // bit.
            const float s = 0.5f * (buffer.getSample(0, i) + buffer.getSample(1, i));
            if (count < 2048)
                sliding[size_t(count++)] = s;
            else
            {
                std::copy(sliding.begin() + 1, sliding.end(), sliding.begin());
                sliding[2047] = s;
            }
        }
        processor->analyse(buffer);
        processor->copyRecentInput(unrolled.data());
        if (count == 2048)
            ASSERT_EQ(unrolled, sliding) << "block " << block;
    }
}

TEST(SpectralProcessor, AnalysisAndCutsAllocateNothing)
{
    auto processor = prepared(spectralParameters(1000, 1.0f));
    Source source;
    // The blocks are made beforehand because creating a buffer allocates, which would otherwise be
    // counted.
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int b = 0; b < 30; ++b)
        blocks.push_back(source.next(512, { { 1000, 0.3 }, { 1100, 0.2 }, { 950, 0.2 } }, 0.01f));
    processor->analyse(blocks.back()); // a band on its own makes its frames at the first call
    const long allocations = AllocationCounter::count([&] {
        for (auto& buffer : blocks)
        {
            processor->analyse(buffer);
            juce::dsp::AudioBlock<float> block(buffer);
            processor->applyCuts(juce::dsp::ProcessContextReplacing<float>(block));
        }
    });
    // Without a tracked peak the cuts would have had nothing to do, and a count of zero would
    // prove little.
    EXPECT_FALSE(processor->trackedPeaks().empty());
    EXPECT_EQ(allocations, 0);
}
