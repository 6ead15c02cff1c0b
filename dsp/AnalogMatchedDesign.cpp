#include "dsp/AnalogMatchedDesign.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int logPoints = 16, pointsAroundCorner = 8;
constexpr int maxPoints = logPoints + 2 * (2 * pointsAroundCorner + 1);
constexpr int fitSteps = 16;
constexpr double lowestFitted = 20.0, highestFitted = 0.47; // Hz, and a fraction of the rate

// A second-order response in the bilinear variable s = (1 - 1/z) / (1 + 1/z):
//     H = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0).
// Its coefficients are the biquad's sums b0 - b1 + b2, 2 (b0 - b2) and b0 + b1 + b2, read without
// the cancellation a biquad's own coefficients suffer at low frequencies.
struct BilinearForm
{
    double n2, n1, n0, d2, d1, d0;
};

// |B(e^jw)|^2 of a biquad numerator as p0 + p1 phi + p2 phi^2, phi = sin^2(w / 2).
struct SquaredMagnitude
{
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;

    double at(double phi) const noexcept { return p0 + phi * (p1 + phi * p2); }

    // No sign change on [0, 1] (the whole unit circle): the square of some real numerator.
    bool nonNegative() const noexcept
    {
        if (p0 < 0.0 || at(1.0) < 0.0)
            return false;
        if (p2 > 0.0)
        {
            const double vertex = -p1 / (2.0 * p2);
            if (vertex > 0.0 && vertex < 1.0 && at(vertex) < 0.0)
                return false;
        }
        return true;
    }

    // The minimum-phase numerator with this squared magnitude, in the bilinear variable: its
    // values at DC and Nyquist are the square roots, and its middle term follows from p2 = 16 b0 b2.
    bool factor(double& n2, double& n1, double& n0) const noexcept
    {
        if (!nonNegative())
            return false;
        n0 = std::sqrt(p0);
        n2 = std::sqrt(std::max(0.0, at(1.0)));
        const double sum = (n0 + n2) * (n0 + n2), middle = sum - p2;
        if (middle < -1e-12 * sum)
            return false;
        n1 = std::sqrt(std::max(0.0, middle)); // a double zero at DC or Nyquist leaves 0 up to rounding
        return true;
    }
};

// |N(j w)|^2 of one side of a prototype after the frequency map x = (w / w0)^2 = c phi / (1 + e phi),
// multiplied through by (1 + e phi)^2: a quadratic in phi.
SquaredMagnitude warped(double q2, double q1, double q0, double c, double e) noexcept
{
    const double b = q0 * e - q2 * c;
    return { q0 * q0, 2.0 * q0 * b + q1 * q1 * c, b * b + q1 * q1 * c * e };
}

struct FitPoints
{
    std::array<double, maxPoints> phi {}, logTarget {};
    int count = 0;

    void add(const AnalogMatchedDesign::Prototype& prototype, double f, double f0, double rate) noexcept
    {
        if (count == maxPoints || f < lowestFitted || f > highestFitted * rate)
            return;
        const double s = std::sin(pi * f / rate);
        const double target = prototype.magnitudeSquared(f / f0);
        if (!(target > 1e-30))
            return; // a zero of the prototype on the axis: nothing to match in dB
        phi[size_t(count)] = s * s;
        logTarget[size_t(count)] = std::log(target);
        ++count;
    }
};

// The natural frequency and Q of a quadratic (a first-order one: its corner, Q 0.5).
void corner(double q2, double q1, double q0, double& frequency, double& q) noexcept
{
    if (q2 > 0.0 && q0 > 0.0)
    {
        frequency = std::sqrt(q0 / q2);
        q = q1 > 0.0 ? std::sqrt(q0 * q2) / q1 : 100.0;
    }
    else
    {
        frequency = (q1 > 0.0 && q0 > 0.0) ? q0 / q1 : 1.0;
        q = 0.5;
    }
}

