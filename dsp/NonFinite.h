#pragma once

#include <cstring>

// A NaN or an infinity from the host or a plug-in upstream would live on in every filter state;
// it is replaced by silence, so the output stays finite and nothing lingers.
namespace NonFinite
{
inline void replaceWithSilence(float* samples, int numSamples) noexcept
{
    // x * 0 is NaN exactly when x is not finite; eight lanes of sums of those, as two vectors of
    // four, let the usual case (nothing to replace) go by in one pass.
    using Quad = float __attribute__((vector_size(16)));
    Quad probe[2] {};
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
        for (int h = 0; h < 2; ++h)
        {
            Quad x;
            std::memcpy(&x, samples + i + 4 * h, sizeof x);
            probe[h] += x * 0.0f;
        }
    float any = 0.0f;
    for (; i < numSamples; ++i)
        any += samples[i] * 0.0f;
    const Quad both = probe[0] + probe[1];
    any += both[0] + both[1] + both[2] + both[3];
    if (any == 0.0f)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        const float x = samples[n];
        samples[n] = x - x == 0.0f ? x : 0.0f;
    }
}
} // namespace NonFinite
