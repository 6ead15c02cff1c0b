#pragma once

#include "dsp/AnalogMatchedDesign.h"
#include "dsp/BandShape.h"
#include "dsp/SectionCascade.h"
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

    // The bilinear image of (n2 s^2 + n1 s + n0) / (s^2 + k s + 1), s normalised to the prewarped g.
    static BiquadCoefficients fromBilinear(double g, double k, double n2, double n1, double n0) noexcept;
};

// One gliding second-order section: bell, high shelf, low shelf or notch. Owners set the targets;
// every 16 samples `tick` moves the current values a step towards them and redesigns, so
// parameter changes never click. Every channel follows the same coefficient trajectory, sample
// for sample.
//
// Digital redesigns from the gliding values at every step, so every section on the way is the
// design of the values on the way. Analog does the same with its matched sections, or (where the
// owner asks, for filters whose targets move often: static bands under automation, spectral cuts)
// plays sections between the designs at the two ends of each glide, which costs one design per new
// target instead of one per step; once the values have arrived it glides on to the resting fit
// (AnalogMatchedDesign::Fit). Either way every section is stable and minimum phase. A change of
// shape glides between the two designs of the values of the moment (see
// AnalogMatchedDesign::between).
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
    static constexpr float glideMs = 15.0f; // time constant of every glide

    // The design every consumer shares (filters, display, FIR engines): frequency clamped to
    // [20 Hz, 0.499 x rate], Q to [0.05, 20], gains at or below -100 dB silence the band's term.
    // `design` gives the response as a biquad (for curves and FIR designs), `designSection` the
    // same response in the form the filters run.
    static BiquadCoefficients design(int type, double frequency, float gainDb, double q, double sampleRate);
    // The same response in either shape: Analog gives the matched section.
    static BiquadCoefficients design(int type, double frequency, float gainDb, double q, double sampleRate, BandShape shape);
    // A section in the kernel's prototype form as a biquad.
    static BiquadCoefficients biquadOf(const AnalogMatchedDesign::Section& section);
    static SvfCoefficients designSection(int type, double frequency, float gainDb, double q, double sampleRate);
    // The same in two steps: the prewarped frequency tan(pi f / rate) of the clamped frequency,
    // and the section for it.
    static double prewarp(double frequency, double sampleRate);
    static SvfCoefficients designSection(int type, double prewarped, float gainDb, double q);
    // The analogue prototype the digital design transforms, in the kernel's prototype form.
    static AnalogMatchedDesign::Section digitalPrototype(int type, double prewarped, float gainDb, double q);

    // The Q a band of this type is designed with: a notch maps the 0.1..10 knob onto 10..40.
    static float designQ(int type, float q) { return type == notch ? (q - 0.1f) / 9.9f * 30.0f + 10.0f : q; }

    // Snaps the current values to the targets set so far and clears the state.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();

    // Where the glide goes. The type changes at the next step; the gain offset is the dynamic
    // path's movement on top of the gain.
    void setTargets(int type, float frequency, float gainDb, float q) noexcept
    {
        filterType = type;
        target.frequency = frequency;
        target.gainDb = gainDb;
        target.q = q;
    }
    void setGainOffset(float offsetDb) noexcept { target.gainOffsetDb = offsetDb; }
    // Digital (the default) or Analog; a change glides at the next steps.
    void setShape(BandShape newShape) noexcept
    {
        shape = newShape;
        target.analogMix = newShape == BandShape::analog ? 1.0f : 0.0f;
    }
    BandShape bandShape() const noexcept { return shape; }
    // In Analog, glides play sections between the designs at their two ends
    // (AnalogMatchedDesign::between), as far along as the values have come, instead of designing
    // every step, and arrive exactly on the end's design: for filters whose targets move often
    // but not at every step.
    void setGlidesBetweenDesigns(bool between) noexcept { glidesBetweenDesigns = between; }
    // In Analog, whether a band that has arrived glides on to the resting fit (the default) or stays
    // on the matched section (AnalogMatchedDesign::Fit): for filters that seldom rest and come many
    // to a block.
    void setFitsAtRest(bool fits) noexcept { fitsAtRest = fits; }
    // Jumps to the targets at once, for a section that starts afresh (its states cleared too).
    void snapToTargets() noexcept;

    // One glide-step opportunity per sample period; the step itself runs every 16th call.
    void tick() noexcept
    {
        if (++sampleCounter < glideInterval)
            return;
        if (atRest())
            sampleCounter = 0; // a step would change nothing
        else
            glideStep();
    }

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

    // The section as the cascade kernels run it: coefficients and both channels' states.
    SectionCascade::Section section() noexcept { return { &coefficients, &state[0], &state[state.size() > 1 ? 1 : 0] }; }
    // A channel's two integrator states, for owners that run the section in loops of their own.
    std::array<float, 2>& channelState(int channel) noexcept { return state[size_t(channel)]; }

    int type() const noexcept { return filterType; }
    float frequency() const noexcept { return current.frequency; }
    float gainDb() const noexcept { return current.gainDb; }
    float gainOffsetDb() const noexcept { return current.gainOffsetDb; }
    float q() const noexcept { return current.q; }
    float targetFrequency() const noexcept { return target.frequency; }
    float targetGainDb() const noexcept { return target.gainDb; }
    const SvfCoefficients& sectionCoefficients() const noexcept { return coefficients; }
    double sampleRate() const noexcept { return rate; }
    int numChannels() const noexcept { return int(state.size()); }

