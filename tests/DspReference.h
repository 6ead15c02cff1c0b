#pragma once

// Textbook references, written independently of the plug-in's DSP code, in double precision.

#include <cmath>
#include <complex>
#include <vector>

namespace reference
{
constexpr double pi = 3.14159265358979323846;

struct Biquad
{
    double b0, b1, b2, a0, a1, a2;

    double magnitude(double f, double fs) const
    {
        const std::complex<double> z = std::polar(1.0, -2.0 * pi * f / fs);
        return std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z));
    }
    double magnitudeDb(double f, double fs) const { return 20.0 * std::log10(magnitude(f, fs)); }
};

// Audio EQ Cookbook (R. Bristow-Johnson): peaking EQ and shelves with Q-based alpha.
inline Biquad cookbook(int type, double f0, double gainDb, double q, double fs)
{
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double k = 2.0 * std::sqrt(A) * alpha;
    switch (type)
    {
    case 1: // high shelf
        return { A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - k),
                 (A + 1) - (A - 1) * cw + k, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - k };
    case 2: // low shelf
        return { A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - k),
                 (A + 1) + (A - 1) * cw + k, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k };
    default: // peaking EQ
        return { 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A };
    }
}

// The analogue prototypes of the band types (bell 0, high shelf 1, low shelf 2) at s, normalised
// to the band's frequency.
inline double prototypeDb(int type, double gainDb, double q, std::complex<double> s)
{
    const double A = std::pow(10.0, gainDb / 40.0), rootA = std::sqrt(A);
    std::complex<double> h;
    switch (type)
    {
    case 1:
        h = A * (A * s * s + rootA / q * s + 1.0) / (s * s + rootA / q * s + A);
        break;
    case 2:
        h = A * (s * s + rootA / q * s + A) / (A * s * s + rootA / q * s + 1.0);
        break;
    default:
        h = (s * s + A / q * s + 1.0) / (s * s + s / (A * q) + 1.0);
        break;
    }
    return 20.0 * std::log10(std::abs(h));
}

// Butterworth (second order) and first-order high- and low-pass prototypes at s.
inline double passPrototypeDb(bool highPass, bool firstOrder, std::complex<double> s)
{
    const std::complex<double> d = firstOrder ? s + 1.0 : s * s + std::sqrt(2.0) * s + 1.0;
    const std::complex<double> n = highPass ? (firstOrder ? s : s * s) : 1.0;
    return 20.0 * std::log10(std::abs(n / d));
}

// The prototypes through the bilinear transform with the frequency prewarped: the digital
// response at f is the prototype's at s = j tan(pi f / fs) / tan(pi f0 / fs). Evaluated this way
// nothing cancels at low frequencies.
inline double bilinearPrototypeDb(int type, double f0, double gainDb, double q, double fs, double f)
{
    return prototypeDb(type, gainDb, q, { 0.0, std::tan(pi * f / fs) / std::tan(pi * f0 / fs) });
}

inline double bilinearPassDb(bool highPass, bool firstOrder, double fc, double fs, double f)
{
    return passPrototypeDb(highPass, firstOrder, { 0.0, std::tan(pi * f / fs) / std::tan(pi * fc / fs) });
}

// The prototypes themselves, at the frequency f: the analogue response with no warping.
inline double analogPrototypeDb(int type, double f0, double gainDb, double q, double f)
{
    return prototypeDb(type, gainDb, q, { 0.0, f / f0 });
}

inline double analogPassDb(bool highPass, bool firstOrder, double fc, double f)
{
    return passPrototypeDb(highPass, firstOrder, { 0.0, f / fc });
}

// Gain of a steady sine through a process, in dB: RMS of the last `measure` samples of the output
// over the input's.
template <typename Process>
double sineGainDb(double frequency, double fs, int total, int measure, Process&& process)
{
    std::vector<float> signal(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        signal[size_t(i)] = float(0.25 * std::sin(2.0 * pi * frequency * i / fs));
    std::vector<float> out = signal;
    process(out);
    double in2 = 0, out2 = 0;
    for (int i = total - measure; i < total; ++i)
    {
        in2 += double(signal[size_t(i)]) * signal[size_t(i)];
        out2 += double(out[size_t(i)]) * out[size_t(i)];
    }
    return 10.0 * std::log10(out2 / in2);
}
} // namespace reference
