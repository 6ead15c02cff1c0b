#include "dsp/AnalogMatchedDesign.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The fixed points, as fractions of the rate (so their tangents are constants), from a few Hz to
// 0.45 of the rate, evenly in log frequency; the corner's points reach a little higher. The top of
// the band, where a section's response must turn flat towards Nyquist and no prototype does, is
// left to follow: points up there pull the fit away from the audible band below them (at 44.1 and
// 48 kHz, 0.45 of the rate is 19.8 and 21.6 kHz).
constexpr int bandPoints = 24;
constexpr double lowestFraction = 1.0e-4, highestFraction = 0.45, highestCornerFraction = 0.46;
// Points around the zeros' corner: an octave either side, where a sharp numerator needs them.
constexpr int cornerPointsPerSide = 4;
constexpr double cornerOctaves = 1.0;

struct BandPoints
{
    std::array<double, bandPoints> fraction {}, tangentSquared {};

    BandPoints()
    {
        for (int i = 0; i < bandPoints; ++i)
        {
            const double f = lowestFraction * std::pow(highestFraction / lowestFraction, double(i) / (bandPoints - 1));
            const double t = std::tan(pi * f);
            fraction[size_t(i)] = f;
            tangentSquared[size_t(i)] = t * t;
        }
    }
};

// tan(x) for 0 <= x < pi / 2 from Lambert's continued fraction, folded about pi / 4: within 1e-12
// of the library's and three times as quick. Only the fit's points use it, each consistently.
double quickTan(double x) noexcept
{
    constexpr double quarterPi = 0.78539816339744830962, halfPi = 1.57079632679489661923;
    const bool folded = x > quarterPi;
    const double y = folded ? halfPi - x : x, y2 = y * y;
    const double t = y * (135135.0 + y2 * (-17325.0 + y2 * (378.0 - y2))) / (135135.0 + y2 * (-62370.0 + y2 * (3150.0 - 28.0 * y2)));
    return folded ? 1.0 / t : t;
}

// Made when the library loads, so no design (on the audio thread, say) waits on its first use.
const BandPoints bandGrid;

// A second-order response in the bilinear variable s (normalised to g):
//     H(s) = (n2 s^2 + n1 s + n0) / (s^2 + k s + 1),
// every coefficient non-negative.
struct Bilinear
{
    double g, k, n2, n1, n0;

    AnalogMatchedDesign::Section section() const noexcept { return { g, k, n2, n1 - n2 * k, n0 - n2 }; }

    // The inverse response, normalised again: s = c t with c^2 = n0 / n2.
    Bilinear inverse() const noexcept
    {
        const double top = std::max(n2, 1e-300), bottom = std::max(n0, 1e-300);
        const double c = std::sqrt(bottom / top);
        return { g * c, n1 * c / bottom, 1.0 / top, k * c / bottom, 1.0 / bottom };
    }
};

// The poles of the prototype's denominator, at f0 and the rate, by impulse invariance, as the g
// and k of the bilinear form. The sums 1 + a1 + a2 and 1 - a1 + a2 of the digital denominator are
// formed without cancellation (a low pole at a high rate leaves them tiny).
void matchedPoles(const AnalogMatchedDesign::Prototype& p, double f0, double rate, double& g, double& k) noexcept
{
    double sumAtDc, sumAtNyquist, a2;
    if (p.d2 <= 0.0)
    {
        // One real pole; the section's other pole sits at z = 0.
        const double w = 2.0 * pi * f0 * (p.d0 / p.d1) / rate;
        sumAtDc = -std::expm1(-w);
        sumAtNyquist = 1.0 + std::exp(-w);
        a2 = 0.0;
    }
    else
    {
        const double natural = std::sqrt(p.d0 / p.d2), damping = p.d1 / (2.0 * std::sqrt(p.d0 * p.d2));
        const double w = 2.0 * pi * f0 * natural / rate;
        if (damping < 1.0)
        {
            const double r = std::exp(-damping * w), oneMinusR = -std::expm1(-damping * w);
            const double s = std::sin(0.5 * w * std::sqrt(1.0 - damping * damping));
            sumAtDc = oneMinusR * oneMinusR + 4.0 * r * s * s;
            sumAtNyquist = (1.0 + r) * (1.0 + r) - 4.0 * r * s * s;
            a2 = r * r;
        }
        else
        {
            const double spread = std::sqrt(damping * damping - 1.0);
            const double e1 = -w * (damping - spread), e2 = -w * (damping + spread);
            sumAtDc = std::expm1(e1) * std::expm1(e2);
            sumAtNyquist = (1.0 + std::exp(e1)) * (1.0 + std::exp(e2));
            a2 = std::exp(e1 + e2);
        }
    }
    g = std::sqrt(sumAtDc / sumAtNyquist);
    k = 2.0 * g * (1.0 - a2) / sumAtDc;
}

