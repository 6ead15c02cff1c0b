#pragma once

#include <juce_dsp/juce_dsp.h>

// The bypass: the input, delayed exactly as long as the processing delays it, crossfaded with the
// processed signal over 15 ms whenever the bypass is switched, so neither a click nor a jump in
// time is heard; the processing keeps running meanwhile, ready to come back. The line the input
// waits in belongs to the caller (it is as long as the processing can delay).
class BypassMix
{
public:
    // Forgets the line it had: `useLine` gives it one.
    void prepare(const juce::dsp::ProcessSpec& spec);
    // A line per channel of `length` samples, at least the longest delay plus a block plus one.
    // What the current line holds moves over, newest last, so the bypassed sound goes on.
    void useLine(float* const* channels, int length) noexcept;
    void reset() noexcept;

    void setBypassed(bool shouldBeBypassed) noexcept { bypassed = shouldBeBypassed; }
    // Before processing: keeps the block's input.
    void keepInput(const juce::AudioBuffer<float>& input, int numSamples) noexcept;
    // After processing: the output as the bypass has it, with the input `delay` samples late.
    void mix(juce::AudioBuffer<float>& output, int numSamples, int delay) noexcept;
    // The block's input as it was `delay` samples ago, into `destination` (two channels); false,
    // with nothing written, while there is no line.
    bool readInput(juce::AudioBuffer<float>& destination, int numSamples, int delay) const noexcept;

private:
    static constexpr int numChannels = 2;
    float* line[numChannels] = {};
    int length = 0, blockStart = 0, writePosition = 0;
    bool bypassed = false;
    float dryGain = 0.0f, step = 1.0f;
};
