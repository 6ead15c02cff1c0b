#pragma once

// Mid and side of a stereo pair, in place. The halving is on the way in, so the way back is a
// plain sum and difference and a round trip gives the input back.
struct MidSide
{
    static void encode(float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = left[i], r = right[i];
            left[i] = (l + r) * 0.5f;
            right[i] = (l - r) * 0.5f;
        }
    }

    static void decode(float* mid, float* side, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = mid[i], s = side[i];
            mid[i] = m + s;
            side[i] = m - s;
        }
    }
};
