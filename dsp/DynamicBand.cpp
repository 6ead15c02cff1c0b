#include "dsp/DynamicBand.h"

#include <cmath>
#include <emmintrin.h>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace
{
// 20 log10(x) = (20 / ln 10) ln x; the natural logarithm is the cheaper one.
constexpr float decibelsPerNeper = 8.6858896f;

// The two channels of a section in the low lanes of one register, with the operations of
// SvfCoefficients::process in the same order: the same results in half the instructions.
struct StereoSection
{
    __m128 c0, c1, c2, g2, g3, d2;

    explicit StereoSection(const SvfCoefficients& c) noexcept
        : c0(_mm_set1_ps(c.c0)),
          c1(_mm_set1_ps(c.c1)),
          c2(_mm_set1_ps(c.c2)),
          g2(_mm_set1_ps(c.g2)),
          g3(_mm_set1_ps(c.g3)),
          d2(_mm_set1_ps(c.d2))
    {
    }

    __m128 process(__m128 x, __m128& s1, __m128& s2) const noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(c0, x), _mm_add_ps(_mm_mul_ps(c1, s1), _mm_mul_ps(c2, s2)));
        const __m128 next1 = _mm_add_ps(_mm_sub_ps(s1, _mm_mul_ps(d2, s1)), _mm_mul_ps(g2, _mm_sub_ps(x, s2)));
        s2 = _mm_add_ps(_mm_sub_ps(s2, _mm_mul_ps(g3, s2)), _mm_add_ps(_mm_mul_ps(g3, x), _mm_mul_ps(g2, s1)));
        s1 = next1;
        return y;
    }
};

float lane0(__m128 v) noexcept { return _mm_cvtss_f32(v); }
float lane1(__m128 v) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }

// a or b by a mask, not a branch: which one the envelope takes changes from sample to sample.
inline float select(bool condition, float a, float b) noexcept
{
    const std::uint32_t mask = 0u - std::uint32_t(condition);
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const std::uint32_t bits = (x & mask) | (y & ~mask);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

float envelopeCoefficient(float timeMs, double sampleRate)
{
    const float samples = float(double(timeMs) * 0.001 * sampleRate);
    return std::exp(-1.0f / std::max(1.0f, samples));
}
} // namespace

void DynamicBand::prepare(const juce::dsp::ProcessSpec& spec)
{
    rate = spec.sampleRate;
    numChannels = int(spec.numChannels);

    mainFilter.prepare(spec);
    detectorFilter.prepare(spec);
    envelope.assign(size_t(numChannels), 0.0f);

    // Lines sized for another rate are not the band's any more: the owner gives new ones.
    delayLines = {};
    delayLength = 0;
    writePositions = {};
    lookahead = 0;

    setParameters(params);
}

int DynamicBand::longestLookahead(double sampleRate) noexcept
{
    return -int(sampleRate * -0.02); // floor(20 ms)
}

int DynamicBand::lookaheadSamplesFor(float ms, double sampleRate, int granularity) noexcept
{
    const int wanted = ms > 0.0f ? juce::jlimit(0, longestLookahead(sampleRate), int(float(sampleRate) * (ms * 0.001f))) : 0;
    return wanted - wanted % std::max(1, granularity);
}

void DynamicBand::setParameters(const BandParameters& p)
{
    params = p;

    mainFilter.setTargets(p.type, p.frequency, p.gainDb, p.q);
    mainFilter.setShape(p.shape);
    detectorFilter.setTargets(BandFilter::bell, p.frequency, 6.0f, std::max(2.0f, p.q));

    const int previous = lookahead;
    lookahead = delayLength > 1 ? std::min(delayLength - 1, lookaheadSamplesFor(p.lookaheadMs, rate, lookaheadGranularity)) : 0;
    // The line is written only while the look-ahead runs: coming back, it holds old audio.
    if (previous == 0 && lookahead > 0)
    {
        clearDelayLines();
    }

    // Called every block: the exponentials only when their inputs change.
    if (p.attackMs != timesDesigned[0] || p.releaseMs != timesDesigned[1] || rate != timesDesignedRate)
    {
        attackCoeff = envelopeCoefficient(p.attackMs, rate);
        releaseCoeff = envelopeCoefficient(p.releaseMs, rate);
        timesDesigned = { p.attackMs, p.releaseMs };
        timesDesignedRate = rate;
    }
}

float DynamicBand::process(const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto block = context.getOutputBlock();
    // A look-ahead keeps the band on the dynamic path, its delay running, whether its gain moves
    // or not: a delay is changed only where the owner can hide it.
    return params.dynamicOn || lookahead > 0 ? processDynamic(block) : processStatic(block);
}

