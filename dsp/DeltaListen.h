#pragma once

#include <juce_dsp/juce_dsp.h>

// Delta: the output glides to what the processing changes (the processed signal minus the input as
// it is heard beside it, delayed as the processing delays it) and back. The difference is taken
// where `keepDifference` is called; `process` mixes it in wherever it comes later, so what runs in
// between (loudness compensation, output gain) acts on the normal output only.
class DeltaListen
{
public:
    // Sized for pieces of the spec's length; starts where `on` puts it, without a glide.
    void prepare(const juce::dsp::ProcessSpec& spec, bool on);
    void reset() noexcept;

    void setActive(bool on) noexcept { target = on ? 1.0f : 0.0f; }
    // On, or still gliding: the difference is wanted.
    bool isAudible() const noexcept { return target > 0.0f || position > 0.0f; }

    // The processed piece minus what was heard of the input meanwhile.
    void keepDifference(const juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& heard) noexcept;
    // Nothing of the input could be heard: the difference is silence.
    void forgetDifference(int numSamples) noexcept;
    // The output moves towards the kept difference as far as the glide has come.
    void process(juce::AudioBuffer<float>& main) noexcept;

private:
    static constexpr double glideSeconds = 0.02;
    juce::AudioBuffer<float> difference;
    float position = 0.0f, target = 0.0f, step = 1.0f;
};