bool solve4(std::array<std::array<double, 5>, 4>& m) noexcept
{
    for (size_t c = 0; c < 4; ++c)
    {
        size_t pivot = c;
        for (size_t r = c + 1; r < 4; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        if (!(std::abs(m[pivot][c]) > 0.0))
            return false;
        std::swap(m[c], m[pivot]);
        for (size_t r = 0; r < 4; ++r)
            if (r != c)
            {
                const double f = m[r][c] / m[c][c];
                for (size_t k = c; k < 5; ++k)
                    m[r][k] -= f * m[c][k];
            }
    }
    for (size_t c = 0; c < 4; ++c)
        m[c][4] /= m[c][c];
    return true;
}

BilinearForm fit(const AnalogMatchedDesign::Prototype& p, double f0, double rate) noexcept
{
    // The start: the prototype through the frequency map phi -> c phi / (1 + e phi) whose value and
    // slope are exact at f0. Any such map keeps both sides non-negative (the bilinear map is e = -1),
    // so the start is always a valid section to fall back on.
    const double theta = pi * f0 / rate, sinTheta = std::sin(theta);
    const double c = theta * std::cos(theta) / (sinTheta * sinTheta * sinTheta);
    const double e = std::max(c - 1.0 / (sinTheta * sinTheta), -1.0 + 1e-9);
    const SquaredMagnitude startN = warped(p.n2, p.n1, p.n0, c, e), startD = warped(p.d2, p.d1, p.d0, c, e);

    double fN2 = 0, fN1 = 0, fN0 = 0, fD2 = 0, fD1 = 0, fD0 = 0;
    startN.factor(fN2, fN1, fN0);
    startD.factor(fD2, fD1, fD0);
    const BilinearForm start { fN2, fN1, fN0, fD2, fD1, fD0 };

    FitPoints points;
    for (int i = 0; i < logPoints; ++i)
        points.add(p, lowestFitted * std::pow(highestFitted * rate / lowestFitted, double(i) / (logPoints - 1)), f0, rate);
    double numeratorFrequency, numeratorQ, denominatorFrequency, denominatorQ;
    corner(p.n2, p.n1, p.n0, numeratorFrequency, numeratorQ);
    corner(p.d2, p.d1, p.d0, denominatorFrequency, denominatorQ);
    const bool numeratorHasCorner = p.n2 > 0.0 || p.n1 > 0.0;
    const double q = numeratorHasCorner ? std::sqrt(numeratorQ * denominatorQ) : denominatorQ;
    const double octaves = std::clamp(1.5 / q, 0.1, 1.0);
    const bool twoCorners = numeratorHasCorner && std::abs(std::log2(numeratorFrequency / denominatorFrequency)) > 0.05;
    for (double centre : { denominatorFrequency, twoCorners ? numeratorFrequency : -1.0 })
        if (centre > 0.0)
            for (int i = -pointsAroundCorner; i <= pointsAroundCorner; ++i)
                points.add(p, f0 * centre * std::exp2(octaves * i / pointsAroundCorner), f0, rate);
    if (points.count < 6)
        return start;

    // The fit: p0 + x0 t + x1 t^2 over 1 + x2 t + x3 t^2, t = phi / phi(f0), with the DC gain fixed
    // (a double zero at DC keeps x0 at 0 too).
    const double scale = sinTheta * sinTheta;
    const double p0 = startN.p0 / startD.p0;
    const bool doubleZeroAtDc = p.n0 == 0.0 && p.n1 == 0.0;
    std::array<double, 4> x { startN.p1 / startD.p0 * scale, startN.p2 / startD.p0 * scale * scale,
                              startD.p1 / startD.p0 * scale, startD.p2 / startD.p0 * scale * scale };
    if (doubleZeroAtDc)
        x[0] = 0.0;

    const auto cost = [&](const std::array<double, 4>& v) noexcept
    {
        double sum = 0.0;
        for (size_t i = 0; i < size_t(points.count); ++i)
        {
            const double t = points.phi[i] / scale;
            const double num = p0 + t * (v[0] + t * v[1]), den = 1.0 + t * (v[2] + t * v[3]);
            if (!(num > 0.0 && den > 0.0))
                return 1e300;
            const double r = std::log(num / den) - points.logTarget[i];
            sum += r * r;
        }
        return sum;
    };

    double current = cost(x), damping = 1e-3;
    for (int step = 0; step < fitSteps && current < 1e300; ++step)
    {
        std::array<std::array<double, 5>, 4> normal {};
        for (size_t i = 0; i < size_t(points.count); ++i)
        {
            const double t = points.phi[i] / scale;
            const double num = p0 + t * (x[0] + t * x[1]), den = 1.0 + t * (x[2] + t * x[3]);
            const double r = std::log(num / den) - points.logTarget[i];
            const std::array<double, 4> j { doubleZeroAtDc ? 0.0 : t / num, t * t / num, -t / den, -t * t / den };
            for (size_t a = 0; a < 4; ++a)
            {
                for (size_t b = 0; b < 4; ++b)
                    normal[a][b] += j[a] * j[b];
                normal[a][4] -= j[a] * r;
            }
        }
        if (doubleZeroAtDc)
            normal[0][0] = 1.0;
        for (size_t a = 0; a < 4; ++a)
            normal[a][a] *= 1.0 + damping;
        if (!solve4(normal))
            break;
        std::array<double, 4> next;
        for (size_t a = 0; a < 4; ++a)
            next[a] = x[a] + normal[a][4];
        const double nextCost = cost(next);
        if (nextCost < current)
        {
            const bool settled = nextCost > current * (1.0 - 1e-6);
            x = next;
            current = nextCost;
            damping *= 0.3;
            if (settled)
                break;
        }
        else
        {
            damping *= 10.0;
        }
    }

    const SquaredMagnitude n { p0, x[0] / scale, x[1] / (scale * scale) };
    const SquaredMagnitude d { 1.0, x[2] / scale, x[3] / (scale * scale) };
    BilinearForm fitted {};
    if (!n.factor(fitted.n2, fitted.n1, fitted.n0) || !d.factor(fitted.d2, fitted.d1, fitted.d0)
        || !(fitted.d0 > 0.0 && fitted.d1 > 0.0 && fitted.d2 > 0.0))
        return start;
    return fitted;
}

AnalogMatchedDesign::Section toSection(const BilinearForm& h) noexcept
{
    // (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0) with s = g s': the denominator becomes
    // d0 (s'^2 + k s' + 1) for g = sqrt(d0 / d2), and the numerator m0 (s'^2 + k s' + 1) + m1 s' + m2.
    AnalogMatchedDesign::Section s;
    s.g = std::sqrt(h.d0 / h.d2);
    s.k = h.d1 * s.g / h.d0;
    s.m0 = h.n2 / h.d2;
    s.m1 = h.n1 * s.g / h.d0 - s.m0 * s.k;
    s.m2 = h.n0 / h.d0 - s.m0;
    return s;
}

constexpr AnalogMatchedDesign::Section silence { 1.0, 1.0, 0.0, 0.0, 0.0 };
} // namespace

