#include "BenchSignals.h"
#include "RatioReporter.h"
#include "dsp/BandCascade.h"
#include "dsp/BandFilter.h"
#include "dsp/Oversampler.h"
#include "dsp/SectionCascade.h"
#include "dsp/LinearPhaseEngine.h"
#include "dsp/LongFirDesigner.h"
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int channels = 2;

juce::AudioBuffer<float> noiseBuffer(int samples = blockSize)
{
    return whiteNoise(channels, samples, 0.3f, 3);
}

void countItems(benchmark::State& state, int samples = blockSize)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * samples * channels);
}

// The baseline: eight fixed biquads in series per channel, nothing else.
void BareCascadeOf8Biquads(benchmark::State& state)
{
    auto buffer = noiseBuffer();
    float c[8][5];
    for (int b = 0; b < 8; ++b)
    {
        const auto d = BandFilter::design(BandFilter::bell, 100.0 * (b + 1), 3, 1, rate);
        const float values[5] = { float(d.b0), float(d.b1), float(d.b2), float(d.a1), float(d.a2) };
        std::copy(values, values + 5, c[b]);
    }
    float z[channels][8][2] = {};
    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int b = 0; b < 8; ++b)
            {
                float* x = buffer.getWritePointer(ch);
                float s1 = z[ch][b][0], s2 = z[ch][b][1];
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = c[b][0] * x[i] + s1;
                    s1 = c[b][1] * x[i] - c[b][3] * y + s2;
                    s2 = c[b][2] * x[i] - c[b][4] * y;
                    x[i] = y;
                }
                z[ch][b][0] = s1;
                z[ch][b][1] = s2;
            }
        benchmark::ClobberMemory();
    }
    countItems(state);
}

// The band kernel alone: settled sections (2: the HP and LP; 8: the bands; 10: both) on both
// channels, through each path the processor offers.
void CascadeKernel(benchmark::State& state)
{
    const auto path = SectionCascade::Path(state.range(0));
    const int count = int(state.range(1));
    if (!SectionCascade::supports(path))
    {
        state.SkipWithError("not supported on this processor");
        return;
    }
    auto buffer = noiseBuffer();
    SvfCoefficients c[SectionCascade::maxSections];
    std::array<float, 2> states[SectionCascade::maxSections][2] = {};
    SectionCascade::Section sections[SectionCascade::maxSections];
    for (int b = 0; b < count; ++b)
    {
        c[b] = BandFilter::designSection(BandFilter::bell, 100.0 * (b + 1), 3, 1, rate);
        sections[b] = { &c[b], &states[b][0], &states[b][1] };
    }
    for (auto _ : state)
    {
        SectionCascade::process(sections, count, buffer.getWritePointer(0), buffer.getWritePointer(1), blockSize, path);
        benchmark::ClobberMemory();
    }
    countItems(state);
}

using Setup = std::function<void(EngineSettings&)>;

// The settings a new instance starts with: four bands, HP at 20 Hz and LP at 20 kHz.
EngineSettings defaults()
{
    EngineSettings s;
    s.offline = true; // a long linear-phase design is made in the warm-up, not raced
    return s;
}

void eightBands(EngineSettings& s)
{
    s.activeBands = 8;
    for (int b = 0; b < 8; ++b)
        s.bands[size_t(b)].gainDb = b % 2 == 0 ? 3.0f : -3.0f;
}

void runEngine(benchmark::State& state, const Setup& setup, float inputScale = 1.0f, int block = blockSize)
{
    Engine engine;
    auto settings = defaults();
    engine.setSettings(settings);
    engine.prepare({ rate, juce::uint32(block), 2 });
    setup(settings);
    engine.setSettings(settings);
    auto source = noiseBuffer(block);
    source.applyGain(inputScale);
    auto buffer = source;
    for (int warmup = 0; warmup < 50; ++warmup)
        engine.process(buffer, nullptr);
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        engine.process(buffer, nullptr);
    }
    countItems(state, block);
}

