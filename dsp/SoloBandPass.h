#pragma once

#include "dsp/BandShape.h"
#include "dsp/SvfCoefficients.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// What a soloed band lets through: its region of the spectrum, a second-order low-pass at the
// upper edge of the band followed by a second-order high-pass at the lower edge, the edges set so
// the pass band is as wide as the band's own Q says (a Q below 0.5 counts as 0.5).
class SoloBandPass
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    // The band's frequency and design Q. A frequency that moved by more than 1 Hz starts the
    // filters from silence.
    void setParameters(float frequency, float q) noexcept;
    // Digital (the default) or Analog, as the bands: takes effect at the next setParameters.
    void setShape(BandShape newShape) noexcept { shape = newShape; }
    // Two channels in place.
    void process(float* left, float* right, int numSamples) noexcept;

private:
    double rate = 44100.0;
    float lastFrequency = 0.0f;
    BandShape shape = BandShape::digital;
    // What the Analog sections were last designed for: a design costs a few hundred nanoseconds,
    // settings come every block.
    float fittedFrequency = -1.0f, fittedQ = -1.0f;
    double fittedRate = 0.0;
    SvfCoefficients lowPass, highPass;
    // The low-pass's states (left, right), then the high-pass's.
    std::array<std::array<float, 2>, 4> states {};
};