private:
    struct Values
    {
        float frequency = 1000.0f, gainDb = 0.0f, gainOffsetDb = 0.0f, q = 0.707f;
        float analogMix = 0.0f; // 0 Digital, 1 Analog; in between while the shape changes
    };

    void glideStep();
    float glideFrequency() noexcept;
    void updateCoefficients();

    int filterType = bell;
    BandShape shape = BandShape::digital;
    double rate = 44100.0;
    Values current, target;
    float smoothingCoeff = 0.2f;
    int sampleCounter = 0;

    SvfCoefficients coefficients;
    // Per channel: the section's two integrator states.
    std::vector<std::array<float, 2>> state = std::vector<std::array<float, 2>>(2);

    // The glide's results are pure functions of these inputs; remembering them lets a filter at
    // rest skip the transcendental maths while producing bit-identical values.
    struct DesignInputs
    {
        int type = -1;
        float frequency = 0.0f, gainDb = 0.0f, gainOffsetDb = 0.0f, q = 0.0f, analogMix = 0.0f;
        double sampleRate = 0.0;
        bool operator==(const DesignInputs& o) const noexcept
        {
            return type == o.type && frequency == o.frequency && gainDb == o.gainDb && gainOffsetDb == o.gainOffsetDb
                   && q == o.q && analogMix == o.analogMix && sampleRate == o.sampleRate;
        }
    };
    DesignInputs inputsOf(const Values& v) const noexcept
    {
        return { filterType, v.frequency, v.gainDb, v.gainOffsetDb, v.q, v.analogMix, rate };
    }

    DesignInputs designed;
    double warp = 0.0; // prewarp() of the designed frequency
    float restingFrequency = -1.0f;
    float restingTarget = -1.0f;
    float restingCoeff = -1.0f;

    // The targets of the last step that changed nothing (type -1: none yet).
    DesignInputs restingTargets;

    // The Analog section playing. On the way, the glide plays matched sections (AnalogMatchedDesign's
    // moving fit): between the designs at the glide's ends, or each step's own design faded in from
    // the section that played when the values set off. Once the values have arrived it glides on to
    // the resting fit, so a band at rest plays exactly the design of its settings.
    bool glidesBetweenDesigns = false;
    bool fitsAtRest = true;
    bool playingIsAnalog = false;
    AnalogMatchedDesign::Section playing, glideFrom, glideTo;
    double glideProgress = 0.0;
    DesignInputs glideEnd;
    AnalogMatchedDesign::Section departure;
    double departureWeight = 0.0;
    AnalogMatchedDesign::Section settleFrom, settleTo;
    double settleProgress = 1.0;
    DesignInputs settledEnd;
    bool settling = false;
    bool valuesArrived() const noexcept;
    // At rest: the section a move sets off from, faded out over the glide where it is not the
    // matched design of these values (`moving`).
    void departFrom(const AnalogMatchedDesign::Section& moving) noexcept;
    AnalogMatchedDesign::Section analogSection(float gain);
};
