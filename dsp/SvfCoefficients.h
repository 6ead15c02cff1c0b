#pragma once

// A second-order section realised as a trapezoidal-integrator state-variable filter: the bilinear
// transform of the analogue prototype
//
//     H(s) = m0 + (m1 s + m2) / (s^2 + k s + 1),   s normalised to the prewarped g = tan(pi f / rate).
//
// A direct form keeps the response in coefficients near 2 and 1, whose last bits are lost in
// float when the frequency is a tiny fraction of the rate (low bands, oversampling). Here every
// coefficient that carries the frequency is small (g, g^2, g(g + k)) and keeps its full relative
// precision, and the two states are integrators that move by small increments.
//
// The running form is arranged for speed: the output needs one multiply-add on the input, and
// each state update is two short sums, so the loop-carried chains stay short (three operations,
// two where multiply-adds are fused).
struct SvfCoefficients
{
    // y = c0 x + c1 s1 + c2 s2
    float c0 = 1.0f, c1 = 0.0f, c2 = 0.0f;
    // s1 += g2 (x - s2) - d2 s1;  s2 += g2 s1 + g3 (x - s2)
    float g2 = 0.0f, g3 = 0.0f, d2 = 0.0f;

    // The section of the prototype above; all arithmetic in double, rounded once.
    static SvfCoefficients fromPrototype(double g, double k, double m0, double m1, double m2) noexcept
    {
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1, a3 = g * a2;
        const double d = g * (g + k) * a1; // 1 - a1, without the cancellation
        SvfCoefficients c;
        c.c0 = float(m0 + m1 * a2 + m2 * a3);
        c.c1 = float(m1 * a1 + m2 * a2);
        c.c2 = float(m2 * (1.0 - a3) - m1 * a2);
        c.g2 = float(2.0 * a2);
        c.g3 = float(2.0 * a3);
        c.d2 = float(2.0 * d);
        return c;
    }

    static SvfCoefficients silence() noexcept
    {
        SvfCoefficients c;
        c.c0 = 0.0f;
        return c;
    }

    bool operator==(const SvfCoefficients& o) const noexcept
    {
        return c0 == o.c0 && c1 == o.c1 && c2 == o.c2 && g2 == o.g2 && g3 == o.g3 && d2 == o.d2;
    }
    bool operator!=(const SvfCoefficients& o) const noexcept { return !(*this == o); }

    // One sample through the section with its two states. The vector kernels do exactly these
    // operations, fused where the processor can.
    float process(float x, float& s1, float& s2) const noexcept
    {
        const float y = c0 * x + (c1 * s1 + c2 * s2);
        const float next1 = (s1 - d2 * s1) + g2 * (x - s2);
        s2 = (s2 - g3 * s2) + (g3 * x + g2 * s1);
        s1 = next1;
        return y;
    }
};
