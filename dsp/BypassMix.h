#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The bypass: the input, delayed exactly as long as the processing delays it, crossfaded with the
// processed signal over 15 ms whenever the bypass is switched, so neither a click nor a jump in
// time is heard; the processing keeps running meanwhile, ready to come back.
class BypassMix
{
public:
    // `longestDelay`: the largest delay the processing can report at this rate.
    void prepare(double sampleRate, int channels, int longestDelay, int maximumBlockSize);
    void reset() noexcept;

    void setBypassed(bool shouldBeBypassed) noexcept { bypassed = shouldBeBypassed; }
    // Before processing: keeps the block's input.
    void keepInput(const juce::AudioBuffer<float>& input, int numSamples) noexcept;
    // After processing: the output as the bypass has it, with the input `delay` samples late.
    void mix(juce::AudioBuffer<float>& output, int numSamples, int delay) noexcept;

private:
    juce::AudioBuffer<float> line;
    int length = 1, blockStart = 0, writePosition = 0, channels = 2;
    bool bypassed = false;
    float dryGain = 0.0f, step = 1.0f;
};
