#include "dsp/AutoGain.h"
#include "dsp/MeterStats.h"

void AutoGain::setReference(const juce::AudioBuffer<float>& input) noexcept
{
    referenceRms = MeterStats::measureRms(input);
}

void AutoGain::process(const juce::AudioBuffer<float>& output) noexcept
{
    const float outputRms = MeterStats::measureRms(output);
    if (referenceRms <= 1e-6f || outputRms <= 1e-6f)
        return; // silence says nothing about the difference
    auto dB = [](float x) { return std::max(20.0f * std::log10(x), -100.0f); };
    const float difference = juce::jlimit(-12.0f, 12.0f, dB(referenceRms) - dB(outputRms));
    const double blocksAtReference = output.getNumSamples() * 48000.0 / (512.0 * rate);
    const auto step = float(1.0 - std::pow(0.92, blocksAtReference));
    const float current = gain.load();
    gain.store(current + step * (difference - current));
}
