#include "dsp/SpectrumFrames.h"

#include <cmath>

SpectrumFrames::SpectrumFrames()
    : window(size_t(size)), fftData(size_t(2 * size), 0.0f), history(size_t(size), 0.0f), magnitudes(size_t(numBins))
{
    // A symmetric Hann window whose ends are 0.
    for (int k = 0; k < size; ++k)
        window[size_t(k)] = (1.0f - std::cos(2.0f * juce::MathConstants<float>::pi * float(k) / 2047.0f)) / 2.0f;
}

void SpectrumFrames::reset()
{
    std::fill(history.begin(), history.end(), 0.0f);
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0f);
    writeIndex = 0;
    count = 0;
    sinceFrame = 0;
}

void SpectrumFrames::copyRecentInput(float* destination) const noexcept
{
    // Unrolls the ring: the same 2048 samples, oldest first, that a sliding buffer would hold.
    const auto oldest = history.begin() + writeIndex;
    std::copy(oldest, history.end(), destination);
    std::copy(history.begin(), oldest, destination + (history.end() - oldest));
}

void SpectrumFrames::computeFrame()
{
    copyRecentInput(fftData.data());
    for (int k = 0; k < size; ++k)
        fftData[size_t(k)] *= window[size_t(k)];
    fft.performRealOnlyForwardTransform(fftData.data(), false);
    for (int k = 0; k < numBins; ++k)
    {
        const float re = fftData[size_t(2 * k)], im = fftData[size_t(2 * k + 1)];
        magnitudes[size_t(k)] = std::sqrt(re * re + im * im) / 2048.0f;
    }
}