void DynamicBand::beginStaticBlock() noexcept
{
    mainFilter.setGainOffset(0.0f);
    std::fill(envelope.begin(), envelope.end(), 0.0f);
    gainChange.store(0.0f, std::memory_order_relaxed);
}

float DynamicBand::processStatic(juce::dsp::AudioBlock<float>& block)
{
    beginStaticBlock();

    float* channels[maxChannels] = {};
    const int channelCount = std::min({ int(block.getNumChannels()), numChannels, maxChannels });
    for (int ch = 0; ch < channelCount; ++ch)
        channels[ch] = block.getChannelPointer(size_t(ch));
    mainFilter.process(channels, channelCount, int(block.getNumSamples()));
    return 0.0f;
}

float DynamicBand::gainChangeFor(float level) const noexcept
{
    if (!params.dynamicOn)
        return 0.0f;
    const float over = level - params.thresholdDb;
    if (over <= 0.0f)
        return 0.0f;
    const float change = std::min(std::abs(params.rangeDb), (1.0f - 1.0f / params.ratio) * over);
    return params.rangeDb < 0.0f ? -change : change;
}

float DynamicBand::processDynamic(juce::dsp::AudioBlock<float>& block)
{
    const int channels = std::min({ int(block.getNumChannels()), numChannels, maxChannels });
    if (block.getNumSamples() == 0)
        return gainChange.load(); // an empty block says nothing new about the level

    if (channels == 2)
    {
        DynamicBand* self = this;
        processStereoInSeries(&self, 1, block.getChannelPointer(0), block.getChannelPointer(1), int(block.getNumSamples()));
        return gainChange.load();
    }
    // Mono gets a loop the compiler can keep in registers.
    const float average = channels == 1 ? processDynamicChannels<1>(block, 1) : processDynamicChannels<0>(block, channels);
    gainChange.store(average, std::memory_order_relaxed);
    return average;
}

// A stereo band as the series loop runs it: its states, envelope and lines for the block, and the
// coefficients of the stretch.
struct DynamicBand::StereoLane
{
    DynamicBand* band = nullptr;
    const float* key[2] {}; // the side chain, or null: the band's own input
    int keySamples = 0;
    float* line[2] {};
    int write[2] {};
    int delay = 0, length = 1;
    __m128 detectorState[2] {}, mainState[2] {};
    float level = 0.0f, sum = 0.0f;
    int changes = 0;
    bool mainSteps = false;
    StereoSection detector { SvfCoefficients {} }, main { SvfCoefficients {} };

    void begin(DynamicBand& b) noexcept
    {
        band = &b;
        sum = 0.0f;
        changes = 0;
        const auto* sideChain = b.sideChain;
        keySamples = sideChain != nullptr ? sideChain->getNumSamples() : 0;
        for (int j = 0; j < 2; ++j)
        {
            key[j] = sideChain != nullptr && j < sideChain->getNumChannels() ? sideChain->getReadPointer(j) : nullptr;
            line[j] = b.delayLines[size_t(j)];
            write[j] = b.writePositions[size_t(j)];
        }
        delay = b.lookahead;
        length = std::max(1, b.delayLength);
        level = b.envelope[0];
        for (auto [filter, states] : { std::pair { &b.detectorFilter, detectorState }, std::pair { &b.mainFilter, mainState } })
        {
            const auto& left = filter->channelState(0);
            const auto& right = filter->channelState(1);
            states[0] = _mm_setr_ps(left[0], right[0], 0.0f, 0.0f);
            states[1] = _mm_setr_ps(left[1], right[1], 0.0f, 0.0f);
        }
    }

    // The detector's sample at `index` of the band's input `data`, into the envelope.
    void detect(float* const* data, int index) noexcept
    {
        const auto input = [&](int j) { return key[j] != nullptr && index < keySamples ? key[j][index] : data[j][index]; };
        const __m128 y = detector.process(_mm_setr_ps(input(0), input(1), 0.0f, 0.0f), detectorState[0], detectorState[1]);
        const float peak = std::max(std::abs(lane0(y)), std::abs(lane1(y)));
        // The same envelope for both channels: they follow the linked peak.
        const float up = band->attackCoeff * level + (1.0f - band->attackCoeff) * peak;
        const float down = band->releaseCoeff * level + (1.0f - band->releaseCoeff) * peak;
        level = select(peak > level, up, down);
    }

    // The main filter's sample at `index`, in place; the audio waits `delay` samples, the detector
    // does not.
    void filter(float* const* data, int index) noexcept
    {
        float x[2];
        for (int j = 0; j < 2; ++j)
        {
            x[j] = data[j][index];
            if (delay > 0)
            {
                int& w = write[j];
                line[j][w] = x[j];
                const int r = w - delay;
                w = w + 1 == length ? 0 : w + 1;
                x[j] = line[j][r < 0 ? r + length : r];
            }
        }
        const __m128 y = main.process(_mm_setr_ps(x[0], x[1], 0.0f, 0.0f), mainState[0], mainState[1]);
        data[0][index] = lane0(y);
        data[1][index] = lane1(y);
    }

