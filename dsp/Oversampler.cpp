#include "dsp/Oversampler.h"
#include "dsp/ProcessorFeatures.h"

#include <cmath>
#include <cstring>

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
        stage.evenOutputs.assign(size_t(input), 0.0f);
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
// output[n] += sum_i taps[i] (line[n + i] + line[M + n - i]), tap pair after tap pair in order for
// every sample. The outputs are taken a stretch at a time, summed over every tap pair in registers
// and stored once, so a tap costs two loads per vector instead of three loads and a store. It is
// compiled twice, for AVX2 where the processor has it (eight samples an instruction instead of
// four) and for any x86-64; each sample sees the same operations in the same order either way.
// (Chosen by a test at run time, not by the loader's function versions, which run before the
// sanitizers' runtimes are up.)
typedef float FourFloats __attribute__((vector_size(16)));
typedef float EightFloats __attribute__((vector_size(32)));

template <class Vector>
inline __attribute__((always_inline)) void addTapPairsLoop(const float* taps, int numTaps, int halfOrder, const float* line,
                                                             float* output, int count) noexcept
{
    constexpr int width = int(sizeof(Vector) / sizeof(float)), stretch = 32, vectors = stretch / width;
    int start = 0;
    for (; start + stretch <= count; start += stretch)
    {
        Vector sum[std::size_t(vectors)];
        for (int j = 0; j < vectors; ++j)
            std::memcpy(&sum[j], output + start + width * j, sizeof(Vector));
        for (int i = 0; i < numTaps; ++i)
        {
            const Vector t = Vector {} + taps[i];
            const float* a = line + start + i;
            const float* b = line + start + halfOrder - i;
            for (int j = 0; j < vectors; ++j)
            {
                Vector x, y;
                std::memcpy(&x, a + width * j, sizeof x);
                std::memcpy(&y, b + width * j, sizeof y);
                sum[j] += t * (x + y);
            }
        }
        for (int j = 0; j < vectors; ++j)
            std::memcpy(output + start + width * j, &sum[j], sizeof(Vector));
    }
    for (int i = 0; i < numTaps; ++i)
    {
        const float t = taps[i];
        const float* a = line + i;
        const float* b = line + halfOrder - i;
        for (int n = start; n < count; ++n)
            output[n] += t * (a[n] + b[n]);
    }
}

__attribute__((target("avx2"))) void addTapPairsAvx2(const float* taps, int numTaps, int halfOrder, const float* line,
                                                     float* output, int count) noexcept
{
    addTapPairsLoop<EightFloats>(taps, numTaps, halfOrder, line, output, count);
}

void addTapPairs(const float* taps, int numTaps, int halfOrder, const float* line, float* output, int count) noexcept
{
    if (ProcessorFeatures::avx2())
        addTapPairsAvx2(taps, numTaps, halfOrder, line, output, count);
    else
        addTapPairsLoop<FourFloats>(taps, numTaps, halfOrder, line, output, count);
}
} // namespace

void Oversampler::addSymmetricTaps(const HalfBand& filter, const float* line, float* output, int count) noexcept
{
    addTapPairs(filter.taps.data(), int(filter.taps.size()), filter.halfOrder, line, output, count);
}

void Oversampler::upsample(const HalfBand& filter, std::vector<float>& line, float* evenOutputs, const float* input,
                           float* output, int numInput) noexcept
{
    // line = [M samples of history | the new inputs, doubled]; for input n:
    //   even output = sum_i taps[i] (line[n + i] + line[M + n - i]),  odd output = centre line[n + (M + 1) / 2]
    const int M = filter.halfOrder;
    float* x = line.data();
    for (int n = 0; n < numInput; ++n)
        x[M + n] = 2.0f * input[n];

    std::fill(evenOutputs, evenOutputs + numInput, 0.0f);
    addSymmetricTaps(filter, x, evenOutputs, numInput);

    const float* middle = x + (M + 1) / 2;
    for (int n = 0; n < numInput; ++n)
    {
        output[2 * n] = evenOutputs[n];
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
            upsample(stage.up, stage.upLine[size_t(ch)], stage.evenOutputs.data(), source[ch],
                     stage.output.getWritePointer(ch), n);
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
        fractionalDelay.process(output.getChannelPointer(0), output.getChannelPointer(1), hostSamples);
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

void Oversampler::FractionalDelay::process(float* left, float* right, int count) noexcept
{
    // y[n] = x[n - whole - 1] + alpha (x[n - whole] - y[n - 1]), that is y[n] = p[n] - alpha y[n - 1]
    // with p[n] = x[n - whole - 1] + alpha x[n - whole]. Sample by sample the recursion is a chain
    // of three operations; here four outputs at a time are taken from the one before them
    // (y[n + k] = sum_j (-alpha)^(k - j) p[n + j] + (-alpha)^(k + 1) y[n - 1]), so the chain is one
    // multiply-add per four samples. |alpha| < 0.25, so the powers only shrink. Both channels run
    // side by side, their histories in registers.
    float* samples[numChannels] = { left, right };
    float x1[numChannels], x2[numChannels], y[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        x1[ch] = inputs[size_t(ch)][0];
        x2[ch] = inputs[size_t(ch)][1];
        y[ch] = output[size_t(ch)];
    }
    const float a = alpha, a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
    const bool now = whole == 0;
    const auto pOf = [a, now](float x, float& last, float& beforeLast)
    {
        const float newer = now ? x : last, older = now ? last : beforeLast;
        beforeLast = last;
        last = x;
        return older + a * newer;
    };
    int n = 0;
    for (; n + 4 <= count; n += 4)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = samples[ch] + n;
            const float p0 = pOf(x[0], x1[ch], x2[ch]), p1 = pOf(x[1], x1[ch], x2[ch]),
                        p2 = pOf(x[2], x1[ch], x2[ch]), p3 = pOf(x[3], x1[ch], x2[ch]);
            const float r1 = p1 - a * p0, r2 = p2 - a * r1, r3 = p3 - a * r2;
            x[0] = p0 - a * y[ch];
            x[1] = r1 + a2 * y[ch];
            x[2] = r2 - a3 * y[ch];
            x[3] = r3 + a4 * y[ch];
            y[ch] = x[3];
        }
    for (; n < count; ++n)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            y[ch] = pOf(samples[ch][n], x1[ch], x2[ch]) - a * y[ch];
            samples[ch][n] = y[ch];
        }
    for (int ch = 0; ch < numChannels; ++ch)
    {
        inputs[size_t(ch)] = { x1[ch], x2[ch] };
        output[size_t(ch)] = y[ch];
    }
}
