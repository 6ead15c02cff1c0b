#include "dsp/BandFilter.h"

#include <cmath>
#include <complex>

double BiquadCoefficients::magnitudeAt(double frequency, double sampleRate) const
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

namespace
{
// The clamps of the design rule, shared by both forms of the design.
double clampedFrequency(double f, double sampleRate)
{
    return f < 20.0 ? 20.0 : std::min(f, 0.499 * sampleRate);
}

struct GainAndQ
{
    double gainLinear, A, q;

    GainAndQ(float gainDb, double qIn)
        : gainLinear(gainDb > -100.0f ? std::exp(double(gainDb) * (0.05 * 2.302585092994046)) : 0.0), // 10^(dB/20)
          A(std::sqrt(gainLinear)),
          q(juce::jlimit(0.05, 20.0, qIn))
    {
    }
};
} // namespace

BiquadCoefficients BandFilter::design(int type, double frequency, float gainDb, double q, double sampleRate)
{
    const GainAndQ p(gainDb, q);
    const double A = p.A;

    const double w = clampedFrequency(frequency, sampleRate) * 2.0 * juce::MathConstants<double>::pi / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s / (2.0 * p.q);
    const double shelfTerm = 2.0 * std::sqrt(A) * alpha;

    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
    case highShelf:
        b0 = A * ((A + 1) + (A - 1) * c + shelfTerm);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - shelfTerm);
        a0 = (A + 1) - (A - 1) * c + shelfTerm;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - shelfTerm;
        break;
    case lowShelf:
        b0 = A * ((A + 1) - (A - 1) * c + shelfTerm);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - shelfTerm);
        a0 = (A + 1) + (A - 1) * c + shelfTerm;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - shelfTerm;
        break;
    default: // bell, and the notch, which is a narrow bell
        if (A <= 0.0)
            return { 0.0, 0.0, 0.0, 0.0, 0.0 }; // a gain at the floor passes nothing, as the shelves do
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
        break;
    }

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

BiquadCoefficients BandFilter::design(int type, double frequency, float gainDb, double q, double sampleRate, BandShape shape)
{
    if (shape == BandShape::digital)
        return design(type, frequency, gainDb, q, sampleRate);
    return biquadOf(AnalogMatchedDesign::bandSection(type, frequency, gainDb, q, sampleRate));
}

BiquadCoefficients BiquadCoefficients::fromBilinear(double g, double k, double n2s, double n1s, double n0s) noexcept
{
    // s = (1 / g)(1 - 1/z) / (1 + 1/z), multiplied through by (1 + 1/z)^2.
    const double K = 1.0 / g, K2 = K * K;
    const double d0 = K2 + k * K + 1.0, d1 = 2.0 * (1.0 - K2), d2 = K2 - k * K + 1.0;
    const double n0 = n2s * K2 + n1s * K + n0s, n1 = 2.0 * (n0s - n2s * K2), n2 = n2s * K2 - n1s * K + n0s;
    return { n0 / d0, n1 / d0, n2 / d0, d1 / d0, d2 / d0 };
}

BiquadCoefficients BandFilter::biquadOf(const AnalogMatchedDesign::Section& p)
{
    // H(s) = m0 + (m1 s + m2) / (s^2 + k s + 1) over the common denominator.
    return BiquadCoefficients::fromBilinear(p.g, p.k, p.m0, p.m0 * p.k + p.m1, p.m0 + p.m2);
}

double BandFilter::prewarp(double frequency, double sampleRate)
{
    return std::tan(juce::MathConstants<double>::pi * clampedFrequency(frequency, sampleRate) / sampleRate);
}

SvfCoefficients BandFilter::designSection(int type, double frequency, float gainDb, double q, double sampleRate)
{
    return designSection(type, prewarp(frequency, sampleRate), gainDb, q);
}

namespace
{
// The analogue prototypes of the bilinear design: the shelves move the section's own frequency by
// sqrt(A), as the prototypes do.
AnalogMatchedDesign::Section prototypeFor(int type, double g, const GainAndQ& p)
{
    const double A = p.A, A2 = p.gainLinear, k = 1.0 / p.q;
    switch (type)
    {
    case BandFilter::highShelf:
        return { g * std::sqrt(A), k, A2, k * (1.0 - A) * A, 1.0 - A2 };
    case BandFilter::lowShelf:
        return { g / std::sqrt(A), k, 1.0, k * (A - 1.0), A2 - 1.0 };
    default: // bell and notch
        return { g, k / A, 1.0, k / A * (A2 - 1.0), 0.0 };
    }
}
} // namespace

SvfCoefficients BandFilter::designSection(int type, double g, float gainDb, double q)
{
    // The same analogue prototypes through the same prewarped bilinear transform as `design`.
    const GainAndQ p(gainDb, q);
    if (p.A <= 0.0)
        return SvfCoefficients::silence(); // a gain at the floor passes nothing, for every type
    const auto s = prototypeFor(type, g, p);
    return SvfCoefficients::fromPrototype(s.g, s.k, s.m0, s.m1, s.m2);
}

