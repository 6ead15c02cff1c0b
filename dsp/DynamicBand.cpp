#include "dsp/DynamicBand.h"
#include "dsp/DynamicBandSeries.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// 20 log10(x) = (20 / ln 10) ln x; the natural logarithm is the cheaper one.
constexpr float decibelsPerNeper = 8.6858896f;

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
    // A static band's targets move with automation, a block at a time: its glides go between the
    // designs at their ends. A dynamic band's gain has a new target at every step.
    mainFilter.setGlidesBetweenDesigns(!p.dynamicOn);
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

float DynamicBand::gainChangeFor(float levelDb) const noexcept
{
    if (!params.dynamicOn)
        return 0.0f;
    const float over = levelDb - params.thresholdDb;
    if (over <= 0.0f)
        return 0.0f;
    const float change = std::min(std::abs(params.rangeDb), (1.0f - 1.0f / params.ratio) * over);
    return params.rangeDb < 0.0f ? -change : change;
}

float DynamicBand::gainChangeForLevel(float level) const noexcept
{
    return gainChangeFor(level > 0.0f ? std::max(decibelsPerNeper * std::log(level), -120.0f) : -120.0f);
}

float DynamicBand::processDynamic(juce::dsp::AudioBlock<float>& block)
{
    const int channels = std::min({ int(block.getNumChannels()), numChannels, maxChannels });
    if (block.getNumSamples() == 0)
        return gainChange.load(); // an empty block says nothing new about the level

    if (channels == 2 && lookahead == 0)
    {
        DynamicBand* self = this;
        DynamicBandSeries::process(&self, 1, block.getChannelPointer(0), block.getChannelPointer(1), int(block.getNumSamples()));
        return gainChange.load();
    }
    // Stereo and mono get loops the compiler can keep in registers.
    const float average = channels == 2   ? processDynamicChannels<2>(block, 2)
                          : channels == 1 ? processDynamicChannels<1>(block, 1)
                                          : processDynamicChannels<0>(block, channels);
    gainChange.store(average, std::memory_order_relaxed);
    return average;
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
            const float change = gainChangeForLevel(level);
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
