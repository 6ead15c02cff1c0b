#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Loudness compensation: the gain that brings the output back to the input's level, followed
// a step per block: 8 % of the way per 512 samples at 48 kHz, the same time in seconds at any
// block size and rate, within +-12 dB.
class AutoGain
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept { rate = spec.sampleRate; }
    // Back to no compensation.
    void reset() noexcept { gain.store(0.0f); }
    // Before the processing: the level the output is to match.
    void setReference(const juce::AudioBuffer<float>& input) noexcept;
    // After it: one step towards the difference.
    void process(const juce::AudioBuffer<float>& output) noexcept;

    // The compensation now, in dB; any thread.
    float gainDb() const noexcept { return gain.load(); }

private:
    double rate = 44100.0;
    float referenceRms = 0.0f;
    std::atomic<float> gain { 0.0f };
};