    void finish() noexcept
    {
        auto& b = *band;
        for (int j = 0; j < 2; ++j)
        {
            b.writePositions[size_t(j)] = write[j];
            b.envelope[size_t(j)] = level;
        }
        for (auto [filter, states] : { std::pair { &b.detectorFilter, detectorState }, std::pair { &b.mainFilter, mainState } })
        {
            filter->channelState(0) = { lane0(states[0]), lane0(states[1]) };
            filter->channelState(1) = { lane1(states[0]), lane1(states[1]) };
        }
        // The average over the gain changes the band followed; a block too short to step any
        // keeps the last reading.
        if (changes > 0)
            b.gainChange.store(sum / float(changes), std::memory_order_relaxed);
    }
};

void DynamicBand::processStereoInSeries(DynamicBand* const* bands, int count, float* left, float* right, int numSamples) noexcept
{
    count = std::min(count, maxInSeries);
    if (numSamples <= 0 || count <= 0)
        return;
    std::array<StereoLane, maxInSeries> lanes;
    for (int b = 0; b < count; ++b)
        lanes[size_t(b)].begin(*bands[b]);
    float* data[2] = { left, right };

    // The block runs in stretches between glide steps, where every filter's coefficients are
    // fixed (the bands share the owner's clock, so they step together). Per sample and band the
    // order is the band's definition: detector tick and sample, envelope, gain computer (on the
    // ticks that step the main filter, the only ones where it reads its target), main tick and
    // sample. Within a stretch the samples go through the bands one after the other: each band's
    // recursions are independent of the others', so the processor runs the bands side by side.
    for (int i = 0; i < numSamples;)
    {
        int run = numSamples - i;
        for (int b = 0; b < count; ++b)
        {
            auto& band = *lanes[size_t(b)].band;
            band.detectorFilter.tick();
            lanes[size_t(b)].mainSteps = band.mainFilter.quietTicks() == 0;
            const int mainQuietAfterTick = lanes[size_t(b)].mainSteps ? BandFilter::glideInterval - 1 : band.mainFilter.quietTicks() - 1;
            run = std::min(run, 1 + std::min(band.detectorFilter.quietTicks(), mainQuietAfterTick));
        }
        for (int b = 0; b < count; ++b)
        {
            auto& lane = lanes[size_t(b)];
            auto& band = *lane.band;
            lane.detector = StereoSection(band.detectorFilter.sectionCoefficients());
            lane.detect(data, i);
            if (lane.mainSteps)
            {
                const float dB = lane.level > 0.0f ? std::max(decibelsPerNeper * std::log(lane.level), -120.0f) : -120.0f;
                const float change = band.gainChangeFor(dB);
                band.mainFilter.setGainOffset(change);
                lane.sum += change;
                ++lane.changes;
            }
            band.mainFilter.tick();
            band.detectorFilter.passTicks(run - 1);
            band.mainFilter.passTicks(run - 1);
            lane.main = StereoSection(band.mainFilter.sectionCoefficients());
            lane.filter(data, i);
        }
        for (int index = i + 1; index < i + run; ++index)
            for (int b = 0; b < count; ++b)
            {
                lanes[size_t(b)].detect(data, index);
                lanes[size_t(b)].filter(data, index);
            }
        i += run;
    }
    for (int b = 0; b < count; ++b)
        lanes[size_t(b)].finish();
}

