#pragma once

// Second-order sections whose magnitude keeps the analogue prototype's shape up to Nyquist.
//
// The bilinear transform maps the whole analogue frequency axis onto 0..Nyquist, so a curve near
// the top of the band is squeezed towards Nyquist ("cramping"): a 15 kHz bell at 44.1 kHz comes
// out narrower and lower by several dB. Here the digital section is fitted to the prototype's
// magnitude on the real frequency axis instead. Any biquad's squared magnitude is a ratio of two
// quadratics in phi = sin^2(w / 2); the five free numbers of that ratio are fitted to the
// prototype's log magnitude over 20 Hz .. 0.47 x rate (points spread in log frequency, denser
// around the prototype's corners) by a few Levenberg-Marquardt steps started from a warped
// design, and the quadratics are factored into the minimum-phase, stable section.
//
// A section is returned in the state-variable prototype form the band kernels run (its bilinear
// image is the fitted biquad exactly), so it drops into the existing filters. Cuts are designed
// as the inverse of the matching boost: the bell and shelf prototypes of a cut are the reciprocals
// of the boosts', and the inverse of a minimum-phase fit is as close in dB.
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

    // The fitted section for a prototype at `frequency` (clamped to 20 Hz .. 0.499 x rate).
    static Section design(const Prototype& prototype, double frequency, double sampleRate) noexcept;
    static Section bandSection(int type, double frequency, float gainDb, double designQ, double sampleRate) noexcept;
    static Section passSection(bool highPass, int slope, double frequency, double sampleRate) noexcept;
};
