#include "dsp/OutputSpectrum.h"

#include <cmath>

double OutputSpectrum::bandFrequency(int band) noexcept
{
    return 20.0 * std::pow(2.0, band / 6.0);
}

void OutputSpectrum::prepare(double sampleRate)
{
    const double binHz = sampleRate / SpectrumFrames::size;
    const int lastBin = SpectrumFrames::numBins - 1;
    for (int b = 0; b < numBands; ++b)
    {
        const double centre = bandFrequency(b);
        int first = int(std::ceil(centre * std::pow(2.0, -1.0 / 12.0) / binHz));
        int end = int(std::ceil(centre * std::pow(2.0, 1.0 / 12.0) / binHz));
        if (end <= first)
        {
            first = int(std::lround(centre / binHz));
            end = first + 1;
        }
        if (centre >= 0.5 * sampleRate)
            first = end = 0;
        firstBin[size_t(b)] = std::min(first, lastBin);
        endBin[size_t(b)] = std::min(end, lastBin + 1);
    }
    smoothing = 1.0 - std::exp(-double(SpectrumFrames::hop) / sampleRate); // about a second
    reset();
}

void OutputSpectrum::reset() noexcept
{
    frames.reset();
    power.fill(0.0);
    levels.fill(-200.0f);
}

bool OutputSpectrum::process(const juce::AudioBuffer<float>& block) noexcept
{
    bool framed = false;
    frames.push(block, true, [this, &framed](const float* magnitudes)
    {
        // |X_k| / 2048 of a Hann-windowed frame: a full-scale sine's power over its bins is 3/32.
        constexpr double fullScale = 3.0 / 32.0;
        for (size_t b = 0; b < size_t(numBands); ++b)
        {
            double sum = 0.0;
            for (int k = firstBin[b]; k < endBin[b]; ++k)
                sum += double(magnitudes[k]) * magnitudes[k];
            power[b] += smoothing * (sum / fullScale - power[b]);
            levels[b] = endBin[b] > firstBin[b] ? float(10.0 * std::log10(std::max(power[b], 1e-20))) : -200.0f;
        }
        framed = true;
    });
    return framed;
}
