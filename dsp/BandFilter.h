#pragma once

#include <juce_dsp/juce_dsp.h>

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
// targets and redesigns, so parameter changes never click.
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

    // The design every consumer shares (filters, display, FIR engines): frequency clamped to
    // [20 Hz, 0.499 x rate], Q to [0.05, 20], gains at or below -100 dB silence the band's term.
    static BiquadCoefficients design(int type, double frequency, float gainDb, double q, double sampleRate);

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

    // Filters a run of one channel in place, bit-identical to calling tick() (when this channel
    // drives the glide) and processSample() for each sample, with the state kept in registers.
    void process(float* samples, int numSamples, int channel, bool drivesGlide) noexcept;

    float processSample(float x, int channel) noexcept
    {
        auto& s1 = z1[size_t(channel)];
        auto& s2 = z2[size_t(channel)];
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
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

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::vector<float> z1, z2;

private:
    void glideStep();
    void filterRun(float* samples, int numSamples, float& s1, float& s2) const noexcept;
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
    float restingFrequency = -1.0f;
    float restingTarget = -1.0f;
    float restingCoeff = -1.0f;
};
