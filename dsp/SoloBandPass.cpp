/*
 * Turns a band's centre and Q into two edges, then filters a stereo block with a low-pass at the
 * upper one and a high-pass at the lower. setParameters writes the sections that process reads,
 * and it needs the rate from prepare, because both edges are limited by it.
 */
#include "dsp/SoloBandPass.h"
#include "dsp/AnalogMatchedDesign.h"
#include "dsp/SectionCascade.h"

void SoloBandPass::prepare(const juce::dsp::ProcessSpec& spec) noexcept
{
    rate = spec.sampleRate;
    lastFrequency = 0.0f;
    reset();
}

void SoloBandPass::reset() noexcept
{
    states = {};
}

void SoloBandPass::setParameters(float frequency, float q) noexcept
{
    // Measured from the frequency at the last clearing, not the last call, so small steps add up:
    // 1000, 1000.6, 1001.2 Hz clears again at the third.
    if (std::abs(frequency - lastFrequency) > 1.0f)
    {
        states = {};
        lastFrequency = frequency;
    }

    const double qs = q > 0.5f ? double(q) : 0.5;
    // The edges lie frequency / Q apart, with the centre as their geometric mean: Q 1 at 1000 Hz
    // gives 618 and 1618 Hz.
    const double a = 1.0 / (2.0 * qs), b = std::sqrt(1.0 + a * a);
    auto edge = [this](double hz) { return juce::jlimit(20.0, 0.49 * rate, hz); };
    const double low = edge((b - a) * frequency), high = edge((b + a) * frequency);
    const double pi = juce::MathConstants<double>::pi;

    if (shape == BandShape::analog)
    {
        if (frequency != fittedFrequency || q != fittedQ || rate != fittedRate)
        {
            const auto toSection = [](const AnalogMatchedDesign::Section& s)
            { return SvfCoefficients::fromPrototype(s.g, s.k, s.m0, s.m1, s.m2); };
            // An audition's edges need not be exact: the matched sections, cheap to move.
            lowPass = toSection(AnalogMatchedDesign::passSection(false, 1, high, rate, AnalogMatchedDesign::Fit::moving));
            highPass = toSection(AnalogMatchedDesign::passSection(true, 1, low, rate));
            fittedFrequency = frequency;
            fittedQ = q;
            fittedRate = rate;
        }
        return;
    }
    // The digital design overwrites the same sections, so the analog fit is forgotten; otherwise a
    // return to analog with unchanged settings would keep digital coefficients.
    fittedFrequency = -1.0f;

    // Butterworth-like pairs (k = 1.414): the low-pass at the upper edge, the high-pass at the lower.
    lowPass = SvfCoefficients::fromPrototype(std::tan(pi * high / rate), 1.414, 0.0, 0.0, 1.0);
    highPass = SvfCoefficients::fromPrototype(std::tan(pi * low / rate), 1.414, 1.0, -1.414, -1.0);
}

void SoloBandPass::process(float* left, float* right, int numSamples) noexcept
{
    const SectionCascade::Section sections[2] = { { &lowPass, &states[0], &states[1] },
                                                  { &highPass, &states[2], &states[3] } };
    SectionCascade::process(sections, 2, left, right, numSamples);
}
