#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

// Uniform white noise, the same for the same seed, as the benchmarks' input.
inline juce::AudioBuffer<float> whiteNoise(int channels, int samples, float amplitude, unsigned seed = 1)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i, noise(rng));
    return buffer;
}