void Defaults(benchmark::State& state) { runEngine(state, [](auto&) {}); }
// Argument 0: the Analog band shape (a new instance's), 1: Digital.
BandShape shapeOf(const benchmark::State& state) { return state.range(0) == 0 ? BandShape::analog : BandShape::digital; }
void EightStaticBands(benchmark::State& state)
{
    const auto shape = shapeOf(state);
    runEngine(state, [shape](auto& s) { eightBands(s); s.bandShape = shape; });
}
// Denormal input (noise scaled to about 1e-39) must cost what normal input costs.
void EightStaticBandsDenormalInput(benchmark::State& state) { runEngine(state, eightBands, 3e-39f); }
void EightDynamicBandsDenormalInput(benchmark::State& state)
{
    runEngine(
        state,
        [](auto& s)
        {
            eightBands(s);
            for (auto& band : s.bands)
                band.dynamicOn = true;
        },
        3e-39f);
}
void EightDynamicBands(benchmark::State& state)
{
    const auto shape = shapeOf(state);
    runEngine(state, [shape](auto& s) {
        eightBands(s);
        s.bandShape = shape;
        for (auto& band : s.bands)
        {
            band.dynamicOn = true;
            band.thresholdDb = -30;
        }
    });
}
// An engine playing live (a host's, not a render) with eight bands in the shape given; its settings.
EngineSettings livePlaying(Engine& engine, BandShape shape, double liveRate, int block)
{
    auto settings = defaults();
    settings.offline = false;
    eightBands(settings);
    settings.bandShape = shape;
    engine.setSettings(settings);
    engine.prepare({ liveRate, juce::uint32(block), 2 });
    return settings;
}

