#pragma once

// A NaN or an infinity from the host or a plug-in upstream would live on in every filter state;
// it is replaced by silence, so the output stays finite and nothing lingers.
namespace NonFinite
{
inline void replaceWithSilence(float* samples, int numSamples) noexcept
{
    // x * 0 is NaN exactly when x is not finite; eight lanes of sums of those let the usual case
    // (nothing to replace) go by in one vectorised pass.
    constexpr int lanes = 8;
    float probe[lanes] = {};
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
        for (int k = 0; k < lanes; ++k)
            probe[k] += samples[i + k] * 0.0f;
    for (int k = 0; i < numSamples; ++i, ++k)
        probe[k] += samples[i] * 0.0f;
    float any = 0.0f;
    for (float p : probe)
        any += p;
    if (any == 0.0f)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        const float x = samples[n];
        samples[n] = x - x == 0.0f ? x : 0.0f;
    }
}
} // namespace NonFinite
