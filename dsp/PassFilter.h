#pragma once

#include "dsp/AnalogMatchedDesign.h"
#include "dsp/BandFilter.h"
#include "dsp/BandShape.h"
#include "dsp/SectionCascade.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// The global high-pass or low-pass filter: one second-order section whose frequency, slope and
// on/off all glide, so a host or a user can switch any of them while the music plays. Every state
// is the same section with its own numerator,
//
//     H(s) = (n2 s^2 + n1 s + n0) / (s^2 + k s + 1),
//
// so "off" is the numerator s^2 + k s + 1, the input itself, and a slope change moves k and the
// numerator from one prototype to the other; the section keeps running through it, its state
// always current. Every coefficient stays positive or zero on the way, so every section between
// is stable and minimum phase. The Analog shape's matched section is such a section too, at a
// frequency of its own, so a change of shape glides the same way.
class PassFilter
{
public:
    explicit PassFilter(bool isHighPass) : highPass(isHighPass) {}

    // The response the filter settles on, as a biquad (for curves and FIR designs): slope 0 is
    // 6 dB/octave, 1 is 12.
    static BiquadCoefficients design(bool highPass, int slope, double frequency, double sampleRate) noexcept;
    static BiquadCoefficients design(bool highPass, int slope, double frequency, double sampleRate, BandShape shape) noexcept;

    // Snaps to the targets set so far and clears the state.
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept;
    void setParameters(bool enabled, float frequency, int slope) noexcept;
    // Digital (the default) or Analog.
    void setShape(BandShape newShape) noexcept;
    void reset() noexcept;

    // Off and settled: the filter passes its input and need not run.
    bool isTransparent() const noexcept { return atRest() && !enabledTarget; }
    bool atRest() const noexcept { return current == target; }
    // A gliding filter steps every sample (a switch moves the mix between two quite different
    // outputs, and coarser steps would be heard as a zipper); it is run a sample at a time, then
    // advanced. A filter at rest runs whole blocks.
    int samplesToStep() const noexcept { return 1; }
    void advance(int samples) noexcept;

    SectionCascade::Section section() noexcept { return { &coefficients, &state[0], &state[1] }; }

private:
    struct Shape
    {
        double logFrequency = 0.0, k = 2.0, n2 = 1.0, n1 = 2.0, n0 = 1.0;
        bool operator==(const Shape& o) const noexcept
        {
            return logFrequency == o.logFrequency && k == o.k && n2 == o.n2 && n1 == o.n1 && n0 == o.n0;
        }
    };

    Shape shapeFor(bool enabled, float frequency, int slope) noexcept;
    Shape fitShape(AnalogMatchedDesign::Fit fit) const noexcept;
    // Arrived on the matched section of new settings: on to their resting fit.
    void settleOnRestingFit() noexcept;
    void step() noexcept;
    void design() noexcept;

    const bool highPass;
    double rate = 44100.0;
    double smoothing = 0.1;
    bool enabledTarget = false;
    float frequencyTarget = 1000.0f;
    int slopeTarget = 1;
    BandShape shape = BandShape::digital;
    Shape current, target;
    // The last Analog design and what it was made for (the settings come every block), and whether
    // it is the resting fit yet.
    struct FitInputs
    {
        float frequency = -1.0f;
        int slope = -1;
        double rate = 0.0;
        bool operator==(const FitInputs& o) const noexcept { return frequency == o.frequency && slope == o.slope && rate == o.rate; }
    };
    FitInputs fitted;
    Shape fittedShape;
    bool fittedAtRest = false;
    double designedLogFrequency = -1.0, warped = 0.0; // tan() only when the frequency moved
    SvfCoefficients coefficients;
    std::array<std::array<float, 2>, 2> state {};
};
