#pragma once

// One band as the FIR modes see it: only the static curve enters the design.
struct FirBandSpec
{
    bool enabled = true;
    float frequency = 1000.0f; // Hz
    float gainDb = 0.0f;
    float q = 0.707f;          // for a notch already mapped to 10..40
    int type = 0;

    bool operator==(const FirBandSpec& o) const noexcept
    {
        return enabled == o.enabled && frequency == o.frequency && gainDb == o.gainDb && q == o.q && type == o.type;
    }
    bool operator!=(const FirBandSpec& o) const noexcept { return !(*this == o); }
};
