/*
 * Crossfades the main signal into the difference between a processed and a heard signal.
 * keepDifference stores that difference for a block, or forgetDifference zeroes it, and process
 * then moves position towards target sample by sample and blends accordingly. One of the two has
 * to run before process in each block, or an earlier block's difference is mixed in.
 */
#include "dsp/DeltaListen.h"
#include "dsp/SwitchDuck.h"

void DeltaListen::prepare(const juce::dsp::ProcessSpec& spec, bool on)
{
    difference.setSize(int(spec.numChannels), int(spec.maximumBlockSize));
    difference.clear();
    step = float(1.0 / std::max(1.0, glideSeconds * spec.sampleRate));
    setActive(on);
    // Starting on the target means no glide runs after a prepare.
    position = target;
}

void DeltaListen::reset() noexcept
{
    difference.clear();
    position = target;
}

void DeltaListen::keepDifference(const juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& heard) noexcept
{
    const int n = std::min(processed.getNumSamples(), difference.getNumSamples());
    for (int ch = 0; ch < std::min(difference.getNumChannels(), processed.getNumChannels()); ++ch)
    {
        const float* y = processed.getReadPointer(ch);
        // A mono reference serves every channel.
        const float* x = heard.getReadPointer(std::min(ch, heard.getNumChannels() - 1));
        float* d = difference.getWritePointer(ch);
        for (int i = 0; i < n; ++i)
            d[i] = y[i] - x[i];
    }
}

void DeltaListen::forgetDifference(int numSamples) noexcept
{
    difference.clear(0, std::min(numSamples, difference.getNumSamples()));
}

void DeltaListen::process(juce::AudioBuffer<float>& main) noexcept
{
    if (!isAudible())
        return;
    // Samples beyond the prepared block size stay as they are.
    const int n = std::min(main.getNumSamples(), difference.getNumSamples());
    // Each channel glides from the same start, since position is overwritten at the end of every
    // pass.
    const float start = position;
    for (int ch = 0; ch < std::min(difference.getNumChannels(), main.getNumChannels()); ++ch)
    {
        float p = start;
        float* y = main.getWritePointer(ch);
        const float* d = difference.getReadPointer(ch);
        for (int i = 0; i < n; ++i)
        {
            p = target > p ? std::min(target, p + step) : std::max(target, p - step);
            if (p >= 1.0f)
                y[i] = d[i];
            else
            {
                // A raised cosine: the glide leaves and reaches either end without a corner.
                const float a = SwitchDuck::shaped(p);
                y[i] += a * (d[i] - y[i]);
            }
        }
        position = p;
    }
}
