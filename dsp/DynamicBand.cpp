#include "dsp/DynamicBand.h"

#include <cmath>

namespace
{
float envelopeCoefficient(float timeMs, double sampleRate)
{
    const float samples = float(double(timeMs) * 0.001 * sampleRate);
    return std::exp(-1.0f / std::max(1.0f, samples));
}
} // namespace

void DynamicBand::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = int(spec.numChannels);

    mainFilter.prepare(spec);
    detectorFilter.prepare(spec);
    envelope.assign(size_t(numChannels), 0.0f);

    // Reuses the storage of an earlier, larger preparation, so re-preparing for a lower rate
    // allocates nothing.
    const auto lineLength = size_t(1 - int(sampleRate * -0.02)); // 1 + floor(20 ms), 961 at 48 kHz
    delayLines.resize(size_t(numChannels));
    for (auto& line : delayLines)
        line.assign(lineLength, 0.0f);
    writePositions.assign(size_t(numChannels), 0);
    lookaheadSamples = 0;

    setParameters(params);
}

void DynamicBand::setParameters(const BandParameters& p)
{
    params = p;

    mainFilter.targetFrequency = p.frequency;
    mainFilter.targetQ = p.q;
    mainFilter.type = p.type;
    mainFilter.targetGainDb = p.gainDb;

    detectorFilter.type = BandFilter::bell;
    detectorFilter.targetFrequency = p.frequency;
    detectorFilter.targetGainDb = 6.0f;
    detectorFilter.targetQ = std::max(2.0f, p.q);

    int lookahead = 0;
    if (p.dynamicOn && p.lookaheadMs > 0.0f)
        lookahead = int(float(sampleRate) * (p.lookaheadMs * 0.001f));
    const int longest = delayLines.empty() ? 0 : int(delayLines.front().size()) - 1;
    lookaheadSamples = juce::jlimit(0, longest, lookahead);

    attackCoeff = envelopeCoefficient(p.attackMs, sampleRate);
    releaseCoeff = envelopeCoefficient(p.releaseMs, sampleRate);
}

float DynamicBand::process(const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto block = context.getOutputBlock();
    return params.dynamicOn ? processDynamic(block) : processStatic(block);
}

float DynamicBand::processStatic(juce::dsp::AudioBlock<float>& block)
{
    mainFilter.targetGainOffsetDb = 0.0f;
    std::fill(envelope.begin(), envelope.end(), 0.0f);

    const int channels = std::min(int(block.getNumChannels()), numChannels);
    const int n = int(block.getNumSamples());

    // Channel 0's pass drives the glide; the other channels follow with the coefficients reached
    // at its end.
    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = block.getChannelPointer(size_t(ch));
        if (ch == 0)
        {
            for (int i = 0; i < n; ++i)
            {
                mainFilter.tick();
                data[i] = mainFilter.processSample(data[i], 0);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                data[i] = mainFilter.processSample(data[i], ch);
        }
    }

    gainChangeDb.exchange(0.0f);
    return 0.0f;
}

float DynamicBand::gainChangeFor(float level) const noexcept
{
    const float over = level - params.thresholdDb;
    if (over <= 0.0f)
        return 0.0f;
    const float change = std::min(std::abs(params.rangeDb), (1.0f - 1.0f / params.ratio) * over);
    return params.rangeDb < 0.0f ? -change : change;
}

float DynamicBand::processDynamic(juce::dsp::AudioBlock<float>& block)
{
    const int channels = std::min(int(block.getNumChannels()), numChannels);
    const int n = int(block.getNumSamples());
    if (n == 0)
        return gainChangeDb.load(); // an empty block says nothing new about the level

    const int sideChannels = sideChain != nullptr ? sideChain->getNumChannels() : 0;
    const int sideSamples = sideChain != nullptr ? sideChain->getNumSamples() : 0;
    const int lookahead = lookaheadSamples;
    float sum = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        for (int j = 0; j < channels; ++j)
        {
            const bool fromSideChain = j < sideChannels && i < sideSamples;
            const float x = fromSideChain ? sideChain->getSample(j, i) : block.getSample(j, i);
            if (j == 0)
                detectorFilter.tick();
            peak = std::max(peak, std::abs(detectorFilter.processSample(x, j)));
        }

        for (int j = 0; j < channels; ++j)
        {
            const float e = envelope[size_t(j)];
            const float k = peak > e ? attackCoeff : releaseCoeff;
            envelope[size_t(j)] = peak + (e - peak) * k;
        }

        const float e0 = envelope[0];
        const float level = e0 > 0.0f ? std::max(20.0f * std::log10(e0), -120.0f) : -120.0f;
        const float change = gainChangeFor(level);
        mainFilter.targetGainOffsetDb = change;
        sum += change;

        for (int j = 0; j < channels; ++j)
        {
            float x = block.getSample(j, i);
            if (lookahead > 0)
            {
                auto& line = delayLines[size_t(j)];
                const int length = int(line.size());
                int& w = writePositions[size_t(j)];
                line[size_t(w)] = x;
                x = line[size_t((length - lookahead + w) % length)];
                w = (w + 1) % length;
            }
            if (j == 0)
                mainFilter.tick();
            block.setSample(j, i, mainFilter.processSample(x, j));
        }
    }

    const float average = sum / float(n);
    gainChangeDb.exchange(average);
    return average;
}

void DynamicBand::reset()
{
    mainFilter.reset();
    detectorFilter.reset();
    std::fill(envelope.begin(), envelope.end(), 0.0f);
    gainChangeDb.exchange(0.0f);
    for (auto& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    std::fill(writePositions.begin(), writePositions.end(), 0);
}
