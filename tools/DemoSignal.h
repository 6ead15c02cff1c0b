#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The demo's test signal: four seconds of pink noise, then a logarithmic sine sweep from 20 Hz to
// 20 kHz, stereo, at -12 dBFS or so.
struct DemoSignal
{
    static juce::AudioBuffer<float> make(double sampleRate)
    {
        const int noiseLength = int(4.0 * sampleRate), sweepLength = int(4.0 * sampleRate);
        juce::AudioBuffer<float> signal(2, noiseLength + sweepLength);

        // Pink noise by Paul Kellet's economy filter on white noise.
        juce::Random random(20261213);
        float b0 = 0, b1 = 0, b2 = 0;
        for (int i = 0; i < noiseLength; ++i)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            const float pink = (b0 + b1 + b2 + white * 0.1848f) * 0.05f;
            signal.setSample(0, i, pink);
            signal.setSample(1, i, pink);
        }

        const double f0 = 20.0, f1 = 20000.0, duration = sweepLength / sampleRate;
        const double k = std::log(f1 / f0);
        for (int i = 0; i < sweepLength; ++i)
        {
            const double t = i / sampleRate;
            const double phase = 2.0 * juce::MathConstants<double>::pi * f0 * duration / k * (std::exp(t / duration * k) - 1.0);
            const float s = float(0.25 * std::sin(phase));
            signal.setSample(0, noiseLength + i, s);
            signal.setSample(1, noiseLength + i, s);
        }
        return signal;
    }
};
