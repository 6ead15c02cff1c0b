#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Coefficients of the global high-pass and low-pass filters as six-value second-order sets
// (b0, b1, b2, a0, a1, a2). The 6 dB/octave slope is a first-order design stored in second-order
// form, so a slope change never changes the filter order and the running state carries over.
struct PassFilterDesign
{
    enum Slope
    {
        slope6 = 0,
        slope12 = 1
    };

    using Coefficients = std::array<float, 6>;

    static Coefficients highPass(double sampleRate, float frequency, int slope)
    {
        frequency = belowNyquist(sampleRate, frequency);
        if (slope == slope12)
            return juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass(sampleRate, frequency, butterworthQ);

        const float n = firstOrderWarp(sampleRate, frequency);
        const float b0 = 1.0f / (n + 1.0f);
        return { b0, -b0, 0.0f, 1.0f, (n - 1.0f) / (n + 1.0f), 0.0f };
    }

    static Coefficients lowPass(double sampleRate, float frequency, int slope)
    {
        frequency = belowNyquist(sampleRate, frequency);
        if (slope == slope12)
            return juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass(sampleRate, frequency, butterworthQ);

        const float n = firstOrderWarp(sampleRate, frequency);
        const float b0 = n / (n + 1.0f);
        return { b0, b0, 0.0f, 1.0f, (n - 1.0f) / (n + 1.0f), 0.0f };
    }

    // Redesigns a running filter only when its frequency (compared exactly) or slope changed since
    // the last design; the filter state is never touched. Returns whether it designed. Once the
    // coefficient set has held a design, assigning another allocates nothing.
    template <typename StereoFilter>
    static bool update(StereoFilter& filter, float& lastFrequency, int& lastSlope, bool isHighPass,
                       double sampleRate, float frequency, int slope)
    {
        if (frequency == lastFrequency && slope == lastSlope)
            return false;
        lastFrequency = frequency;
        lastSlope = slope;
        *filter.state = isHighPass ? highPass(sampleRate, frequency, slope) : lowPass(sampleRate, frequency, slope);
        return true;
    }

private:
    static constexpr float butterworthQ = 0.70710677f;

    // At 22.05 kHz the LP's range reaches past Nyquist, where the bilinear design turns unstable;
    // the band filters' limit of 0.499 x rate keeps it transparent there instead.
    static float belowNyquist(double sampleRate, float frequency)
    {
        return std::min(frequency, float(0.499 * sampleRate));
    }

    static float firstOrderWarp(double sampleRate, float frequency)
    {
        return std::tan(frequency * 3.1415927f / float(sampleRate));
    }
};
