/*
 * Times a single band filter, the design of its coefficients, a whole dynamic band and the
 * analyzer's input, on 512-sample stereo noise at 48 kHz. Apart from BandDesign, each benchmark
 * sets up its state before the timed loop, runs one block per iteration and ends in countItems, so
 * their item rates compare directly. BandDesign counts designs instead. main names BareBiquad as
 * the reference for the ratios.
 */
#include "BenchSignals.h"
#include "RatioReporter.h"
#include "dsp/AnalyzerCapture.h"
#include "dsp/BandFilter.h"
#include "dsp/DynamicBand.h"

#include <random>

namespace
{
constexpr int blockSize = 512;
constexpr int channels = 2;
constexpr double rate = 48000.0;

// Leaves the seed at its default, so calls with the same amplitude give the same block.
juce::AudioBuffer<float> noiseBuffer(float amplitude)
{
    return whiteNoise(channels, blockSize, amplitude);
}

void countItems(benchmark::State& state)
{
    // An item is one sample of one channel: 1000 iterations make 1,024,000. The cast comes first
    // so that the product is formed in 64 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * blockSize * channels);
}

// The baseline: one transposed-direct-form-II biquad with fixed coefficients.
void BareBiquad(benchmark::State& state)
{
    auto buffer = noiseBuffer(0.1f);
    const auto c = BandFilter::design(BandFilter::bell, 1000, 6, 1, rate);
    const float b0 = float(c.b0), b1 = float(c.b1), b2 = float(c.b2), a1 = float(c.a1), a2 = float(c.a2);
    // Declared outside the timed loop, so each channel's state carries on from block to block as
    // in a continuous stream.
    float z1[channels] = {}, z2[channels] = {};
    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = buffer.getWritePointer(ch);
            for (int i = 0; i < blockSize; ++i)
            {
                const float y = b0 * x[i] + z1[ch];
                // The order matters: z1 takes the old z2 before the next line replaces it, and
                // x[i] is overwritten last because both updates still read the input.
                z1[ch] = b1 * x[i] - a1 * y + z2[ch];
                z2[ch] = b2 * x[i] - a2 * y;
                x[i] = y;
            }
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    countItems(state);
}

BandFilter preparedFilter()
{
    BandFilter filter;
    // The same bell as BareBiquad's, 1 kHz, 6 dB and Q 1, so that the two can be compared.
    filter.setTargets(BandFilter::bell, 1000, 6, 1);
    filter.prepare({ rate, blockSize, channels });
    return filter;
}

void runFilter(BandFilter& filter, juce::AudioBuffer<float>& buffer)
{
    filter.process(buffer.getArrayOfWritePointers(), channels, blockSize);
}

// The same work through one call per sample, as the spectral cut filters are driven.
void BandFilterAtRestPerSampleCalls(benchmark::State& state)
{
    auto buffer = noiseBuffer(0.1f);
    auto filter = preparedFilter();
    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = buffer.getWritePointer(ch);
            for (int i = 0; i < blockSize; ++i)
            {
                // One tick per sample position, not per channel: 512 ticks for the block's 1024
                // samples.
                if (ch == 0)
                    filter.tick();
                x[i] = filter.processSample(x[i], ch);
            }
        }
        benchmark::ClobberMemory();
    }
    countItems(state);
}

void BandFilterAtRest(benchmark::State& state)
{
    auto buffer = noiseBuffer(0.1f);
    auto filter = preparedFilter();
    for (auto _ : state)
    {
        runFilter(filter, buffer);
        benchmark::ClobberMemory();
    }
    countItems(state);
}

void BandFilterGliding(benchmark::State& state)
{
    auto buffer = noiseBuffer(0.1f);
    auto filter = preparedFilter();
    bool up = false;
    for (auto _ : state)
    {
        // The target jumps four octaves at every block, first to 4000 Hz, then 250 Hz, so each
        // block starts with a new place to glide to.
        filter.setTargets(BandFilter::bell, (up = !up) ? 4000.0f : 250.0f, 6, 1);
        runFilter(filter, buffer);
        benchmark::ClobberMemory();
    }
    countItems(state);
}

