#pragma once

// Second-order sections whose magnitude keeps the analogue prototype's shape up to Nyquist.
//
// The bilinear transform maps the whole analogue frequency axis onto 0..Nyquist, so a curve near
// the top of the band is squeezed towards Nyquist ("cramping"): a 15 kHz bell at 44.1 kHz comes
// out narrower and lower by several dB. A matched design keeps it:
//
// - the poles are the prototype's own, placed by impulse invariance (z = e^(s T)), so a resonance
//   sits where the prototype has it, with its width;
// - the zeros are chosen for the magnitude: the squared magnitude of any numerator is a quadratic
//   in the bilinear frequency x = tan^2(w / 2) / g^2, and its coefficients are fitted, linearly, to
//   the prototype's magnitude times the poles' own, in relative least squares over fixed points
//   spread through the band and points around the zeros' corner. The DC gain is held exactly.
//
// Every step is a closed form or a fixed linear solve, so the section is a continuous, unique
// function of type, frequency, Q, gain and rate: nearby settings give nearby curves, and a glide
// can design every step on its way. Poles and zeros are in the left half of the bilinear plane,
// so the section is stable and minimum phase at every setting.
//
// The pole pair is the prototype's lower-frequency one (a bell's sharper pair: the boost; a high
// shelf's cut; a low shelf's boost), so it is always below Nyquist; the other orientation is that
// section turned over, whose dB error is the same with the sign changed.
//
// A section is returned in the state-variable prototype form the band kernels run (its bilinear
// image is the designed biquad exactly), so it drops into the existing filters.
class AnalogMatchedDesign
{
public:
    // H(s) = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0), s in units of the prototype's frequency.
    struct Prototype
    {
        double n2 = 0.0, n1 = 0.0, n0 = 1.0, d2 = 0.0, d1 = 0.0, d0 = 1.0;

        // |H(j w)|^2 at w = f / f0.
        double magnitudeSquared(double ratio) const noexcept;
    };

    // The section as the state-variable kernel takes it:
    //     H(s) = m0 + (m1 s + m2) / (s^2 + k s + 1),  s normalised to the prewarped g.
    struct Section
    {
        double g = 1.0, k = 1.0, m0 = 1.0, m1 = 0.0, m2 = 0.0;
    };

    // The band prototypes (the same responses the digital design transforms): type as
    // BandFilter::Type, the design Q (a notch's mapped Q), gains at or below -100 dB silence.
    static Prototype band(int type, float gainDb, double designQ) noexcept;
    // The HP/LP prototypes: slope 0 is first order, 1 Butterworth.
    static Prototype pass(bool highPass, int slope) noexcept;

    // How much a design may cost. At rest, where a curve reaches towards Nyquist, the section is a
    // fit of its poles as well (a few microseconds): within half a dB of the prototype over the
    // audible band at 44.1 kHz and up, or near the best any second-order section can do there.
    // On the way of a glide, the matched section alone (a fraction of a microsecond); a glide that
    // arrives goes on to the resting fit.
    enum class Fit
    {
        resting,
        moving
    };

    // The matched sections; frequencies are clamped to 20 Hz .. 0.499 x rate.
    static Section bandSection(int type, double frequency, float gainDb, double designQ, double sampleRate,
                               Fit fit = Fit::resting) noexcept;
    static Section passSection(bool highPass, int slope, double frequency, double sampleRate, Fit fit = Fit::resting) noexcept;

    // A step between two sections, t from 0 (a) to 1 (b): the frequency scale in log, the
    // denominator's damping and the numerator's coefficients in line. Every coefficient of both
    // polynomials stays positive on the way, so every section between is stable and minimum phase.
    static Section between(const Section& a, const Section& b, double t) noexcept;
};
