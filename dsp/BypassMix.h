#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The bypass: the input, delayed exactly as long as the processing delays it, crossfaded with the
// processed signal over 15 ms whenever the bypass is switched, so neither a click nor a jump in
// time is heard; the processing keeps running meanwhile, ready to come back.
class BypassMix
{
public:
    // The largest delay the processing can report at the rate to be prepared for; set before
    // prepare, which sizes the line for it.
    void setLongestDelay(int samples) noexcept { longestDelay = samples; }
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    void setBypassed(bool shouldBeBypassed) noexcept { bypassed = shouldBeBypassed; }
    // Before processing: keeps the block's input.
    void keepInput(const juce::AudioBuffer<float>& input, int numSamples) noexcept;
    // After processing: the output as the bypass has it, with the input `delay` samples late.
    void mix(juce::AudioBuffer<float>& output, int numSamples, int delay) noexcept;

private:
    juce::AudioBuffer<float> line;
    int longestDelay = 0, length = 1, blockStart = 0, writePosition = 0, channels = 2;
    bool bypassed = false;
    float dryGain = 0.0f, step = 1.0f;
};