// How many zeros the numerator keeps at DC: none, one (6 dB HP) or two (12 dB HP).
Bilinear matched(const AnalogMatchedDesign::Prototype& p, double f0, double rate, double cornerFrequency, int zerosAtDc) noexcept
{
    Bilinear h {};
    matchedPoles(p, f0, rate, h.g, h.k);
    const double g2 = h.g * h.g;

    // |N|^2 = c0 + c1 x + c2 x^2 against F = |H_prototype|^2 |D|^2, each point's error relative to F.
    // The points first (frequency ratio and bilinear frequency), then their terms in loops the
    // compiler runs two or four at a time.
    constexpr int maxPoints = bandPoints + 2 * cornerPointsPerSide + 1;
    std::array<double, maxPoints> ratio, x, u; // the first `count` of each are written below
    const double inverseG2 = 1.0 / g2, toRatio = rate / f0;
    const auto& grid = bandGrid;
    for (size_t i = 0; i < size_t(bandPoints); ++i)
    {
        ratio[i] = grid.fraction[i] * toRatio;
        x[i] = grid.tangentSquared[i] * inverseG2;
    }
    int count = bandPoints;
    constexpr double cornerStep = 1.189207115002721; // 2^(1/4): four points an octave
    static_assert(cornerPointsPerSide == 4 && cornerOctaves == 1.0);
    double f = cornerFrequency / (cornerStep * cornerStep * cornerStep * cornerStep);
    for (int j = -cornerPointsPerSide; j <= cornerPointsPerSide && f < highestCornerFraction * rate; ++j, f *= cornerStep, ++count)
    {
        const double t = quickTan(pi * f / rate);
        ratio[size_t(count)] = f / f0;
        x[size_t(count)] = t * t * inverseG2;
    }
    // u = 1 / F = Q / (P D) for the prototype's |numerator|^2 P and |denominator|^2 Q: the weight
    // is u^2 and the weighted residual u - c0 u^2. A zero of the prototype on the axis has nothing
    // to match in relative terms, and weighs nothing.
    const double k2 = h.k * h.k;
    for (size_t i = 0; i < size_t(count); ++i)
    {
        const double w = ratio[i], w2 = w * w, xi = x[i], r = 1.0 - xi;
        const double pr = p.n0 - p.n2 * w2, pim = p.n1 * w, qr = p.d0 - p.d2 * w2, qi = p.d1 * w;
        const double P = (pr * pr + pim * pim) * (r * r + k2 * xi), Q = qr * qr + qi * qi;
        u[i] = P > 1e-300 * Q && P < 1e300 ? Q / P : 0.0;
    }
    const double c0 = zerosAtDc > 0 ? 0.0 : p.magnitudeSquared(0.0);
    double s11 = 0, s12 = 0, s22 = 0, r1 = 0, r2 = 0;
    for (size_t i = 0; i < size_t(count); ++i)
    {
        const double xi = x[i], w = u[i] * u[i], wx2 = w * xi * xi, residual = u[i] - c0 * w;
        s11 += wx2;
        s12 += wx2 * xi;
        s22 += wx2 * xi * xi;
        r1 += xi * residual;
        r2 += xi * xi * residual;
    }

    double c1 = 0.0, c2 = 0.0;
    if (zerosAtDc == 2)
        c2 = s22 > 0.0 ? r2 / s22 : 0.0;
    else
    {
        const double det = s11 * s22 - s12 * s12;
        if (det > 0.0)
        {
            c1 = (r1 * s22 - r2 * s12) / det;
            c2 = (s11 * r2 - s12 * r1) / det;
        }
    }
    // With no point near Nyquist the fit may leave the gain there to fall away: it keeps at least
    // -30 dB against the prototype's at the top point, so the section turned over stays bounded.
    if (zerosAtDc == 0)
        c2 = std::max(c2, 1e-3 * p.magnitudeSquared(highestFraction * toRatio));
    // The nearest realisable numerator: n0, n2 >= 0 and n1^2 = c1 + 2 n0 n2 >= 0, with a little
    // damping (k >= 0.001 when turned over), so its zeros never sit on the unit circle.
    h.n0 = std::sqrt(c0);
    h.n2 = std::sqrt(std::max(c2, 0.0));
    h.n1 = std::sqrt(std::max(c1 + 2.0 * h.n0 * h.n2, 1e-6 * h.n0 * h.n2));
    return h;
}

