#include "dsp/PassFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double butterworthK = 1.4142135623730951; // 1 / Q, Q = 1 / sqrt 2
constexpr double glideSeconds = 0.01;               // time constant of every glide
} // namespace

PassFilter::Shape PassFilter::shapeFor(bool enabled, float frequency, int slope) noexcept
{
    if (shape == BandShape::analog && enabled)
    {
        const FitInputs inputs { frequency, slope, rate };
        if (!(fitted == inputs))
        {
            // New settings while playing: the glide goes to the matched section, and on from there
            // to the resting fit once it has arrived (see step()).
            fitted = inputs;
            fittedShape = fitShape(AnalogMatchedDesign::Fit::moving);
            fittedAtRest = false;
        }
        return fittedShape;
    }

    // 12 dB/octave is a Butterworth pair of poles; 6 dB/octave the first-order response as a
    // second-order one whose double pole is cancelled by a zero (1 / (1 + s) = (1 + s) / (1 + s)^2).
    Shape s;
    s.logFrequency = std::log(std::max(double(frequency), 1.0));
    const bool steep = slope != 0;
    s.k = steep ? butterworthK : 2.0;
    if (!enabled)
    {
        s.n1 = s.k; // the input itself: the numerator is the denominator
        return s;
    }
    // s^2 (12 dB HP), s^2 + s (6 dB HP), 1 (12 dB LP) or s + 1 (6 dB LP) over s^2 + k s + 1.
    s.n2 = highPass ? 1.0 : 0.0;
    s.n1 = steep ? 0.0 : 1.0;
    s.n0 = highPass ? 0.0 : 1.0;
    return s;
}

PassFilter::Shape PassFilter::fitShape(AnalogMatchedDesign::Fit fit) const noexcept
{
    const auto s = AnalogMatchedDesign::passSection(highPass, fitted.slope, double(fitted.frequency), rate, fit);
    // The frequency whose prewarped value is the design's g: the glide moves in frequency.
    const double equivalent = std::atan(s.g) * rate / 3.141592653589793;
    return { std::log(std::max(equivalent, 1.0)), s.k, s.m0, s.m1 + s.m0 * s.k, s.m2 + s.m0 };
}

BiquadCoefficients PassFilter::design(bool isHighPass, int slope, double frequency, double sampleRate) noexcept
{
    // The prototypes the section runs, through the same prewarped bilinear transform: Butterworth,
    // or the first-order response with its pole doubled and cancelled by a zero.
    const double g = std::tan(3.141592653589793 * std::min(std::max(frequency, 1.0), 0.499 * sampleRate) / sampleRate);
    const bool steep = slope != 0;
    return BiquadCoefficients::fromBilinear(g, steep ? butterworthK : 2.0, isHighPass ? 1.0 : 0.0, steep ? 0.0 : 1.0,
                                            isHighPass ? 0.0 : 1.0);
}

BiquadCoefficients PassFilter::design(bool isHighPass, int slope, double frequency, double sampleRate, BandShape shape) noexcept
{
    if (shape == BandShape::digital)
        return design(isHighPass, slope, frequency, sampleRate);
    return BandFilter::biquadOf(AnalogMatchedDesign::passSection(isHighPass, slope, frequency, sampleRate));
}

void PassFilter::prepare(const juce::dsp::ProcessSpec& spec) noexcept
{
    rate = spec.sampleRate;
    smoothing = 1.0 - std::exp(-1.0 / (rate * glideSeconds));
    if (shape == BandShape::analog)
    {
        target = shapeFor(enabledTarget, frequencyTarget, slopeTarget); // the fit depends on the rate
        settleOnRestingFit();
    }
    current = target;
    designedLogFrequency = -1.0;
    design();
    reset();
}

void PassFilter::setParameters(bool enabled, float frequency, int slope) noexcept
{
    enabledTarget = enabled;
    frequencyTarget = frequency;
    slopeTarget = slope;
    target = shapeFor(enabled, frequency, slope);
}

void PassFilter::setShape(BandShape newShape) noexcept
{
    if (newShape == shape)
        return;
    shape = newShape;
    target = shapeFor(enabledTarget, frequencyTarget, slopeTarget);
}

void PassFilter::reset() noexcept
{
    state = {};
}

void PassFilter::advance(int samples) noexcept
{
    if (samples > 0 && !atRest())
        step();
}

void PassFilter::step() noexcept
{
    auto glide = [this](double& value, double goal)
    {
        value += (goal - value) * smoothing;
        if (std::abs(goal - value) <= 1e-6 * std::max(1.0, std::abs(goal)))
            value = goal;
    };
    glide(current.logFrequency, target.logFrequency);
    glide(current.k, target.k);
    glide(current.n2, target.n2);
    glide(current.n1, target.n1);
    glide(current.n0, target.n0);
    if (current == target)
        settleOnRestingFit();
    design();
}

void PassFilter::settleOnRestingFit() noexcept
{
    if (fittedAtRest || shape != BandShape::analog || !enabledTarget || !(target == fittedShape))
        return;
    fittedShape = fitShape(AnalogMatchedDesign::Fit::resting);
    fittedAtRest = true;
    target = fittedShape;
}

void PassFilter::design() noexcept
{
    // At 22.05 kHz the LP's range reaches past Nyquist; the band filters' limit of 0.499 x rate
    // keeps it transparent there instead.
    if (current.logFrequency != designedLogFrequency)
    {
        designedLogFrequency = current.logFrequency;
        warped = std::tan(3.141592653589793 * std::min(std::exp(current.logFrequency), 0.499 * rate) / rate);
    }
    // The kernel's mix from the numerator: m0 = n2, m1 = n1 - n2 k, m2 = n0 - n2.
    coefficients = SvfCoefficients::fromPrototype(warped, current.k, current.n2, current.n1 - current.n2 * current.k, current.n0 - current.n2);
}
