#pragma once

#include "dsp/BandShape.h"

// One band as the FIR modes see it: only the static curve enters the design. The global HP and LP
// enter it too, as entries of the pass types (their magnitude only: in Linear Phase they add no
// phase either).
struct FirBandSpec
{
    enum PassType
    {
        highPassFirstOrder = 4, // after the band types
        highPassSecondOrder,
        lowPassFirstOrder,
        lowPassSecondOrder
    };

    static FirBandSpec pass(bool enabled, bool highPass, int slope, float frequency, BandShape shape = BandShape::digital) noexcept
    {
        const int type = (highPass ? highPassFirstOrder : lowPassFirstOrder) + (slope != 0 ? 1 : 0);
        return { enabled, frequency, 0.0f, 0.707f, type, shape };
    }
    bool isPass() const noexcept { return type >= highPassFirstOrder; }

    bool enabled = true;
    float frequency = 1000.0f; // Hz
    float gainDb = 0.0f;
    float q = 0.707f;          // for a notch already mapped to 10..40
    int type = 0;
    // Digital: the bilinear designs' magnitude; Analog: the prototype's own, exact up to Nyquist.
    BandShape shape = BandShape::digital;

    bool operator==(const FirBandSpec& o) const noexcept
    {
        return enabled == o.enabled && frequency == o.frequency && gainDb == o.gainDb && q == o.q && type == o.type
               && shape == o.shape;
    }
    bool operator!=(const FirBandSpec& o) const noexcept { return !(*this == o); }
};