AnalogMatchedDesign::Section BandFilter::digitalPrototype(int type, double g, float gainDb, double q)
{
    const GainAndQ p(gainDb, q);
    if (p.A <= 0.0)
        return { g, 1.0, 0.0, 0.0, 0.0 };
    return prototypeFor(type, g, p);
}

void BandFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    rate = spec.sampleRate;
    state.assign(size_t(spec.numChannels), { 0.0f, 0.0f });

    smoothingCoeff = float(1.0 - std::exp(-(double(glideInterval) / rate) / (double(glideMs) * 0.001)));
    restingCoeff = -1.0f;
    snapToTargets();
}

void BandFilter::snapToTargets() noexcept
{
    current = target;
    restingTargets = {};
    designed = {};
    playingIsAnalog = false;
    settling = false;
    updateCoefficients();
    reset();
}

void BandFilter::reset()
{
    std::fill(state.begin(), state.end(), std::array<float, 2> { 0.0f, 0.0f });
    sampleCounter = 0;
}

bool BandFilter::atRest() const noexcept
{
    return restingTargets == inputsOf(target);
}

void BandFilter::process(float* const* channels, int channelCount, int numSamples) noexcept
{
    channelCount = std::min({ channelCount, numChannels(), maxChannels });
    std::array<float, 2> s[maxChannels];
    for (int ch = 0; ch < channelCount; ++ch)
        s[ch] = state[size_t(ch)];

    // Between glide steps the coefficients are fixed: each channel runs that stretch in turn
    // with its state in registers, and every channel sees the same coefficients for it. Each
    // sample comes after its tick; `ticked` says the sample at `start` has had it.
    bool ticked = false;
    for (int start = 0; start < numSamples;)
    {
        const int alreadyTicked = ticked ? 1 : 0;
        int run = numSamples - start;
        if (!atRest())
            run = std::min(run, alreadyTicked + quietTicks());
        if (run == 0)
        {
            tick(); // steps
            ticked = true;
            continue;
        }

        const SvfCoefficients c = coefficients;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            float* x = channels[ch] + start;
            float s1 = s[ch][0], s2 = s[ch][1];
            for (int i = 0; i < run; ++i)
                x[i] = c.process(x[i], s1, s2);
            s[ch] = { s1, s2 };
        }
        passTicks(run - alreadyTicked);
        start += run;
        ticked = false;
    }

    for (int ch = 0; ch < channelCount; ++ch)
        state[size_t(ch)] = s[ch];
}

float BandFilter::glideFrequency() noexcept
{
    // A step that left the frequency unchanged will leave it unchanged again for the same target
    // and coefficient, so the logarithms and the exponential can be skipped.
    const float frequency = current.frequency, targetFrequency = target.frequency;
    if (frequency == restingFrequency && targetFrequency == restingTarget && smoothingCoeff == restingCoeff)
        return frequency;

    // The step in octaves from the ratio itself, which keeps its precision near the target (a
    // difference of two logarithms would round to nothing short of it and stall there).
    const float from = std::max(1.0f, frequency), to = std::max(1.0f, targetFrequency);
    float next = from * std::exp(std::log(to / from) * smoothingCoeff);
    // Within a millionth, or where a step no longer moves it, it has arrived.
    if (next == frequency || std::abs(next - targetFrequency) <= 1e-6f * targetFrequency)
        next = targetFrequency;

    if (next == frequency)
    {
        restingFrequency = frequency;
        restingTarget = targetFrequency;
        restingCoeff = smoothingCoeff;
    }
    return next;
}

void BandFilter::glideStep()
{
    sampleCounter = 0;

    const DesignInputs before = inputsOf(current);
    const bool designCurrent = designed == before;
    current.frequency = glideFrequency();
    // A float glide can stall short of its goal, where a step rounds to nothing; there, or within
    // a millionth (a thousandth for the shape), it has arrived, so a band at rest plays exactly the
    // design of its settings.
    const auto glide = [c = smoothingCoeff](float value, float goal, float near)
    {
        const float next = value + (goal - value) * c;
        return next == value || std::abs(goal - next) <= near * std::max(1.0f, std::abs(goal)) ? goal : next;
    };
    current.gainDb = glide(current.gainDb, target.gainDb, 1e-6f);
    current.gainOffsetDb = glide(current.gainOffsetDb, target.gainOffsetDb, 1e-6f);
    current.q = glide(current.q, target.q, 1e-6f);
    current.analogMix = glide(current.analogMix, target.analogMix, 1e-3f);
    updateCoefficients();

    // A step that moved nothing and found the design current will move nothing again for the
    // same targets: from here on steps can be skipped until a target changes.
    if (designCurrent && before == inputsOf(current) && !settling)
        restingTargets = inputsOf(target);
    else
        restingTargets = {};
}

