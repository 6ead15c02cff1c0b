/*
 * Scales the processed output by a slowly moving gain that brings its K-weighted loudness to that
 * of the input. For each block setReference runs first and stores the input's power per sample;
 * process then pairs it with the output's power, feeds both running averages and applies the gain.
 * Every 16 samples step turns the ratio of the averages into a target in dB and sets the next
 * stretch of the gain ramp. prepare comes before all of this, as it sizes the power buffers and
 * designs the filters.
 */
#include "dsp/AutoGain.h"

#include <cmath>

namespace
{
constexpr double silentPower = 1e-10; // -100 dBFS: nothing to match
constexpr double pi = 3.14159265358979323846;
} // namespace

void AutoGain::KWeighting::design(double sampleRate) noexcept
{
    // The BS.1770 pre-filter (a +4 dB shelf above 1.7 kHz, the head's effect) and its RLB
    // high-pass, from the analogue prototypes behind the standard's 48 kHz coefficients.
    {
        const double gainDb = 3.999843853973347, q = 0.7071752369554196, fc = 1681.974450955533;
        const double k = std::tan(pi * fc / sampleRate), vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double q = 0.5003270373238773, fc = 38.13547087602444;
        const double k = std::tan(pi * fc / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        // This numerator is not divided by a0; the small gain that leaves is the same for input
        // and output, so it cancels in their ratio.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    reset();
}

void AutoGain::prepare(const juce::dsp::ProcessSpec& spec)
{
    for (auto* filters : { &referenceWeighting, &outputWeighting })
        for (auto& filter : *filters)
            filter.design(spec.sampleRate);
    referencePower.assign(spec.maximumBlockSize, 0.0);
    outputPower.assign(spec.maximumBlockSize, 0.0);
    averaging = 1.0 - std::exp(-1.0 / (averagingSeconds * spec.sampleRate));
    // The gain moves once per step, so the exponent covers 16 samples: at 48 kHz, 16 / 9600 gives
    // about 0.00167 of the remaining distance per step.
    glide = 1.0 - std::exp(-double(stepInterval) / (glideSeconds * spec.sampleRate));
    clock = 0;
    referenceAverage = outputAverage = 0.0;
    referenceSamples = 0;
    // The compensation learnt so far stays: a host that stops and starts again keeps it.
    stepStart = stepEnd = float(std::pow(10.0, currentDb / 20.0));
}

void AutoGain::reset() noexcept
{
    for (auto* filters : { &referenceWeighting, &outputWeighting })
        for (auto& filter : *filters)
            filter.reset();
    referenceAverage = outputAverage = 0.0;
    currentDb = 0.0;
    stepStart = stepEnd = 1.0f;
    gain.store(0.0f);
}

void AutoGain::weightedPower(const juce::AudioBuffer<float>& buffer, std::array<KWeighting, 2>& filters,
                             double* power) noexcept
{
    const int n = buffer.getNumSamples();
    std::fill(power, power + n, 0.0);
    for (int ch = 0; ch < std::min(2, buffer.getNumChannels()); ++ch)
    {
        const float* x = buffer.getReadPointer(ch);
        auto& filter = filters[size_t(ch)];
        for (int i = 0; i < n; ++i)
        {
            const double y = filter.process(double(x[i]));
            power[i] += y * y;
        }
    }
}

void AutoGain::setReference(const juce::AudioBuffer<float>& input) noexcept
{
    referenceSamples = std::min(input.getNumSamples(), int(referencePower.size()));
    // A view of the input's own samples, not a copy. The cast is needed because AudioBuffer takes
    // writable pointers; weightedPower only reads through them.
    const juce::AudioBuffer<float> measured(const_cast<float* const*>(input.getArrayOfReadPointers()),
                                            input.getNumChannels(), referenceSamples);
    weightedPower(measured, referenceWeighting, referencePower.data());
}

void AutoGain::step() noexcept
{
    double target = 0.0;
    // Powers of 0.04 against 0.01 give 10 log10(4), about +6 dB. When either side is silent the
    // target is the current gain, so the glide below moves nothing.
    if (enabled)
        target = referenceAverage > silentPower && outputAverage > silentPower
                     ? juce::jlimit(-12.0, 12.0, 10.0 * std::log10(referenceAverage / outputAverage))
                     : currentDb;
    currentDb += glide * (target - currentDb);
    // The glide only approaches zero, so the last trace is cut off; this lets process take its
    // early exit. From 6 dB that is about 2.2 seconds.
    if (!enabled && std::abs(currentDb) < 1e-4)
        currentDb = 0.0;
    stepStart = stepEnd;
    stepEnd = float(std::pow(10.0, currentDb / 20.0));
    gain.store(float(currentDb));
}

void AutoGain::process(juce::AudioBuffer<float>& output) noexcept
{
    const int n = std::min(output.getNumSamples(), int(outputPower.size()));
    if (!enabled && currentDb == 0.0 && stepEnd == 1.0f)
    {
        referenceAverage = outputAverage = 0.0; // switched on later, it measures afresh
        clock = (clock + n) % stepInterval;
        return;
    }

    // Measured before the gain is applied below, so the compensation never feeds back into its own
    // measurement.
    weightedPower(output, outputWeighting, outputPower.data());
    const int channels = output.getNumChannels();
    for (int i = 0; i < n; ++i)
    {
        const double reference = i < referenceSamples ? referencePower[size_t(i)] : 0.0;
        referenceAverage += averaging * (reference - referenceAverage);
        outputAverage += averaging * (outputPower[size_t(i)] - outputAverage);

        // The ramp ends exactly on stepEnd: clock 0 gives 1/16 of the way and clock 15 all of it,
        // where the next ramp starts.
        const float g = stepStart + (stepEnd - stepStart) * float(clock + 1) / float(stepInterval);
        for (int ch = 0; ch < channels; ++ch)
            output.getWritePointer(ch)[i] *= g;
        if (++clock == stepInterval)
        {
            clock = 0;
            step();
        }
    }
    // A stored reference serves one block; without a new one, the next block is compared with
    // silence.
    referenceSamples = 0;
}
