#pragma once

// What the processor running the plug-in offers beyond SSE2 (which every x86-64 has), asked once.
// The build targets no particular processor; the few loops that gain from wider vectors have a
// second version compiled for them and choose it here, at run time.
struct ProcessorFeatures
{
    static bool avx2() noexcept
    {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }
    // AVX2 with fused multiply-adds.
    static bool avx2WithFma() noexcept
    {
        static const bool has = avx2() && __builtin_cpu_supports("fma");
        return has;
    }
};