double AnalogMatchedDesign::Prototype::magnitudeSquared(double ratio) const noexcept
{
    const double x = ratio * ratio;
    const double numReal = n0 - n2 * x, denReal = d0 - d2 * x;
    return (numReal * numReal + n1 * n1 * x) / (denReal * denReal + d1 * d1 * x);
}

AnalogMatchedDesign::Prototype AnalogMatchedDesign::band(int type, float gainDb, double designQ) noexcept
{
    if (!(gainDb > -100.0f))
        return { 0.0, 0.0, 0.0, 0.0, 0.0, 1.0 };
    const double q = std::clamp(designQ, 0.05, 20.0);
    const double A = std::pow(10.0, double(gainDb) / 40.0), rootA = std::sqrt(A);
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

AnalogMatchedDesign::Section AnalogMatchedDesign::design(const Prototype& prototype, double frequency, double sampleRate) noexcept
{
    const double f0 = std::clamp(frequency, 20.0, 0.499 * sampleRate);
    return toSection(fit(prototype, f0, sampleRate));
}

AnalogMatchedDesign::Section AnalogMatchedDesign::bandSection(int type, double frequency, float gainDb, double designQ,
                                                              double sampleRate) noexcept
{
    if (!(gainDb > -100.0f))
        return silence;
    if (gainDb >= 0.0f)
        return design(band(type, gainDb, designQ), frequency, sampleRate);

    // A cut is the inverse of the boost by as many dB: the fit of the boost, turned over.
    const double f0 = std::clamp(frequency, 20.0, 0.499 * sampleRate);
    const BilinearForm boost = fit(band(type, -gainDb, designQ), f0, sampleRate);
    return toSection({ boost.d2, boost.d1, boost.d0, boost.n2, boost.n1, boost.n0 });
}

AnalogMatchedDesign::Section AnalogMatchedDesign::passSection(bool highPass, int slope, double frequency, double sampleRate) noexcept
{
    return design(pass(highPass, slope), frequency, sampleRate);
}