void BandFilter::updateCoefficients()
{
    const DesignInputs inputs = inputsOf(current);
    if (inputs == designed && !settling)
        return; // the design is a pure function of these: the coefficients are already right

    const float gain = current.gainDb + current.gainOffsetDb;
    const float mix = current.analogMix;
    if (mix < 1.0f)
    {
        // The dynamic path moves the gain every step; the tangent changes only with the frequency.
        if (current.frequency != designed.frequency || rate != designed.sampleRate || designed.analogMix >= 1.0f)
            warp = prewarp(double(current.frequency), rate);
    }
    designed = inputs;
    if (mix <= 0.0f)
    {
        playingIsAnalog = false;
        settling = false;
        coefficients = designSection(filterType, warp, gain, double(current.q));
        return;
    }
    auto section = analogSection(gain);
    if (mix < 1.0f)
        section = AnalogMatchedDesign::between(digitalPrototype(filterType, warp, gain, double(current.q)), section, double(mix));
    coefficients = SvfCoefficients::fromPrototype(section.g, section.k, section.m0, section.m1, section.m2);
}

namespace
{
bool sameSection(const AnalogMatchedDesign::Section& a, const AnalogMatchedDesign::Section& b) noexcept
{
    return a.g == b.g && a.k == b.k && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
}
} // namespace

void BandFilter::departFrom(const AnalogMatchedDesign::Section& moving) noexcept
{
    // Where the resting fit is the matched design there is nothing to fade out.
    departure = playing;
    departureWeight = sameSection(playing, moving) ? 0.0 : 1.0;
}

bool BandFilter::valuesArrived() const noexcept
{
    return current.frequency == target.frequency && current.gainDb == target.gainDb && current.gainOffsetDb == target.gainOffsetDb
           && current.q == target.q;
}

AnalogMatchedDesign::Section BandFilter::analogSection(float gain)
{
    using Fit = AnalogMatchedDesign::Fit;
    const auto designAt = [this, gain](Fit fit)
    { return AnalogMatchedDesign::bandSection(filterType, double(current.frequency), gain, double(current.q), rate, fit); };
    const bool arrived = valuesArrived();
    const Fit resting = fitsAtRest ? Fit::resting : Fit::moving;
    // The matched design of the values of the moment, where `playing` is their resting design.
    const auto matchedOfPlaying = [&] { return fitsAtRest ? designAt(Fit::moving) : playing; };
    DesignInputs end = inputsOf(target);
    end.analogMix = 1.0f; // a change of shape on the way is not a new end
    if (!playingIsAnalog)
    {
        // Afresh: the design of the values of the moment.
        playing = designAt(arrived ? resting : Fit::moving);
        playingIsAnalog = true;
        glideEnd = {};
        departFrom(arrived ? matchedOfPlaying() : playing);
        settledEnd = arrived ? end : DesignInputs {};
        settling = false;
        return playing;
    }

    if (arrived)
    {
        if (!(settledEnd == end))
        {
            settledEnd = end;
            settleFrom = playing;
            settleTo = designAt(resting);
            settleProgress = 0.0;
            // Where the resting fit is the matched design the glide went to (most settings), the
            // glide has arrived on it; elsewhere it goes on to the fit, from what plays.
            const bool glideWentThere = glidesBetweenDesigns && glideEnd == end && sameSection(glideTo, settleTo);
            settling = !glideWentThere && !sameSection(playing, settleTo);
            if (!settling)
                playing = settleTo;
        }
        if (settling)
        {
            settleProgress += (1.0 - settleProgress) * double(smoothingCoeff);
            settling = settleProgress < 0.999;
            playing = settling ? AnalogMatchedDesign::between(settleFrom, settleTo, settleProgress) : settleTo;
        }
        glideEnd = {};
        if (settling)
        {
            departure = playing;
            departureWeight = 1.0;
        }
        else
            departFrom(matchedOfPlaying());
        return playing;
    }

    settledEnd = {};
    settling = false;
    if (!glidesBetweenDesigns)
    {
        // Each step's own design, with the section the values set off from fading out.
        const auto moving = designAt(Fit::moving);
        departureWeight = departureWeight * (1.0 - double(smoothingCoeff));
        if (departureWeight < 1e-3)
            departureWeight = 0.0;
        playing = departureWeight > 0.0 ? AnalogMatchedDesign::between(moving, departure, departureWeight) : moving;
        return playing;
    }
    if (!(glideEnd == end))
    {
        // A new end: the glide goes on from the section playing.
        glideEnd = end;
        glideFrom = playing;
        glideTo = AnalogMatchedDesign::bandSection(filterType, double(target.frequency), target.gainDb + target.gainOffsetDb,
                                                   double(target.q), rate, Fit::moving);
        glideProgress = 0.0;
    }
    // The values glide by the same fraction every step; so does the section.
    glideProgress += (1.0 - glideProgress) * double(smoothingCoeff);
    playing = AnalogMatchedDesign::between(glideFrom, glideTo, glideProgress);
    return playing;
}
