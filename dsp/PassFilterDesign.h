#pragma once

#include "dsp/SvfCoefficients.h"

#include <algorithm>
#include <cmath>

// The global high-pass and low-pass sections. 12 dB/octave is a Butterworth pair of poles; the
// 6 dB/octave slope is the first-order design as a second-order section whose double pole is
// cancelled by a zero (1 / (1 + s) = (1 + s) / (1 + s)^2), so a slope change never changes the
// filter order and the running state carries over.
struct PassFilterDesign
{
    enum Slope
    {
        slope6 = 0,
        slope12 = 1
    };

    static SvfCoefficients highPass(double sampleRate, float frequency, int slope)
    {
        const double g = warp(sampleRate, frequency);
        if (slope == slope12)
            return SvfCoefficients::fromPrototype(g, butterworthK, 1.0, -butterworthK, -1.0);
        return SvfCoefficients::fromPrototype(g, 2.0, 1.0, -1.0, -1.0);
    }

    static SvfCoefficients lowPass(double sampleRate, float frequency, int slope)
    {
        const double g = warp(sampleRate, frequency);
        if (slope == slope12)
            return SvfCoefficients::fromPrototype(g, butterworthK, 0.0, 0.0, 1.0);
        return SvfCoefficients::fromPrototype(g, 2.0, 0.0, 1.0, 1.0);
    }

    // Redesigns only when the frequency (compared exactly) or the slope changed since the last
    // design; the filter state is never touched. Returns whether it designed.
    static bool update(SvfCoefficients& coefficients, float& lastFrequency, int& lastSlope, bool isHighPass,
                       double sampleRate, float frequency, int slope)
    {
        if (frequency == lastFrequency && slope == lastSlope)
            return false;
        lastFrequency = frequency;
        lastSlope = slope;
        coefficients = isHighPass ? highPass(sampleRate, frequency, slope) : lowPass(sampleRate, frequency, slope);
        return true;
    }

private:
    static constexpr double butterworthK = 1.4142135623730951; // 1 / Q, Q = 1 / sqrt 2

    // At 22.05 kHz the LP's range reaches past Nyquist; the band filters' limit of 0.499 x rate
    // keeps it transparent there instead.
    static double warp(double sampleRate, float frequency)
    {
        const double f = std::min(double(frequency), 0.499 * sampleRate);
        return std::tan(3.141592653589793 * f / sampleRate);
    }
};
