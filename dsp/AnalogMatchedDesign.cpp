#include "dsp/AnalogMatchedDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// ---- Near Nyquist: moving the poles too ----
//
// Where a curve reaches towards Nyquist, the prototype's own poles are not where the best section
// has them (every digital section turns flat at Nyquist; no prototype does). There the matched
// section is the start of a fit of its four free numbers (the frequency scale g, the damping k and
// the numerator's n1 and n2; n0 holds the DC gain, so the level below the curve never moves) to the
// prototype's level in dB over the audible band, towards the smallest largest error: Newton steps on the sum of the errors' p-th
// powers, p rising from 2 to 16. The steps are damped a little, bounded in each number and in the
// change they predict anywhere in the band, and their count is fixed, so the fit is a continuous
// function of the setting and costs the same every time. Each number is fitted as its logarithm,
// so every section on the way is stable and minimum phase.
constexpr double audibleTop = 20000.0;
constexpr int backgroundPoints = 16, pointsPerCorner = 12, maxCorners = 2;
constexpr int fitPoints = backgroundPoints + maxCorners * pointsPerCorner;
constexpr int fitSteps = 32;
constexpr int unknowns = 4; // ln g, ln k, ln n1, ln n2

struct Corner
{
    double frequency, sharpness;
};

// ln y for y > 0, to about 1e-9: the exponent, and the mantissa folded into [1/sqrt 2, sqrt 2]
// through 2 atanh((m - 1) / (m + 1)). Both sides of the fold agree to that, so it is continuous to
// far below anything a fit resolves. Written without branches, so loops of it run in vector lanes.
inline double quickLog(double y) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    // Subtracting the bits of 1/sqrt 2 puts the fold at the exponent's boundary. The exponent is
    // read with 64-bit integer sums and shifts and made a double through the bits of 2^52, all of
    // which vector units have.
    constexpr std::uint64_t foldBits = 0x3fe6a09e667f3bcdULL, exponentBias = 1023ULL << 52;
    const std::uint64_t shifted = bits - foldBits;
    const std::uint64_t biasedExponent = ((shifted + exponentBias) >> 52) | 0x4330000000000000ULL;
    const std::uint64_t mantissaBits = (shifted & 0x000fffffffffffffULL) + foldBits;
    double m, e;
    std::memcpy(&m, &mantissaBits, sizeof m);
    std::memcpy(&e, &biasedExponent, sizeof e);
    const double exponent = e - (4503599627370496.0 + 1023.0);
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    const double series = s * (2.0 + s2 * (2.0 / 3.0 + s2 * (2.0 / 5.0 + s2 * (2.0 / 7.0 + s2 * (2.0 / 9.0)))));
    return exponent * 0.69314718055994530942 + series;
}

// How far a setting reaches towards Nyquist decides how much of the fit it takes: none where the
// matched section is already within about a quarter of a dB (the curve's features below a fifth of
// the rate, or a rate at which the audible band ends below 0.12 of it), all of it from a quarter
// of the rate and from 0.18.
double fitWeight(double reach, double rate) noexcept
{
    const auto smooth = [](double x)
    {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3.0 - 2.0 * x);
    };
    return smooth((reach / rate - 0.2) / 0.05) * smooth((audibleTop / rate - 0.12) / 0.06);
}

// The corners' points sit at fixed quantiles of a Cauchy distribution, scaled by the corner's
// sharpness: dense where a resonance needs them, a few further out.
struct CornerOffsets
{
    std::array<double, pointsPerCorner> offset {};

    CornerOffsets()
    {
        for (int i = 0; i < pointsPerCorner; ++i)
            offset[size_t(i)] = std::tan(pi * 0.9 * ((i + 0.5) / pointsPerCorner - 0.5));
    }
};
const CornerOffsets cornerOffsets;

// The loops over the points run four lanes at a time (the count is padded with points of no
// weight), sums and maxima kept per lane, so that they vectorise without reordering anything.
constexpr int lanes = 4;
constexpr int paddedPoints = (fitPoints + lanes - 1) / lanes * lanes;

