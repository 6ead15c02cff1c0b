#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The spectrum of 2048 samples: Hann-windowed, transformed, |X_k| / 2048 for k <= 1024. It keeps
// only the transform's tables and a scratch buffer, so the spectra of one instance (which are
// made one after the other, on one thread) share one.
class SpectrumTransform
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int size = 1 << fftOrder;
    static constexpr int numBins = size / 2 + 1;

    SpectrumTransform();

    // The magnitudes of the samples of a ring of `size`, oldest at `oldest`, into `magnitudes`
    // (numBins values).
    void magnitudesOf(const float* ring, int oldest, float* magnitudes) noexcept;

private:
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window, scratch;
};
