#pragma once

// What a section's float numbers realise: its update equations read as a state-space system
//     s' = A s + B x,  y = C s + D x,  H(z) = D + C (zI - A)^-1 B
// and evaluated in double. It judges the realisation (the rounding of its coefficients), not the
// design, which the tests compare with the prototypes.

#include "dsp/SvfCoefficients.h"

#include <complex>

namespace reference
{
inline std::complex<double> realisedResponse(const SvfCoefficients& c, double f, double fs)
{
    const double w = 2.0 * 3.14159265358979323846 * f / fs;
    const double half = std::sin(0.5 * w);
    const std::complex<double> zMinusOne(-2.0 * half * half, std::sin(w)); // without cancelling near 1
    const double g2 = c.g2, g3 = c.g3, d2 = c.d2;
    const std::complex<double> det = (zMinusOne + d2) * (zMinusOne + g3) + g2 * g2;
    const std::complex<double> v1 = zMinusOne * g2 / det;
    const std::complex<double> v2 = (g2 * g2 + (zMinusOne + d2) * g3) / det;
    return double(c.c0) + double(c.c1) * v1 + double(c.c2) * v2;
}

inline double realisedDb(const SvfCoefficients& c, double f, double fs)
{
    return 20.0 * std::log10(std::abs(realisedResponse(c, f, fs)));
}

// The larger pole radius of the section: below 1 means stable.
inline double poleRadius(const SvfCoefficients& c)
{
    // det(zI - A) = (z - 1 + d2)(z - 1 + g3) + g2^2 = 0, as a quadratic in u = z - 1.
    const double g2 = c.g2, g3 = c.g3, d2 = c.d2;
    const std::complex<double> b = d2 + g3, cc = d2 * g3 + g2 * g2;
    const std::complex<double> root = std::sqrt(b * b - 4.0 * cc);
    const std::complex<double> u1 = (-b + root) * 0.5, u2 = (-b - root) * 0.5;
    return std::max(std::abs(u1 + 1.0), std::abs(u2 + 1.0));
}
} // namespace reference

namespace reference
{
// The larger zero radius of the section: at most 1 means minimum phase.
inline double zeroRadius(const SvfCoefficients& c)
{
    // The numerator of D + C (zI - A)^-1 B over det(zI - A), as a quadratic in u = z - 1.
    const double g2 = c.g2, g3 = c.g3, d2 = c.d2;
    const double a = c.c0, b = c.c0 * (d2 + g3) + c.c1 * g2 + c.c2 * g3,
                 e = c.c0 * (d2 * g3 + g2 * g2) + c.c2 * (g2 * g2 + d2 * g3);
    if (a == 0.0)
        return b == 0.0 ? 0.0 : std::abs(1.0 - e / b);
    const std::complex<double> root = std::sqrt(std::complex<double>(b * b - 4.0 * a * e));
    const std::complex<double> u1 = (-b + root) / (2.0 * a), u2 = (-b - root) / (2.0 * a);
    return std::max(std::abs(u1 + 1.0), std::abs(u2 + 1.0));
}
} // namespace reference
