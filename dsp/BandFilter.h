#pragma once

#include "dsp/SvfCoefficients.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Normalised second-order coefficients (a0 = 1), designed in double precision.
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Magnitude of the response at a frequency, as a linear gain.
    double magnitudeAt(double frequency, double sampleRate) const;
};

// One gliding second-order section: bell, high shelf, low shelf or notch. Owners write `type` and
// the targets directly; every 16 samples `tick` moves the current values a step towards the
// targets and redesigns, so parameter changes never click. Every channel follows the same
// coefficient trajectory, sample for sample.
class BandFilter
{
public:
    enum Type
    {
        bell = 0,
        highShelf = 1,
        lowShelf = 2,
        notch = 3
    };

    static constexpr int glideInterval = 16;
    static constexpr int maxChannels = 8;

    // The design every consumer shares (filters, display, FIR engines): frequency clamped to
    // [20 Hz, 0.499 x rate], Q to [0.05, 20], gains at or below -100 dB silence the band's term.
    // `design` gives the response as a biquad (for curves and FIR designs), `designSection` the
    // same response in the form the filters run.
    static BiquadCoefficients design(int type, double frequency, float gainDb, double q, double sampleRate);
    static SvfCoefficients designSection(int type, double frequency, float gainDb, double q, double sampleRate);
    // The same in two steps: the prewarped frequency tan(pi f / rate) of the clamped frequency,
    // and the section for it.
    static double prewarp(double frequency, double sampleRate);
    static SvfCoefficients designSection(int type, double prewarped, float gainDb, double q);

    // The Q a band of this type is designed with: a notch maps the 0.1..10 knob onto 10..40.
    static float designQ(int type, float q) { return type == notch ? (q - 0.1f) / 9.9f * 30.0f + 10.0f : q; }

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    // One glide-step opportunity per sample period; the step itself runs every 16th call.
    void tick() noexcept
    {
        if (++sampleCounter >= glideInterval)
            glideStep();
    }
    void updateCoefficients();

    // Owners that share one clock set it for all their filters, so every band steps at the same
    // moments whatever the block size.
    void setGlidePhase(int ticksSinceStep) noexcept { sampleCounter = ticksSinceStep % glideInterval; }
    // Ticks to come before the one that steps.
    int quietTicks() const noexcept { return glideInterval - 1 - sampleCounter; }
    // Ticks that do not step: at most quietTicks(), or any number at rest, where a step would
    // change nothing.
    void passTicks(int count) noexcept { sampleCounter = (sampleCounter + count) % glideInterval; }
    // True when a glide step would change nothing: the values have settled on the targets.
    bool atRest() const noexcept;

    // Filters every channel of a run in place, ticking the glide once per sample.
    void process(float* const* channels, int channelCount, int numSamples) noexcept;

    float processSample(float x, int channel) noexcept
    {
        auto& s = state[size_t(channel)];
        return coefficients.process(x, s[0], s[1]);
    }

    int type = bell;
    double sampleRate = 44100.0;
    int numChannels = 2;

    float frequency = 1000.0f;
    float gainDb = 0.0f;
    float gainOffsetDb = 0.0f;
    float q = 0.707f;

    float targetFrequency = 1000.0f;
    float targetGainDb = 0.0f;
    float targetGainOffsetDb = 0.0f;
    float targetQ = 0.707f;

    float smoothingMs = 15.0f;
    float smoothingCoeff = 0.2f;
    int sampleCounter = 0;

    SvfCoefficients coefficients;
    // Per channel: the section's two integrator states.
    std::vector<std::array<float, 2>> state;

private:
    void glideStep();
    float glideFrequency() noexcept;

    // The glide's results are pure functions of these inputs; remembering them lets a filter at
    // rest skip the transcendental maths while producing bit-identical values.
    struct DesignInputs
    {
        int type = -1;
        float frequency = 0.0f, gainDb = 0.0f, gainOffsetDb = 0.0f, q = 0.0f;
        double sampleRate = 0.0;
        bool operator==(const DesignInputs& o) const noexcept
        {
            return type == o.type && frequency == o.frequency && gainDb == o.gainDb
                   && gainOffsetDb == o.gainOffsetDb && q == o.q && sampleRate == o.sampleRate;
        }
    };

    DesignInputs designed;
    double warp = 0.0; // prewarp() of the designed frequency
    float restingFrequency = -1.0f;
    float restingTarget = -1.0f;
    float restingCoeff = -1.0f;

    // The targets of the last step that changed nothing (type -1: none yet).
    DesignInputs restingTargets;
};
