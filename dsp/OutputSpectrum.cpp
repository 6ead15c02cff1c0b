/*
 * Turns audio blocks into smoothed sixth-octave levels in dB. The bin ranges, gain corrections and
 * smoothing all depend on the sample rate, so `prepare` has to run before `process` and again when
 * the rate changes. `process` feeds samples, averaged down at high rates, into the frame
 * collector, whose callback runs `analyse` on a completed frame. Partial averages and smoothed
 * powers carry over from block to block until `reset`.
 */
#include "dsp/OutputSpectrum.h"

#include <cmath>

double OutputSpectrum::bandFrequency(int band) noexcept
{
    return 20.0 * std::pow(2.0, band / 6.0);
}

void OutputSpectrum::prepare(double sampleRate)
{
    factor = sampleRate > 128000.0 ? 4 : sampleRate > 64000.0 ? 2 : 1;
    const double rate = sampleRate / factor, binHz = rate / SpectrumFrames::size;
    const int lastBin = SpectrumFrames::numBins - 1;
    for (int b = 0; b < numBands; ++b)
    {
        const double centre = bandFrequency(b);
        int first = int(std::ceil(centre * std::pow(2.0, -1.0 / 12.0) / binHz));
        int end = int(std::ceil(centre * std::pow(2.0, 1.0 / 12.0) / binHz));
        // At 48 kHz band 0 spans bins 0.81 to 0.90, so both edges round up to 1 and no bin falls
        // inside; it takes the nearest, bin 1.
        if (end <= first)
        {
            first = int(std::lround(centre / binHz));
            end = first + 1;
        }
        // At 32 kHz the limit is 14400 Hz, so bands 57 (14482 Hz) and up stay empty.
        if (centre >= 0.45 * rate)
            first = end = 0;
        firstBin[size_t(b)] = std::min(first, lastBin);
        endBin[size_t(b)] = std::min(end, lastBin + 1);
        // An average of `factor` samples passes |sin(pi f factor / fs) / (factor sin(pi f / fs))|.
        const double x = juce::MathConstants<double>::pi * centre / sampleRate;
        const double passed = factor == 1 ? 1.0 : std::sin(x * factor) / (factor * std::sin(x));
        // Squared because it scales power; the floor caps the boost at 1000.
        correction[size_t(b)] = 1.0 / std::max(passed * passed, 1e-3);
    }
    smoothing = 1.0 - std::exp(-double(SpectrumFrames::hop) / rate); // about a second
    reset();
}

void OutputSpectrum::reset() noexcept
{
    frames.reset();
    pending = 0.0f;
    pendingCount = 0;
    power.fill(0.0);
    levels.fill(-200.0f);
}

bool OutputSpectrum::process(const juce::AudioBuffer<float>& block) noexcept
{
    bool framed = false;
    const auto onFrame = [this, &framed](const float* magnitudes)
    {
        analyse(magnitudes);
        framed = true;
    };
    const int channels = std::max(1, block.getNumChannels());
    if (factor == 1 || block.getNumChannels() == 0)
    {
        frames.push(block, true, onFrame);
        return framed;
    }
    // The mono mix averaged over `factor` samples, a stretch at a time.
    constexpr int stretch = 128;
    float averaged[stretch];
    float* const channel[1] = { averaged };
    const float scale = 1.0f / float(factor * channels);
    int count = 0;
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // With a factor of 4, a block of 10 samples gives two averages and leaves two samples
        // summed here for the next block.
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            pending += block.getSample(ch, i);
        if (++pendingCount < factor)
            continue;
        averaged[count++] = pending * scale;
        pending = 0.0f;
        pendingCount = 0;
        if (count == stretch)
        {
            frames.push(juce::AudioBuffer<float>(channel, 1, count), true, onFrame);
            count = 0;
        }
    }
    if (count > 0)
        frames.push(juce::AudioBuffer<float>(channel, 1, count), true, onFrame);
    return framed;
}

void OutputSpectrum::analyse(const float* magnitudes) noexcept
{
    // |X_k| / 2048 of a Hann-windowed frame: a full-scale sine's power over its bins is 3/32.
    constexpr double fullScale = 3.0 / 32.0;
    for (size_t b = 0; b < size_t(numBands); ++b)
    {
        double sum = 0.0;
        for (int k = firstBin[b]; k < endBin[b]; ++k)
            sum += double(magnitudes[k]) * magnitudes[k];
        power[b] += smoothing * (sum * correction[b] / fullScale - power[b]);
        // The 1e-20 floor keeps the logarithm finite in silence and lands on -200 dB, the same
        // reading as an empty band or a reset.
        levels[b] = endBin[b] > firstBin[b] ? float(10.0 * std::log10(std::max(power[b], 1e-20))) : -200.0f;
    }
}
