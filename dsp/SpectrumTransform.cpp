#include "dsp/SpectrumTransform.h"

#include <cmath>

SpectrumTransform::SpectrumTransform() : window(size_t(size)), scratch(size_t(2 * size), 0.0f)
{
    // A symmetric Hann window whose ends are 0.
    for (int k = 0; k < size; ++k)
        window[size_t(k)] = (1.0f - std::cos(2.0f * juce::MathConstants<float>::pi * float(k) / 2047.0f)) / 2.0f;
}

void SpectrumTransform::magnitudesOf(const float* ring, int oldest, float* magnitudes) noexcept
{
    // Unrolls the ring: the same samples, oldest first, that a sliding buffer would hold.
    std::copy(ring + oldest, ring + size, scratch.begin());
    std::copy(ring, ring + oldest, scratch.begin() + (size - oldest));
    for (int k = 0; k < size; ++k)
        scratch[size_t(k)] *= window[size_t(k)];
    fft.performRealOnlyForwardTransform(scratch.data(), false);
    for (int k = 0; k < numBins; ++k)
    {
        const float re = scratch[size_t(2 * k)], im = scratch[size_t(2 * k + 1)];
        magnitudes[k] = std::sqrt(re * re + im * im) / 2048.0f;
    }
}