// Every band's frequency, Q and gain and both HP/LP corners automated at every block, so every
// filter glides all the time and designs at every glide step. Arguments: the shape, and the case
// (0: 192 kHz with 32-sample blocks, 1: 48 kHz with 64). Besides the mean, the slowest blocks as
// a fraction of the block's duration: the slowest in a thousand (a timer interrupt or a page the
// system takes back can land in any single block, whatever the code), and the slowest of all.
void AutomatedEveryBlock(benchmark::State& state)
{
    const auto shape = shapeOf(state);
    const double automatedRate = state.range(1) == 0 ? 192000.0 : 48000.0;
    const int block = state.range(1) == 0 ? 32 : 64;
    Engine engine;
    auto settings = livePlaying(engine, shape, automatedRate, block);
    auto source = noiseBuffer(block), buffer = source;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto automate = [&]
    {
        for (auto& band : settings.bands)
        {
            band.frequency = 20.0f * std::pow(1000.0f, unit(random));
            band.q = 0.1f + 9.9f * unit(random);
            band.gainDb = -18.0f + 36.0f * unit(random);
        }
        settings.highPass.frequency = 20.0f + 1980.0f * unit(random);
        settings.lowPass.frequency = 200.0f + 19800.0f * unit(random);
        engine.setSettings(settings);
    };
    for (int warmup = 0; warmup < 200; ++warmup)
    {
        automate();
        buffer.makeCopyOf(source, true);
        engine.process(buffer, nullptr);
    }
    std::vector<double> seconds;
    seconds.reserve(size_t(1) << 22);
    for (auto _ : state)
    {
        automate();
        buffer.makeCopyOf(source, true);
        const auto start = std::chrono::steady_clock::now();
        engine.process(buffer, nullptr);
        if (seconds.size() < seconds.capacity())
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double budget = block / automatedRate;
    state.counters["p999_of_budget"] = seconds[seconds.size() * 999 / 1000] / budget;
    state.counters["worst_of_budget"] = seconds.back() / budget;
    countItems(state, block);
}
// The moment automation stops: every band and both HP/LP corners, moved at every block, come to
// rest together, and each that reaches towards Nyquist makes its resting fit in the same few
// blocks. Each iteration is 40 blocks of automation and the 40 after it; the counter is the slowest
// of those after, as a fraction of the block's duration (items: the blocks after). Arguments: the
// shape, and the case (0: 44.1 kHz with 32-sample blocks, where most of the audible band is near
// Nyquist; 1: 48 kHz with 64; 2: 96 kHz with 32).
void AutomationStops(benchmark::State& state)
{
    const auto shape = shapeOf(state);
    const int which = int(state.range(1));
    const double automatedRate = which == 0 ? 44100.0 : which == 1 ? 48000.0 : 96000.0;
    const int block = which == 1 ? 64 : 32;
    Engine engine;
    auto settings = livePlaying(engine, shape, automatedRate, block);
    auto source = noiseBuffer(block), buffer = source;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    double slowest = 0.0;
    for (auto _ : state)
    {
        for (int b = 0; b < 40; ++b)
        {
            for (auto& band : settings.bands)
            {
                // The upper three octaves, where the resting fits are made.
                band.frequency = 2500.0f * std::pow(8.0f, unit(random));
                band.q = 0.1f + 9.9f * unit(random);
                band.gainDb = -18.0f + 36.0f * unit(random);
            }
            settings.lowPass.frequency = 2000.0f + 18000.0f * unit(random);
            engine.setSettings(settings);
            buffer.makeCopyOf(source, true);
            engine.process(buffer, nullptr);
        }
        for (int b = 0; b < 40; ++b)
        {
            buffer.makeCopyOf(source, true);
            const auto start = std::chrono::steady_clock::now();
            engine.process(buffer, nullptr);
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["slowest_after_of_budget"] = slowest / (block / automatedRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * 40);
}
// Eight spectral bands tracking peaks in noise, at the block size given, in either shape.
void EightSpectralBands(benchmark::State& state)
{
    const auto shape = state.range(1) == 0 ? BandShape::analog : BandShape::digital;
    runEngine(
        state,
        [shape](auto& s)
        {
            eightBands(s);
            s.bandShape = shape;
            for (auto& band : s.bands)
            {
                band.spectral = true;
                band.thresholdDb = -40;
            }
        },
        1.0f, int(state.range(0)));
}
void EightMidSideBands(benchmark::State& state)
{
    runEngine(state, [](auto& s) {
        eightBands(s);
        for (int b = 0; b < 8; ++b)
            s.bands[size_t(b)].routing = EngineSettings::Routing(1 + b % 2);
    });
}
void EightStaticBandsOversampled(benchmark::State& state)
{
    const int mode = int(state.range(0));
    runEngine(state, [mode](auto& s) {
        eightBands(s);
        s.oversampling = mode;
    });
}
// The floors of the oversampled rows, per host sample: the oversampler's round trip with nothing
// between, and eight static bands at the oversampled rate with no oversampler (at 96, 192 and
// 384 kHz, as many samples as the factor asks for).
void OversamplerRoundTrip(benchmark::State& state)
{
    Oversampler oversampler(int(state.range(0)));
    oversampler.prepare({ rate, juce::uint32(blockSize), juce::uint32(channels) });
    auto buffer = noiseBuffer();
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        oversampler.processUp(block);
        oversampler.processDown(block);
        benchmark::ClobberMemory();
    }
    countItems(state);
}
void EightStaticBandsAtTheOversampledRate(benchmark::State& state)
{
    const int factor = 1 << state.range(0);
    std::array<BandFilter, 8> bands;
    BandFilter* cascade[8];
    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].setTargets(BandFilter::bell, 100.0f * float(b + 1), 3.0f, 1.0f);
        bands[b].prepare({ rate * factor, juce::uint32(blockSize * factor), juce::uint32(channels) });
        cascade[b] = &bands[b];
    }
    auto buffer = whiteNoise(channels, blockSize * factor, 0.3f, 3);
    for (auto _ : state)
    {
        BandCascade::process(cascade, 8, buffer.getWritePointer(0), buffer.getWritePointer(1), blockSize * factor);
        benchmark::ClobberMemory();
    }
    countItems(state);
}
void NaturalPhase(benchmark::State& state)
{
    runEngine(state, [](auto& s) {
        eightBands(s);
        s.mode = ProcessingMode::naturalPhase;
    });
}
// At the resolution given: 0 Low (512 taps, direct form), 1 Medium, 2 High, 3 Maximum.
void LinearPhase(benchmark::State& state)
{
    const int resolution = int(state.range(0));
    runEngine(state, [resolution](auto& s) {
        eightBands(s);
        s.mode = ProcessingMode::linearPhase;
        s.phaseResolution = resolution;
    });
}

