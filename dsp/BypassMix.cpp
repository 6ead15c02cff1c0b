#include "dsp/BypassMix.h"

void BypassMix::prepare(const juce::dsp::ProcessSpec& spec)
{
    channels = int(spec.numChannels);
    length = longestDelay + int(spec.maximumBlockSize) + 1;
    line.setSize(channels, length, false, true, false);
    step = float(1.0 / std::max(1.0, 0.015 * spec.sampleRate));
    dryGain = bypassed ? 1.0f : 0.0f; // a prepare starts where the switch stands
    reset();
}

void BypassMix::reset() noexcept
{
    line.clear();
    blockStart = writePosition = 0;
}

void BypassMix::keepInput(const juce::AudioBuffer<float>& input, int numSamples) noexcept
{
    blockStart = writePosition;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = input.getReadPointer(std::min(ch, input.getNumChannels() - 1));
        float* y = line.getWritePointer(ch);
        int w = writePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            y[w] = x[i];
            w = w + 1 == length ? 0 : w + 1;
        }
    }
    writePosition = (writePosition + numSamples) % length;
}

void BypassMix::mix(juce::AudioBuffer<float>& output, int numSamples, int delay) noexcept
{
    const float target = bypassed ? 1.0f : 0.0f;
    if (dryGain == target && !bypassed)
        return;
    delay = juce::jlimit(0, length - numSamples - 1, delay);
    const float start = dryGain;
    for (int ch = 0; ch < std::min(channels, output.getNumChannels()); ++ch)
    {
        float* y = output.getWritePointer(ch);
        const float* dry = line.getReadPointer(ch);
        int r = (blockStart - delay + length) % length;
        float g = start;
        for (int i = 0; i < numSamples; ++i)
        {
            g = target > g ? std::min(target, g + step) : std::max(target, g - step);
            y[i] = (1.0f - g) * y[i] + g * dry[r]; // exactly the input once faded
            r = r + 1 == length ? 0 : r + 1;
        }
        dryGain = g;
    }
}
