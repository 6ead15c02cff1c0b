#pragma once

#include "dsp/SpectrumFrames.h"
#include "dsp/SpectrumTransform.h"

#include <array>

// A signal's short-term spectrum in sixth-octave bands (centres 20 Hz x 2^(k / 6), k < 60): each
// band's power (its bins, or the nearest bin where the band is narrower than one), smoothed over
// about a second, in dB against a full-scale sine. Above 64 kHz the mono mix is first averaged over
// 2 or 4 samples, so that a 2048-point frame spans the same time (bins of about 23 Hz) at every
// rate; the averaging's loss towards 20 kHz is given back band by band.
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
    void analyse(const float* magnitudes) noexcept;

    SpectrumFrames frames;
    int factor = 1;      // host samples per sample analysed
    float pending = 0.0f; // the sum of the samples of an average not yet complete
    int pendingCount = 0;
    std::array<int, numBands> firstBin {}, endBin {}; // [first, end) per band; empty above Nyquist
    std::array<double, numBands> correction {};       // the averaging's loss, given back
    std::array<double, numBands> power {};
    Levels levels {};
    double smoothing = 1.0;
};