template <int fixedChannels>
float DynamicBand::processDynamicChannels(juce::dsp::AudioBlock<float>& block, int channelCount)
{
    const int C = fixedChannels > 0 ? fixedChannels : channelCount;
    const int n = int(block.getNumSamples());

    float* data[maxChannels] = {};
    const float* side[maxChannels] = {};
    float* line[maxChannels] = {};
    int write[maxChannels] = {};
    float env[maxChannels] = {}, d1[maxChannels] = {}, d2[maxChannels] = {}, m1[maxChannels] = {},
          m2[maxChannels] = {};

    const int sideSamples = sideChain != nullptr ? sideChain->getNumSamples() : 0;
    for (int j = 0; j < C; ++j)
    {
        const auto ch = size_t(j);
        data[j] = block.getChannelPointer(ch);
        side[j] = sideChain != nullptr && j < sideChain->getNumChannels() ? sideChain->getReadPointer(j) : nullptr;
        line[j] = delayLines[ch];
        write[j] = writePositions[ch];
        env[j] = envelope[ch];
        d1[j] = detectorFilter.channelState(j)[0];
        d2[j] = detectorFilter.channelState(j)[1];
        m1[j] = mainFilter.channelState(j)[0];
        m2[j] = mainFilter.channelState(j)[1];
    }

    const int delay = lookahead;
    const int length = std::max(1, delayLength);
    const float attack = attackCoeff, release = releaseCoeff;
    float level = env[0]; // every channel's envelope follows the same linked peak
    float sum = 0.0f;
    int changes = 0;

    // The block runs in stretches between glide steps, where both filters' coefficients are
    // fixed. Per sample the order is the band's definition: detector tick and sample, envelope,
    // gain computer (on the ticks that step the main filter, the only ones where it reads its
    // target), main tick and sample. Within a stretch the detector and envelope of sample k + 1
    // share a loop pass with the main filter of sample k: the recursions are independent, so
    // the processor runs them side by side.
    auto input = [&](int j, int index) { return side[j] != nullptr && index < sideSamples ? side[j][index] : data[j][index]; };

    auto detect = [&](const SvfCoefficients& c, int index)
    {
        float peak = 0.0f;
        for (int j = 0; j < C; ++j)
            peak = std::max(peak, std::abs(c.process(input(j, index), d1[j], d2[j])));

        // The same envelope for every channel: they all follow the linked peak.
        const float up = attack * level + (1.0f - attack) * peak;
        const float down = release * level + (1.0f - release) * peak;
        level = select(peak > level, up, down);
    };

    // The audio waits `delay` samples; the detector does not.
    auto delayed = [&](int j, float x)
    {
        if (delay <= 0)
            return x;
        int& w = write[j];
        line[j][w] = x;
        const int r = w - delay;
        w = w + 1 == length ? 0 : w + 1;
        return line[j][r < 0 ? r + length : r];
    };

    for (int i = 0; i < n;)
    {
        detectorFilter.tick();
        const bool mainSteps = mainFilter.quietTicks() == 0;
        const int mainQuietAfterTick = mainSteps ? BandFilter::glideInterval - 1 : mainFilter.quietTicks() - 1;
        const int run = 1 + std::min({ n - i - 1, detectorFilter.quietTicks(), mainQuietAfterTick });

        const SvfCoefficients detector = detectorFilter.sectionCoefficients();
        detect(detector, i);
        if (mainSteps)
        {
            const float dB = level > 0.0f ? std::max(decibelsPerNeper * std::log(level), -120.0f) : -120.0f;
            const float change = gainChangeFor(dB);
            mainFilter.setGainOffset(change);
            sum += change;
            ++changes;
        }
        mainFilter.tick();
        detectorFilter.passTicks(run - 1);
        mainFilter.passTicks(run - 1);

        const SvfCoefficients main = mainFilter.sectionCoefficients();
        for (int k = 0; k < run; ++k)
        {
            const int index = i + k;
            for (int j = 0; j < C; ++j)
                data[j][index] = main.process(delayed(j, data[j][index]), m1[j], m2[j]);
            if (k + 1 < run)
                detect(detector, index + 1);
        }
        i += run;
    }
    for (int j = 0; j < C; ++j)
        env[j] = level;

    for (int j = 0; j < C; ++j)
    {
        const auto ch = size_t(j);
        writePositions[ch] = write[j];
        envelope[ch] = env[j];
        detectorFilter.channelState(j) = { d1[j], d2[j] };
        mainFilter.channelState(j) = { m1[j], m2[j] };
    }
    // The average over the gain changes the band followed; a block too short to step any keeps
    // the last reading.
    return changes > 0 ? sum / float(changes) : gainChange.load();
}

void DynamicBand::restart(const BandParameters& p)
{
    setParameters(p);
    mainFilter.setGainOffset(0.0f);
    mainFilter.snapToTargets();
    detectorFilter.snapToTargets();
    reset();
}

void DynamicBand::reset()
{
    mainFilter.reset();
    detectorFilter.reset();
    std::fill(envelope.begin(), envelope.end(), 0.0f);
    gainChange.store(0.0f, std::memory_order_relaxed);
    clearDelayLines();
}

void DynamicBand::setDelayLines(float* const* channels, int channelCount, int length) noexcept
{
    delayLines = {};
    delayLength = channels != nullptr ? length : 0;
    for (int ch = 0; ch < std::min(channelCount, maxChannels) && channels != nullptr; ++ch)
        delayLines[size_t(ch)] = channels[ch];
    clearDelayLines();
    setParameters(params);
}

void DynamicBand::clearDelayLines() noexcept
{
    for (auto* line : delayLines)
        if (line != nullptr)
            std::fill(line, line + delayLength, 0.0f);
    writePositions = {};
}