// JUCE's own engine on a filter as long as the resolution's (noise taps: the cost does not depend
// on them), no normalising, trimming or resampling, for comparison with LinearPhase at that
// resolution.
void JuceConvolution(benchmark::State& state)
{
    const int length = LinearPhaseEngine::lengthFor(int(state.range(0)), rate);
    juce::dsp::Convolution convolution { juce::dsp::Convolution::Latency { 0 } };
    convolution.prepare({ rate, juce::uint32(blockSize), 2 });
    auto taps = noiseBuffer(length);
    taps.applyGain(0.01f);
    convolution.loadImpulseResponse(std::move(taps), rate, juce::dsp::Convolution::Stereo::yes,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    auto source = noiseBuffer(blockSize);
    auto buffer = source;
    // The new response is built on JUCE's loader thread and taken up by process().
    for (int warmup = 0; warmup < 200; ++warmup)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));
        juce::Thread::sleep(1);
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        juce::dsp::AudioBlock<float> block(buffer);
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    countItems(state);
}

// One design of the long filters for eight bands, mid and side alike, as the design thread makes it.
void LinearPhaseDesign(benchmark::State& state)
{
    const int resolution = int(state.range(0));
    const int partition = LinearPhaseEngine::partitionSizeFor(rate) / 2; // the convolver's blocks
    const int length = LinearPhaseEngine::lengthFor(resolution, rate);
    LongFirDesigner designer;
    designer.prepare(rate, partition, LinearPhaseEngine::lengthFor(LinearPhaseEngine::maximum, rate));
    PartitionedConvolver convolver;
    convolver.prepare(partition, length / partition - 2);
    PartitionedConvolver::Filter filter;
    convolver.prepareFilter(filter);
    LinearPhaseEngine::Lists lists;
    for (int b = 0; b < 8; ++b)
        lists[0].push_back({ true, 60.0f * float(1 << b), b % 2 == 0 ? 3.0f : -3.0f, 1.0f, b % 3 });
    lists[1] = lists[0];
    for (auto _ : state)
    {
        lists[0][0].gainDb = lists[0][0].gainDb == 3.0f ? 4.0f : 3.0f;
        lists[1][0].gainDb = lists[0][0].gainDb;
        designer.design(lists, length, resolution, filter);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
} // namespace

BENCHMARK(BareCascadeOf8Biquads);
BENCHMARK(CascadeKernel)
    ->ArgsProduct({ { int(SectionCascade::Path::scalar), int(SectionCascade::Path::sse2), int(SectionCascade::Path::avx2) },
                    { 2, 8, 10 } })
    ->ArgNames({ "path", "sections" });
BENCHMARK(Defaults);
BENCHMARK(EightStaticBands)->Arg(0)->Arg(1)->ArgName("shape");
BENCHMARK(EightDynamicBands)->Arg(0)->Arg(1)->ArgName("shape");
BENCHMARK(AutomatedEveryBlock)->Args({ 0, 0 })->Args({ 1, 0 })->Args({ 0, 1 })->Args({ 1, 1 })->ArgNames({ "shape", "case" });
BENCHMARK(AutomationStops)->ArgsProduct({ { 0, 1 }, { 0, 1, 2 } })->ArgNames({ "shape", "case" });
BENCHMARK(EightStaticBandsDenormalInput);
BENCHMARK(EightDynamicBandsDenormalInput);
BENCHMARK(EightSpectralBands)->ArgsProduct({ { 32, 256, 2048 }, { 0, 1 } })->ArgNames({ "block", "shape" });
BENCHMARK(EightMidSideBands);
BENCHMARK(EightStaticBandsOversampled)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(OversamplerRoundTrip)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(EightStaticBandsAtTheOversampledRate)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(NaturalPhase);
BENCHMARK(LinearPhase)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(JuceConvolution)->Arg(2)->Arg(3);
BENCHMARK(LinearPhaseDesign)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWithRatios(argc, argv, "BareCascadeOf8Biquads");
}
