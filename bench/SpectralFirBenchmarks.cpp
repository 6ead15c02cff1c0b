/*
 * Times FIR filtering and spectral cutting on stereo noise blocks, and closes with a table giving
 * each cost as a ratio to a plain 512-tap convolution. Each benchmark builds and prepares its own
 * engine or processor outside the timed loop, so no state passes between them. The convolution
 * takes its taps from an engine given the same eight bands as the engine benchmark. Filtering and
 * spectral figures count one sample of one channel as an item, while the redesign and FFT figures
 * count whole calls, so their ratios compare different units.
 */
#include "BenchSignals.h"
#include "RatioReporter.h"
#include "dsp/FirEngine.h"
#include "dsp/SpectralProcessor.h"

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int channels = 2;

// Noise with a steady tone in it, so the spectral processor has a resonance to follow.
juce::AudioBuffer<float> noiseBuffer(int samples, float amplitude = 0.3f)
{
    auto buffer = whiteNoise(channels, samples, amplitude, 2);
    // The tone's 0.13 radians per sample is about 993 Hz at 48 kHz, close to the 1000 Hz set in
    // spectralParameters. Its phase restarts at zero in every buffer, and the amplitude argument
    // scales only the noise.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.addSample(ch, i, 0.3f * std::sin(0.13f * float(i)));
    return buffer;
}

std::vector<FirBandSpec> eightBands()
{
    std::vector<FirBandSpec> bands;
    // Frequencies double from 60 to 7680 Hz, gains alternate between 4 and -3, and the last field
    // cycles through 0, 1 and 2.
    for (int b = 0; b < 8; ++b)
        bands.push_back({ true, 60.0f * float(1 << b), b % 2 == 0 ? 4.0f : -3.0f, 1.0f, b % 3 });
    return bands;
}

// The baseline: the FIR as a plain 512-tap direct-form sum accumulated in double.
void PlainDirectForm512(benchmark::State& state)
{
    const int n = 256;
    auto buffer = noiseBuffer(n);
    FirEngine engine;
    engine.prepare({ rate, juce::uint32(n), juce::uint32(channels) });
    engine.setParameters(eightBands());
    std::vector<std::vector<float>> history(channels, std::vector<float>(511, 0.0f));
    std::vector<float> input(static_cast<size_t>(n));
    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = buffer.getWritePointer(ch);
            // The output overwrites x in place, yet later samples of the block still need the
            // unfiltered input.
            std::copy_n(x, n, input.begin());
            for (int i = 0; i < n; ++i)
            {
                double y = 0.0;
                for (int j = 0; j < 512; ++j)
                {
                    // A negative m reaches into earlier blocks: at i = 0, j = 1 reads
                    // history[510], the newest sample kept, and j = 511 reads history[0], the
                    // oldest.
                    const int m = i - j;
                    y += double(engine.taps[size_t(j)]) * (m >= 0 ? input[size_t(m)] : history[size_t(ch)][size_t(511 + m)]);
                }
                x[i] = float(y);
            }
            auto& h = history[size_t(ch)]; // n < 511: shift left by n and append the block
            std::copy(h.begin() + n, h.end(), h.begin());
            std::copy(input.begin(), input.end(), h.end() - n);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * channels);
}

void FirEngineProcess(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto buffer = noiseBuffer(n);
    FirEngine engine;
    engine.prepare({ rate, juce::uint32(n), juce::uint32(channels) });
    engine.setParameters(eightBands());
    for (auto _ : state)
    {
        engine.process(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * channels);
}

void FirRedesign(benchmark::State& state)
{
    FirEngine engine;
    engine.prepare({ rate, 512, juce::uint32(channels) });
    auto bands = eightBands();
    for (auto _ : state)
    {
        // The gain alternates between 5 and 4, so no call gets the same bands as the one before
        // it.
        bands[0].gainDb = bands[0].gainDb == 4.0f ? 5.0f : 4.0f;
        engine.setParameters(bands);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

SpectralParameters spectralParameters()
{
    SpectralParameters p;
    p.frequency = 1000;
    p.density = 1.0f;
    p.thresholdDb = -30;
    p.enabled = true;
    return p;
}

// One analysis per block: the cost per call, reported per input sample of one channel.
void SpectralAnalyse(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto buffer = noiseBuffer(n);
    SpectralProcessor spectral;
    spectral.prepare({ rate, 512, juce::uint32(channels) });
    spectral.setParameters(spectralParameters());
    // Eight blocks of 512 feed 4096 samples through the processor before timing starts.
    for (int i = 0; i < 8; ++i)
        spectral.analyse(noiseBuffer(512));
    for (auto _ : state)
        spectral.analyse(buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * n * channels);
    // Inverting the rate yields time per call: 1000 iterations in 0.02 s give 0.001 / 0.02 = 0.05,
    // inverted to 20 microseconds.
    state.counters["us_per_call"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SpectralApplyCuts(benchmark::State& state)
{
    const int n = 256;
    auto source = noiseBuffer(n);
    auto buffer = source;
    SpectralProcessor spectral;
    spectral.prepare({ rate, 512, juce::uint32(channels) });
    spectral.setParameters(spectralParameters());
    // Quieter noise leaves the 0.3 tone standing out further while peaks are gathered.
    for (int i = 0; i < 16; ++i)
        spectral.analyse(noiseBuffer(512, 0.05f));
    state.counters["peaks"] = double(spectral.trackedPeaks().size());
    for (auto _ : state)
    {
        // The cuts are applied in place, so each pass starts again from the source; the copy is
        // part of the measured time.
        buffer.makeCopyOf(source, true);
        juce::dsp::AudioBlock<float> block(buffer);
        spectral.applyCuts(juce::dsp::ProcessContextReplacing<float>(block));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * channels);
}
} // namespace

// JUCE's FFT as this build has it (its own fallback code on Linux): one real forward transform of
// the size the spectral bands (2048) and the analyzer (4096) use; items are transforms.
void JuceRealFft(benchmark::State& state)
{
    const int order = int(state.range(0));
    juce::dsp::FFT fft(order);
    // JUCE's real-only transform works in place and needs twice the FFT size: order 11 means 2048
    // points and 4096 floats, with the input in the first half.
    std::vector<float> data(size_t(2 << order));
    for (size_t i = 0; i < data.size() / 2; ++i)
        data[i] = float((i * 7919) % 1000) / 1000.0f;
    const auto input = data;
    for (auto _ : state)
    {
        std::copy(input.begin(), input.end(), data.begin());
        fft.performRealOnlyForwardTransform(data.data(), true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(PlainDirectForm512);
BENCHMARK(JuceRealFft)->Arg(11)->Arg(12);
BENCHMARK(FirEngineProcess)->Arg(1)->Arg(64)->Arg(256)->Arg(4096);
BENCHMARK(FirRedesign);
BENCHMARK(SpectralAnalyse)->Arg(32)->Arg(256)->Arg(2048);
BENCHMARK(SpectralApplyCuts);

int main(int argc, char** argv)
{
    // The reporter matches this as a name prefix; if a filter leaves the baseline out, the ratio
    // column shows "-".
    return runWithRatios(argc, argv, "PlainDirectForm512");
}
