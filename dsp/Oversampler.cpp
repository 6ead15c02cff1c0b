#include "dsp/Oversampler.h"
#include "dsp/ProcessorFeatures.h"

#include <cmath>

void Oversampler::HalfBand::design(float transitionWidth, float stopbandDb)
{
    const auto fir = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod(transitionWidth, stopbandDb);
    const int length = int(fir->getFilterOrder()) + 1;
    const float* c = fir->getRawCoefficients();
    halfOrder = (length - 1) / 2;
    taps.clear();
    for (int k = 0; 2 * k < halfOrder; ++k)
        taps.push_back(c[2 * k]);
    centre = c[halfOrder];
}

Oversampler::Oversampler(int numStages)
{
    // The stage settings of JUCE's maximum-quality FIR oversampler: narrower transitions and
    // deeper stop bands in the first stage, where the band edge is closest.
    stages.resize(size_t(numStages));
    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[size_t(n)];
        const float first = n == 0 ? 0.5f : 1.0f;
        stage.up.design(0.10f * first, -90.0f + 10.0f * float(n));
        stage.down.design(0.12f * first, -75.0f + 10.0f * float(n));
    }

    // Each stage delays by half its two filters' orders at its own rate; the total is made a
    // whole number of host samples with a fractional all-pass delay, as JUCE does.
    float uncompensated = 0.0f;
    for (int n = 0; n < numStages; ++n)
    {
        const auto& stage = stages[size_t(n)];
        const float stageLatency = float(2 * stage.up.halfOrder + 2 * stage.down.halfOrder) * 0.5f;
        uncompensated += stageLatency / float(2 << n);
    }
    fractionalDelaySamples = 1.0f - (uncompensated - std::floor(uncompensated));
    if (fractionalDelaySamples == 1.0f)
        fractionalDelaySamples = 0.0f;
    else if (fractionalDelaySamples < 0.618f)
        fractionalDelaySamples += 1.0f;
    latency = int(std::lround(uncompensated + fractionalDelaySamples));
}

int Oversampler::latencyOf(int numStages)
{
    static const std::array<int, 3> latencies { Oversampler(1).latencySamples(), Oversampler(2).latencySamples(),
                                                Oversampler(3).latencySamples() };
    return numStages >= 1 && numStages <= 3 ? latencies[size_t(numStages - 1)] : 0;
}

void Oversampler::prepare(const juce::dsp::ProcessSpec& spec)
{
    const int maximumBlockSize = int(spec.maximumBlockSize);
    int input = std::max(1, maximumBlockSize);
    for (auto& stage : stages)
    {
        stage.maxInput = input;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            stage.upLine[size_t(ch)].assign(size_t(stage.up.halfOrder + input), 0.0f);
            stage.downEven[size_t(ch)].assign(size_t(stage.down.halfOrder + input), 0.0f);
            stage.downOdd[size_t(ch)].assign(size_t((stage.down.halfOrder + 1) / 2 + input), 0.0f);
        }
        stage.output.setSize(numChannels, 2 * input, false, true, false);
        input *= 2;
    }

    fractionalDelay.setDelay(fractionalDelaySamples);
    reset();
}

void Oversampler::reset()
{
    for (auto& stage : stages)
        for (int ch = 0; ch < numChannels; ++ch)
            for (auto* line : { &stage.upLine[size_t(ch)], &stage.downEven[size_t(ch)], &stage.downOdd[size_t(ch)] })
                std::fill(line->begin(), line->end(), 0.0f);
    fractionalDelay.reset();
}

namespace
{
// output[n] += sum_i taps[i] (line[n + i] + line[M + n - i]): one tap pair at a time over the
// whole run, a loop the compiler vectorises. It is compiled twice, for AVX2 where the processor
// has it (eight samples an instruction instead of four) and for any x86-64; each sample sees the
// same operations in the same order either way. (Chosen by a test at run time, not by the
// loader's function versions, which run before the sanitizers' runtimes are up.)
inline __attribute__((always_inline)) void addTapPairsLoop(const float* taps, int numTaps, int halfOrder, const float* line,
                                                             float* output, int count) noexcept
{
    for (int i = 0; i < numTaps; ++i)
    {
        const float t = taps[i];
        const float* a = line + i;
        const float* b = line + halfOrder - i;
        for (int n = 0; n < count; ++n)
            output[n] += t * (a[n] + b[n]);
    }
}

__attribute__((target("avx2"))) void addTapPairsAvx2(const float* taps, int numTaps, int halfOrder, const float* line,
                                                     float* output, int count) noexcept
{
    addTapPairsLoop(taps, numTaps, halfOrder, line, output, count);
}

void addTapPairs(const float* taps, int numTaps, int halfOrder, const float* line, float* output, int count) noexcept
{
    if (ProcessorFeatures::avx2())
        addTapPairsAvx2(taps, numTaps, halfOrder, line, output, count);
    else
        addTapPairsLoop(taps, numTaps, halfOrder, line, output, count);
}
} // namespace

