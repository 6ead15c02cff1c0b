#pragma once

#include "dsp/AnalogMatchedDesign.h"
#include "dsp/BandFilter.h"
#include "dsp/FirBandSpec.h"
#include "dsp/PassFilter.h"

#include <algorithm>
#include <vector>

// |H|^2 of a band list on a grid of frequencies, in double: the curve the display draws and the
// FIR modes realise. `cos1` and `cos2` hold 2 cos w and 2 cos 2w for each grid point.
namespace CurveResponse
{
inline void multiplySquaredMagnitude(const std::vector<FirBandSpec>& bands, double sampleRate, const double* cos1,
                                     const double* cos2, double* response, size_t points)
{
    for (const auto& band : bands)
    {
        if (!band.enabled)
            continue;
        if (band.shape == BandShape::analog)
        {
            // The analogue prototype itself at each grid frequency k rate / size: no warping at all.
            const auto prototype = band.isPass() ? AnalogMatchedDesign::pass(band.type <= FirBandSpec::highPassSecondOrder,
                                                                           (band.type - FirBandSpec::highPassFirstOrder) % 2)
                                                 : AnalogMatchedDesign::band(band.type, band.gainDb, band.q);
            const double f0 = std::clamp(double(band.frequency), 20.0, 0.499 * sampleRate);
            const double binHz = sampleRate / (2.0 * double(points - 1));
            for (size_t k = 0; k < points; ++k)
                response[k] *= std::max(prototype.magnitudeSquared(double(k) * binHz / f0), 1e-30);
            continue;
        }
        const auto c = band.isPass()
                           ? PassFilter::design(band.type <= FirBandSpec::highPassSecondOrder,
                                                (band.type - FirBandSpec::highPassFirstOrder) % 2, band.frequency, sampleRate)
                           : BandFilter::design(band.type, band.frequency, band.gainDb, band.q, sampleRate);
        const double n0 = c.b0 * c.b0 + c.b1 * c.b1 + c.b2 * c.b2, n1 = c.b0 * c.b1 + c.b1 * c.b2, n2 = c.b0 * c.b2;
        const double d0 = 1.0 + c.a1 * c.a1 + c.a2 * c.a2, d1 = c.a1 + c.a1 * c.a2, d2 = c.a2;
        for (size_t k = 0; k < points; ++k)
        {
            const double numerator = n0 + n1 * cos1[k] + n2 * cos2[k];
            const double denominator = d0 + d1 * cos1[k] + d2 * cos2[k];
            response[k] *= std::max(numerator, 1e-30) / std::max(denominator, 1e-30);
        }
    }
}

// 2 cos w and 2 cos 2w at w = 2 pi k / size for k = 0 .. size / 2.
inline void makeCosineTables(int size, std::vector<double>& cos1, std::vector<double>& cos2)
{
    const size_t points = size_t(size / 2 + 1);
    cos1.resize(points);
    cos2.resize(points);
    for (size_t k = 0; k < points; ++k)
    {
        const double w = 2.0 * 3.14159265358979323846 * double(k) / size;
        cos1[k] = 2.0 * std::cos(w);
        cos2[k] = 2.0 * std::cos(2.0 * w);
    }
}
} // namespace CurveResponse