double clampedFrequency(double frequency, double rate) noexcept
{
    return std::clamp(frequency, 20.0, 0.499 * rate);
}

constexpr AnalogMatchedDesign::Section silence { 1.0, 1.0, 0.0, 0.0, 0.0 };
} // namespace

double AnalogMatchedDesign::Prototype::magnitudeSquared(double ratio) const noexcept
{
    const double w2 = ratio * ratio;
    const double nr = n0 - n2 * w2, ni = n1 * ratio, dr = d0 - d2 * w2, di = d1 * ratio;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

AnalogMatchedDesign::Prototype AnalogMatchedDesign::band(int type, float gainDb, double designQ) noexcept
{
    if (!(gainDb > -100.0f))
        return { 0.0, 0.0, 0.0, 0.0, 0.0, 1.0 };
    const double q = std::clamp(designQ, 0.05, 20.0);
    const double A = std::exp(double(gainDb) * (2.302585092994046 / 40.0)), rootA = std::sqrt(A);
    switch (type)
    {
    case 1: // high shelf
        return { A * A, A * rootA / q, A, 1.0, rootA / q, A };
    case 2: // low shelf
        return { A, A * rootA / q, A * A, A, rootA / q, 1.0 };
    default: // bell, and the notch, a narrow bell
        return { 1.0, A / q, 1.0, 1.0, 1.0 / (A * q), 1.0 };
    }
}

AnalogMatchedDesign::Prototype AnalogMatchedDesign::pass(bool highPass, int slope) noexcept
{
    const double butterworthK = 1.4142135623730951;
    if (slope == 0)
        return highPass ? Prototype { 0.0, 1.0, 0.0, 0.0, 1.0, 1.0 } : Prototype { 0.0, 0.0, 1.0, 0.0, 1.0, 1.0 };
    return highPass ? Prototype { 1.0, 0.0, 0.0, 1.0, butterworthK, 1.0 } : Prototype { 0.0, 0.0, 1.0, 1.0, butterworthK, 1.0 };
}

AnalogMatchedDesign::Section AnalogMatchedDesign::bandSection(int type, double frequency, float gainDb, double designQ,
                                                              double sampleRate) noexcept
{
    if (!(gainDb > -100.0f))
        return silence;
    const double f0 = clampedFrequency(frequency, sampleRate);
    if (gainDb == 0.0f)
        return { 2.0 * pi * f0 / sampleRate, 1.0, 1.0, 0.0, 0.0 }; // flat, exactly: a band at rest adds no rounding
    // The orientation whose poles are the lower pair: a high shelf's cut, the others' boost.
    const bool highShelf = type == 1, lowShelf = type == 2;
    const float designedDb = highShelf ? -std::abs(gainDb) : std::abs(gainDb);
    const bool turnOver = highShelf ? gainDb > 0.0f : gainDb < 0.0f;
    // The zeros' corner: a bell's is its own frequency, a shelf's the upper of its two corners.
    const double rootA = std::exp(double(designedDb) * (2.302585092994046 / 80.0));
    const double corner = highShelf ? f0 / rootA : lowShelf ? f0 * rootA : f0;
    const Bilinear h = matched(band(type, designedDb, designQ), f0, sampleRate, corner, 0);
    return (turnOver ? h.inverse() : h).section();
}

AnalogMatchedDesign::Section AnalogMatchedDesign::passSection(bool highPass, int slope, double frequency, double sampleRate) noexcept
{
    const double fc = clampedFrequency(frequency, sampleRate);
    return matched(pass(highPass, slope), fc, sampleRate, fc, highPass ? (slope == 0 ? 1 : 2) : 0).section();
}

AnalogMatchedDesign::Section AnalogMatchedDesign::between(const Section& a, const Section& b, double t) noexcept
{
    const auto line = [t](double from, double to) { return from + (to - from) * t; };
    // The numerator n2 s^2 + n1 s + n0 of each, from the kernel's mix.
    const double an2 = a.m0, an1 = a.m1 + a.m0 * a.k, an0 = a.m2 + a.m0;
    const double bn2 = b.m0, bn1 = b.m1 + b.m0 * b.k, bn0 = b.m2 + b.m0;
    const double k = line(a.k, b.k), n2 = line(an2, bn2), n1 = line(an1, bn1), n0 = line(an0, bn0);
    return { std::exp(line(std::log(a.g), std::log(b.g))), k, n2, n1 - n2 * k, n0 - n2 };
}
