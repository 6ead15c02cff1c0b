/*
 * Keeps each block's input in a two-channel ring and fades the output towards it while the bypass
 * is on. keepInput writes the block and notes where it starts; mix and readInput count the delay
 * back from that start, so they must follow it within the same block. prepare drops the ring, and
 * until useLine supplies another, mix leaves the output alone.
 */
#include "dsp/BypassMix.h"

void BypassMix::prepare(const juce::dsp::ProcessSpec& spec)
{
    step = float(1.0 / std::max(1.0, 0.015 * spec.sampleRate));
    dryGain = bypassed ? 1.0f : 0.0f; // a prepare starts where the switch stands
    for (auto*& channel : line)
        channel = nullptr; // a new line follows, starting silent
    length = blockStart = writePosition = 0;
}

void BypassMix::useLine(float* const* channels, int newLength) noexcept
{
    // One sample less than the shorter line, so the write position stays inside the new one. Going
    // from 8 samples to 6 with the write position at 2 keeps 5, read from 5, 6, 7, 0, 1. The old
    // line must still be readable here.
    const int kept = length > 0 && line[0] != nullptr ? std::min(length, newLength) - 1 : 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* to = channels[ch];
        for (int i = 0; i < kept; ++i)
            to[i] = line[ch][(writePosition - kept + i + length) % length];
        std::fill(to + kept, to + newLength, 0.0f);
        line[ch] = to;
    }
    length = newLength;
    writePosition = blockStart = kept % newLength;
}

void BypassMix::reset() noexcept
{
    for (auto* channel : line)
        if (channel != nullptr)
            std::fill(channel, channel + length, 0.0f);
    blockStart = writePosition = 0;
}

void BypassMix::keepInput(const juce::AudioBuffer<float>& input, int numSamples) noexcept
{
    blockStart = writePosition;
    if (length == 0)
        return;
    // In at most two copies: up to the line's end, then on from its start.
    const int firstRun = std::min(numSamples, length - writePosition);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = input.getReadPointer(std::min(ch, input.getNumChannels() - 1));
        std::copy(x, x + firstRun, line[ch] + writePosition);
        std::copy(x + firstRun, x + numSamples, line[ch]);
    }
    writePosition = (writePosition + numSamples) % length;
}

void BypassMix::mix(juce::AudioBuffer<float>& output, int numSamples, int delay) noexcept
{
    const float target = bypassed ? 1.0f : 0.0f;
    // A settled bypass still goes on, because the processed signal has to be replaced in every
    // block.
    if ((dryGain == target && !bypassed) || length == 0)
        return;
    // Keeps the read clear of what this block has just overwritten: with a length of 10 and 4
    // samples the delay stops at 5.
    delay = juce::jlimit(0, length - numSamples - 1, delay);
    const float start = dryGain;
    for (int ch = 0; ch < std::min(numChannels, output.getNumChannels()); ++ch)
    {
        float* y = output.getWritePointer(ch);
        const float* dry = line[ch];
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

bool BypassMix::readInput(juce::AudioBuffer<float>& destination, int numSamples, int delay) const noexcept
{
    if (length == 0 || line[0] == nullptr)
        return false;
    // The same limit as in mix, so both read the same samples for the same delay.
    delay = juce::jlimit(0, length - numSamples - 1, delay);
    for (int ch = 0; ch < std::min(numChannels, destination.getNumChannels()); ++ch)
    {
        float* y = destination.getWritePointer(ch);
        int r = (blockStart - delay + length) % length;
        for (int i = 0; i < numSamples; ++i)
        {
            y[i] = line[ch][r];
            r = r + 1 == length ? 0 : r + 1;
        }
    }
    return true;
}
