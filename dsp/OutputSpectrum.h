#pragma once

#include "dsp/SpectrumFrames.h"
#include "dsp/SpectrumTransform.h"

#include <array>
#include <vector>

// A signal's short-term spectrum in sixth-octave bands (centres 20 Hz x 2^(k / 6), k < 60), a
// frame every 2048 samples: each band's power (its bins, or the nearest bin where the band is
// narrower than one), smoothed over about a second, in dB against a full-scale sine.
class OutputSpectrum
{
public:
    static constexpr int numBands = 60;
    static double bandFrequency(int band) noexcept;
    using Levels = std::array<float, numBands>;

    void prepare(double sampleRate);
    void reset() noexcept;

    // Feeds a block; true when it completed a frame and the levels are new.
    bool process(const juce::AudioBuffer<float>& block) noexcept;
    const Levels& levelsDb() const noexcept { return levels; }

private:
    SpectrumFrames frames;
    std::array<int, numBands> firstBin {}, endBin {}; // [first, end) per band; empty above Nyquist
    std::array<double, numBands> power {};
    Levels levels {};
    double smoothing = 1.0;
};