double laneMaximum(const double* values, int count) noexcept
{
    double lane[lanes] = { 1e-300, 1e-300, 1e-300, 1e-300 };
    for (int i = 0; i < count; i += lanes)
        for (int j = 0; j < lanes; ++j)
            lane[j] = std::max(lane[j], std::abs(values[i + j]));
    return std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
}

Bilinear fitNearNyquist(const AnalogMatchedDesign::Prototype& p, double f0, double rate, const Bilinear& start,
                        const Corner* corners, int cornerCount, double weight) noexcept
{
    const double top = std::min(audibleTop, 0.4535 * rate);
    const double low = std::max(20.0, std::min(f0 / 8.0, top / 16.0));
    const double logLow = std::log(low), logTop = std::log(top);

    // The points, and each step's residuals (ln of the power ratio), their slopes along the four
    // numbers and their weights, each in an array of its own.
    alignas(32) double tangent2[paddedPoints], target[paddedPoints], present[paddedPoints], residual[paddedPoints],
        weights[paddedPoints], slope[unknowns][paddedPoints];
    int n = 0;
    const auto add = [&](double logF)
    {
        const double f = std::exp(std::clamp(logF, logLow, logTop));
        const double t = quickTan(pi * f / rate);
        tangent2[n] = t * t;
        target[n] = quickLog(std::max(p.magnitudeSquared(f / f0), 1e-300));
        present[n] = 1.0;
        ++n;
    };
    for (int i = 0; i < backgroundPoints; ++i)
        add(logLow + (logTop - logLow) * double(i) / (backgroundPoints - 1));
    for (int c = 0; c < cornerCount; ++c)
        for (double offset : cornerOffsets.offset)
            add(std::log(corners[c].frequency) + offset / corners[c].sharpness);
    for (; n % lanes != 0; ++n)
    {
        tangent2[n] = tangent2[0];
        target[n] = target[0];
        present[n] = 0.0;
    }

    const double n0 = start.n0;
    double x[unknowns] = { std::log(start.g), std::log(start.k), std::log(start.n1), std::log(std::max(start.n2, 1e-6 * n0)) };
    const double from[unknowns] = { x[0], x[1], x[2], x[3] };
    for (int step = 0; step < fitSteps; ++step)
    {
        const double inverseG2 = std::exp(-2.0 * x[0]), k2 = std::exp(2.0 * x[1]), n1Squared = std::exp(2.0 * x[2]),
                     n2 = std::exp(x[3]);
        for (int i = 0; i < n; ++i)
        {
            const double v = tangent2[i] * inverseG2, a = n0 - n2 * v, oneMinusV = 1.0 - v;
            const double numerator = a * a + n1Squared * v, denominator = oneMinusV * oneMinusV + k2 * v;
            const double inverseN = 1.0 / numerator, inverseD = 1.0 / denominator;
            residual[i] = (quickLog(numerator * inverseD) - target[i]) * present[i];
            slope[0][i] = -2.0 * v * ((n1Squared - 2.0 * n2 * a) * inverseN - (k2 - 2.0 * oneMinusV) * inverseD);
            slope[1][i] = -2.0 * k2 * v * inverseD;
            slope[2][i] = 2.0 * n1Squared * v * inverseN;
            slope[3][i] = -2.0 * a * n2 * v * inverseN;
        }
        const double largest = laneMaximum(residual, n);
        // The p-norm's weights |r / largest|^(p - 2), p even, and its Newton step: the weighted
        // least-squares step over p - 1.
        const int power = std::min(16, 2 + 2 * step), half = (power - 2) / 2; // ratio^2 to the half
        const double inverseLargest = 1.0 / largest;
        for (int i = 0; i < n; ++i)
        {
            const double ratio = residual[i] * inverseLargest, r2 = ratio * ratio, r4 = r2 * r2, r8 = r4 * r4;
            weights[i] = present[i] * ((half & 1) ? r2 : 1.0) * ((half & 2) ? r4 : 1.0) * ((half & 4) ? r8 : 1.0);
        }
        double normal[unknowns][unknowns + 1] = {};
        for (int a = 0; a < unknowns; ++a)
            for (int b = a; b <= unknowns; ++b)
            {
                const double* other = b < unknowns ? slope[b] : residual;
                double lane[lanes] = {};
                for (int i = 0; i < n; i += lanes)
                    for (int j = 0; j < lanes; ++j)
                        lane[j] += weights[i + j] * slope[a][i + j] * other[i + j];
                const double sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
                normal[a][b] = b < unknowns ? sum : -sum;
            }
        for (int a = 0; a < unknowns; ++a)
        {
            for (int b = 0; b < a; ++b)
                normal[a][b] = normal[b][a];
            normal[a][a] = normal[a][a] * 1.01 + 1e-12;
        }
        // Gaussian elimination; the matrix is symmetric and positive definite.
        for (int c = 0; c < unknowns; ++c)
            for (int r = c + 1; r < unknowns; ++r)
            {
                const double f = normal[r][c] / normal[c][c];
                for (int k = c; k <= unknowns; ++k)
                    normal[r][k] -= f * normal[c][k];
            }
        double delta[unknowns] = {};
        for (int r = unknowns - 1; r >= 0; --r)
        {
            double s = normal[r][unknowns];
            for (int k = r + 1; k < unknowns; ++k)
                s -= normal[r][k] * delta[k];
            delta[r] = s / normal[r][r] / double(power - 1);
        }
        // No step may move the curve anywhere by more than half the largest error: a point the
        // weights have all but forgotten would otherwise be thrown far.
        for (int i = 0; i < n; ++i)
            weights[i] = slope[0][i] * delta[0] + slope[1][i] * delta[1] + slope[2][i] * delta[2] + slope[3][i] * delta[3];
        const double scale = std::min(1.0, 0.5 * largest / laneMaximum(weights, n));
        for (int a = 0; a < unknowns; ++a)
            x[a] += std::clamp(scale * delta[a], -0.5, 0.5);
    }
    const auto blend = [&](int a) { return std::exp(from[a] + weight * (x[a] - from[a])); };
    return { blend(0), blend(1), blend(3), blend(2), n0 };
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
                                                              double sampleRate, Fit fit) noexcept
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
    const Bilinear section = turnOver ? h.inverse() : h;

    // How far the curve reaches: a shelf's upper corner, or a bell's frequency, widened by its
    // skirt and its gain.
    const double spread = std::exp(std::abs(double(gainDb)) * (2.302585092994046 / 80.0));
    const double q = std::clamp(designQ, 0.05, 20.0);
    const double weight = fit == Fit::moving ? 0.0
                                             : fitWeight((highShelf || lowShelf ? f0 * spread : f0) * (1.0 + 1.0 / q) * spread, sampleRate);
    if (!(weight > 0.0))
        return section.section();
    const double A = spread * spread;
    const Corner corners[] = { { highShelf || lowShelf ? f0 * spread : f0, highShelf || lowShelf ? std::max(q, 0.5) : q * A },
                               { f0 / spread, std::max(q, 0.5) } };
    return fitNearNyquist(band(type, gainDb, designQ), f0, sampleRate, section, corners, highShelf || lowShelf ? 2 : 1, weight).section();
}

AnalogMatchedDesign::Section AnalogMatchedDesign::passSection(bool highPass, int slope, double frequency, double sampleRate,
                                                              Fit fit) noexcept
{
    const double fc = clampedFrequency(frequency, sampleRate);
    const Bilinear section = matched(pass(highPass, slope), fc, sampleRate, fc, highPass ? (slope == 0 ? 1 : 2) : 0);
    // Only a low-pass reaches Nyquist (and only its numerator holds a gain to fit at DC).
    const double sharpness = slope == 0 ? 0.5 : 0.7071067811865476;
    const double weight = highPass || fit == Fit::moving ? 0.0 : fitWeight(fc * (1.0 + 1.0 / sharpness), sampleRate);
    if (!(weight > 0.0))
        return section.section();
    const Corner corner { fc, sharpness };
    return fitNearNyquist(pass(false, slope), fc, sampleRate, section, &corner, 1, weight).section();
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
