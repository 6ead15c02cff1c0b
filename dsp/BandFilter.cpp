#include "dsp/BandFilter.h"

#include <cmath>
#include <complex>

double BiquadCoefficients::magnitudeAt(double frequency, double sampleRate) const
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

BiquadCoefficients BandFilter::design(int type, double frequency, float gainDb, double q, double sampleRate)
{
    double f = frequency;
    f = f < 20.0 ? 20.0 : std::min(f, 0.499 * sampleRate);

    const double gainLinear = gainDb > -100.0f ? std::pow(10.0, double(gainDb) * 0.05) : 0.0;
    const double A = std::sqrt(gainLinear);
    const double qc = juce::jlimit(0.05, 20.0, q);

    const double w = f * 2.0 * juce::MathConstants<double>::pi / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s / (2.0 * qc);
    const double shelfTerm = 2.0 * std::sqrt(A) * alpha;

    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
    case highShelf:
        b0 = A * ((A + 1) + (A - 1) * c + shelfTerm);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - shelfTerm);
        a0 = (A + 1) - (A - 1) * c + shelfTerm;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - shelfTerm;
        break;
    case lowShelf:
        b0 = A * ((A + 1) - (A - 1) * c + shelfTerm);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - shelfTerm);
        a0 = (A + 1) + (A - 1) * c + shelfTerm;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - shelfTerm;
        break;
    default: // bell, and the notch, which is a narrow bell
        if (A <= 0.0)
            return { 0.0, 0.0, 0.0, 0.0, 0.0 }; // a gain at the floor passes nothing, as the shelves do
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
        break;
    }

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

void BandFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = int(spec.numChannels);
    z1.assign(size_t(numChannels), 0.0f);
    z2.assign(size_t(numChannels), 0.0f);

    frequency = targetFrequency;
    gainDb = targetGainDb;
    gainOffsetDb = targetGainOffsetDb;
    q = targetQ;

    smoothingCoeff = float(1.0 - std::exp(-(double(glideInterval) / sampleRate) / (double(smoothingMs) * 0.001)));
    restingCoeff = -1.0f;
    designed = {};
    updateCoefficients();
    sampleCounter = 0;
}

void BandFilter::reset()
{
    std::fill(z1.begin(), z1.end(), 0.0f);
    std::fill(z2.begin(), z2.end(), 0.0f);
    sampleCounter = 0;
}

void BandFilter::filterRun(float* x, int numSamples, float& s1, float& s2) const noexcept
{
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    for (int i = 0; i < numSamples; ++i)
    {
        const float in = x[i];
        const float y = c0 * in + s1;
        s1 = c1 * in - d1 * y + s2;
        s2 = c2 * in - d2 * y;
        x[i] = y;
    }
}

void BandFilter::process(float* samples, int numSamples, int channel, bool drivesGlide) noexcept
{
    float s1 = z1[size_t(channel)], s2 = z2[size_t(channel)];
    int i = 0;
    while (i < numSamples)
    {
        const int remaining = numSamples - i;
        if (drivesGlide)
        {
            const int quietTicks = glideInterval - 1 - sampleCounter;
            if (quietTicks < remaining)
            {
                // The glide step lands inside this run: filter up to it, step, then go on.
                filterRun(samples + i, quietTicks, s1, s2);
                i += quietTicks;
                sampleCounter += quietTicks;
                tick();
                filterRun(samples + i, 1, s1, s2);
                ++i;
                continue;
            }
            sampleCounter += remaining;
        }
        filterRun(samples + i, remaining, s1, s2);
        i = numSamples;
    }
    z1[size_t(channel)] = s1;
    z2[size_t(channel)] = s2;
}

float BandFilter::glideFrequency() noexcept
{
    // A step that left the frequency unchanged will leave it unchanged again for the same target
    // and coefficient, so the logarithms and the exponential can be skipped.
    if (frequency == restingFrequency && targetFrequency == restingTarget && smoothingCoeff == restingCoeff)
        return frequency;

    const float from = frequency;
    const float L = std::log(std::max(1.0f, frequency));
    const float next = std::exp(L + (std::log(std::max(1.0f, targetFrequency)) - L) * smoothingCoeff);

    if (next == from)
    {
        restingFrequency = from;
        restingTarget = targetFrequency;
        restingCoeff = smoothingCoeff;
    }
    return next;
}

void BandFilter::glideStep()
{
    sampleCounter = 0;

    frequency = glideFrequency();
    gainDb = gainDb + (targetGainDb - gainDb) * smoothingCoeff;
    gainOffsetDb = gainOffsetDb + (targetGainOffsetDb - gainOffsetDb) * smoothingCoeff;
    q = q + (targetQ - q) * smoothingCoeff;
    updateCoefficients();
}

void BandFilter::updateCoefficients()
{
    const DesignInputs inputs { type, frequency, gainDb, gainOffsetDb, q, sampleRate };
    if (inputs == designed)
        return; // the design is a pure function of these: the coefficients are already right

    designed = inputs;
    const float totalGainDb = gainDb + gainOffsetDb;
    const auto c = design(type, double(frequency), totalGainDb, double(q), sampleRate);
    b0 = float(c.b0);
    b1 = float(c.b1);
    b2 = float(c.b2);
    a1 = float(c.a1);
    a2 = float(c.a2);
}