// One design of a band section at random settings of every type: argument 0 the Analog shape at
// rest (the resting fit), 1 Digital, 2 the Analog section a glide step makes on its way (the
// matched section), 3 the resting fit where it fits the poles (settings whose curves reach towards
// Nyquist, at 44.1 kHz). Items are designs.
void BandDesign(benchmark::State& state)
{
    struct Setting
    {
        int type;
        float frequency, gainDb, q;
    };
    std::vector<Setting> settings(1024);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int kind = int(state.range(0));
    const double designRate = kind == 3 ? 44100.0 : rate;
    // Frequencies are spread evenly by octave: a draw of 0.5 gives about 632 Hz, or about 12.6 kHz
    // for kind 3. The braces evaluate left to right, so with the fixed seed the draws fall in the
    // same order on every run.
    for (auto& s : settings)
        s = { int(random() % 4), (kind == 3 ? 8000.0f * std::pow(2.5f, unit(random)) : 20.0f * std::pow(1000.0f, unit(random))),
              -18.0f + 36.0f * unit(random), (kind == 3 ? 2.0f + 8.0f * unit(random) : 0.1f + 9.9f * unit(random)) };
    const bool analog = kind != 1;
    const auto fit = kind == 2 ? AnalogMatchedDesign::Fit::moving : AnalogMatchedDesign::Fit::resting;
    size_t next = 0;
    for (auto _ : state)
    {
        // Cycles through the 1024 settings, made before timing starts, so the figure is a mean
        // over many designs and not the cost of one.
        const auto& s = settings[next++ % settings.size()];
        SvfCoefficients c;
        if (analog)
        {
            const auto p = AnalogMatchedDesign::bandSection(s.type, s.frequency, s.gainDb, s.q, designRate, fit);
            c = SvfCoefficients::fromPrototype(p.g, p.k, p.m0, p.m1, p.m2);
        }
        else
            c = BandFilter::designSection(s.type, BandFilter::prewarp(s.frequency, rate), s.gainDb, s.q);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void runBand(benchmark::State& state, BandParameters p, float amplitude)
{
    auto source = noiseBuffer(amplitude);
    auto buffer = source;
    DynamicBand band;
    band.setParameters(p);
    band.prepare({ rate, blockSize, channels });
    for (auto _ : state)
    {
        // Processing is in place, so the input is restored each time; otherwise the 3 dB boost
        // would be applied again to its own output at every pass.
        buffer.makeCopyOf(source, true);
        band.setParameters(p);
        juce::dsp::AudioBlock<float> block(buffer);
        benchmark::DoNotOptimize(band.process(juce::dsp::ProcessContextReplacing<float>(block)));
    }
    countItems(state);
}

BandParameters bandParameters(bool dynamicOn, float lookaheadMs)
{
    BandParameters p;
    p.frequency = 1000;
    p.gainDb = 3;
    p.q = 1;
    p.dynamicOn = dynamicOn;
    // Uniform noise of amplitude 0.3 has an RMS of about -15 dBFS, well above this threshold over
    // the full band.
    p.thresholdDb = -30;
    p.lookaheadMs = lookaheadMs;
    return p;
}

void DynamicBandStatic(benchmark::State& state) { runBand(state, bandParameters(false, 0), 0.3f); }
void DynamicBandDynamic(benchmark::State& state) { runBand(state, bandParameters(true, 0), 0.3f); }
// At 48 kHz, 5 ms of lookahead is 240 samples, less than half a block.
void DynamicBandDynamicLookahead(benchmark::State& state) { runBand(state, bandParameters(true, 5), 0.3f); }

void AnalyzerPush(benchmark::State& state)
{
    auto buffer = noiseBuffer(0.5f);
    AnalyzerCapture analyzer;
    analyzer.prepare({ rate, blockSize, channels });
    for (auto _ : state)
        analyzer.push(buffer);
    countItems(state);
}
} // namespace

// The copy of the source block is part of every DynamicBand figure; it is cheap next to the work.
BENCHMARK(BareBiquad);
BENCHMARK(BandFilterAtRest);
BENCHMARK(BandFilterAtRestPerSampleCalls);
BENCHMARK(BandFilterGliding);
BENCHMARK(BandDesign)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("kind");
BENCHMARK(DynamicBandStatic);
BENCHMARK(DynamicBandDynamic);
BENCHMARK(DynamicBandDynamicLookahead);
BENCHMARK(AnalyzerPush);

int main(int argc, char** argv)
{
    // The name must match the registered function's; the compiler does not check the string, so
    // rename both together.
    return runWithRatios(argc, argv, "BareBiquad");
}
