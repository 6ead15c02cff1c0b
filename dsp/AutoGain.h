#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// Loudness compensation: the gain that brings the output back to the input's loudness. Both are
// measured as ITU-R BS.1770 does (K-weighted power, the channels summed) and averaged over a few
// seconds, sample by sample; the gain moves every 16 samples of a clock counted from prepare and
// is interpolated in between, so it is the same at any block size. Within +-12 dB; silence on
// either side holds it; switched off, it glides back to 0 dB.
class AutoGain
{
public:
    static constexpr int stepInterval = 16;
    static constexpr double averagingSeconds = 2.0; // time constant of the power averages
    static constexpr double glideSeconds = 0.2;     // of the gain towards the measured difference

    void prepare(const juce::dsp::ProcessSpec& spec);
    // Back to no compensation, nothing measured.
    void reset() noexcept;
    void setEnabled(bool shouldCompensate) noexcept { enabled = shouldCompensate; }
    // Before the processing: the signal whose loudness the output is to match (up to the prepared
    // block size, one call per block).
    void setReference(const juce::AudioBuffer<float>& input) noexcept;
    // After it: measures the output and applies the compensation, in place.
    void process(juce::AudioBuffer<float>& output) noexcept;

    // The compensation now, in dB; any thread.
    float gainDb() const noexcept { return gain.load(); }

private:
    // BS.1770's K-weighting (a high shelf and a high-pass), designed for the rate from its
    // analogue prototype, run in double on one channel.
    struct KWeighting
    {
        struct Section
        {
            double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
            double process(double x) noexcept
            {
                const double y = b0 * x + z1;
                z1 = b1 * x - a1 * y + z2;
                z2 = b2 * x - a2 * y;
                return y;
            }
        };
        Section shelf, highPass;
        void design(double sampleRate) noexcept;
        void reset() noexcept { shelf.z1 = shelf.z2 = highPass.z1 = highPass.z2 = 0.0; }
        double process(double x) noexcept { return highPass.process(shelf.process(x)); }
    };

    // The K-weighted power of a block, summed over (up to two) channels, per sample.
    void weightedPower(const juce::AudioBuffer<float>& buffer, std::array<KWeighting, 2>& filters, double* power) noexcept;
    void step() noexcept;

    std::array<KWeighting, 2> referenceWeighting, outputWeighting;
    std::vector<double> referencePower, outputPower;
    int referenceSamples = 0;
    double averaging = 0.0, glide = 0.0; // one-pole coefficients per sample and per step
    double referenceAverage = 0.0, outputAverage = 0.0;
    double currentDb = 0.0;         // the gain at the last step
    float stepStart = 1.0f, stepEnd = 1.0f;
    int clock = 0;                  // samples since the last step
    bool enabled = false;
    std::atomic<float> gain { 0.0f };
};