void Oversampler::addSymmetricTaps(const HalfBand& filter, const float* line, float* output, int count) noexcept
{
    addTapPairs(filter.taps.data(), int(filter.taps.size()), filter.halfOrder, line, output, count);
}

void Oversampler::upsample(const HalfBand& filter, std::vector<float>& line, const float* input, float* output,
                           int numInput) noexcept
{
    // line = [M samples of history | the new inputs, doubled]; for input n:
    //   even output = sum_i taps[i] (line[n + i] + line[M + n - i]),  odd output = centre line[n + (M + 1) / 2]
    const int M = filter.halfOrder;
    float* x = line.data();
    for (int n = 0; n < numInput; ++n)
        x[M + n] = 2.0f * input[n];

    float* even = output; // computed in place at the front, then spread out below
    std::fill(even, even + numInput, 0.0f);
    addSymmetricTaps(filter, x, even, numInput);

    const float* middle = x + (M + 1) / 2;
    for (int n = numInput - 1; n >= 0; --n)
    {
        output[2 * n] = even[n];
        output[2 * n + 1] = filter.centre * middle[n];
    }

    std::copy(x + numInput, x + numInput + M, x);
}

void Oversampler::downsample(const HalfBand& filter, std::vector<float>& evenLine, std::vector<float>& oddLine,
                             const float* input, float* output, int numOutput) noexcept
{
    // even line = [M | even inputs], odd line = [D | odd inputs] with D = (M + 1) / 2; for output n:
    //   sum_i taps[i] (even[n + i] + even[M + n - i]) + centre odd[n]
    const int M = filter.halfOrder, D = (M + 1) / 2;
    float* e = evenLine.data();
    float* o = oddLine.data();
    for (int n = 0; n < numOutput; ++n)
    {
        e[M + n] = input[2 * n];
        o[D + n] = input[2 * n + 1];
    }

    for (int n = 0; n < numOutput; ++n)
        output[n] = filter.centre * o[n];
    addSymmetricTaps(filter, e, output, numOutput);

    std::copy(e + numOutput, e + numOutput + M, e);
    std::copy(o + numOutput, o + numOutput + D, o);
}

juce::dsp::AudioBlock<float> Oversampler::processUp(const juce::dsp::AudioBlock<const float>& input) noexcept
{
    int n = std::min(int(input.getNumSamples()), stages.front().maxInput);
    const float* source[numChannels] = { input.getChannelPointer(0),
                                         input.getChannelPointer(input.getNumChannels() > 1 ? 1 : 0) };
    for (auto& stage : stages)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            upsample(stage.up, stage.upLine[size_t(ch)], source[ch], stage.output.getWritePointer(ch), n);
            source[ch] = stage.output.getReadPointer(ch);
        }
        n *= 2;
    }
    return juce::dsp::AudioBlock<float>(stages.back().output).getSubBlock(0, size_t(n));
}

void Oversampler::processDown(juce::dsp::AudioBlock<float>& output) noexcept
{
    const int hostSamples = std::min(int(output.getNumSamples()), stages.front().maxInput);
    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const int numOutput = hostSamples << s;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* destination = s == 0 ? output.getChannelPointer(size_t(ch))
                                        : stages[s - 1].output.getWritePointer(ch);
            downsample(stage.down, stage.downEven[size_t(ch)], stage.downOdd[size_t(ch)],
                       stage.output.getReadPointer(ch), destination, numOutput);
        }
    }

    if (fractionalDelaySamples > 0.0f)
        for (int ch = 0; ch < numChannels; ++ch)
            fractionalDelay.process(output.getChannelPointer(size_t(ch)), hostSamples, ch);
}

void Oversampler::FractionalDelay::setDelay(float samples) noexcept
{
    // A fraction under 0.618 takes a whole sample more, as JUCE's line does: the all-pass stays
    // well away from its unstable edge.
    whole = int(std::floor(samples));
    float fraction = samples - float(whole);
    if (fraction < 0.618f && whole >= 1)
    {
        fraction += 1.0f;
        --whole;
    }
    alpha = (1.0f - fraction) / (1.0f + fraction);
}

void Oversampler::FractionalDelay::reset() noexcept
{
    inputs = {};
    output = {};
}

void Oversampler::FractionalDelay::process(float* samples, int count, int channel) noexcept
{
    // y[n] = x[n - whole - 1] + alpha (x[n - whole] - y[n - 1])
    auto& past = inputs[size_t(channel)];
    float y = output[size_t(channel)];
    for (int n = 0; n < count; ++n)
    {
        const float x = samples[n];
        const float newer = whole == 0 ? x : past[0], older = whole == 0 ? past[0] : past[1];
        y = older + alpha * (newer - y);
        past = { x, past[0] };
        samples[n] = y;
    }
    output[size_t(channel)] = y;
}
