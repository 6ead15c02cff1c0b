#pragma once

// What the processor running the plug-in offers beyond SSE2 (which every x86-64 has), asked once
// when the library loads, so the audio thread only reads the answer. The build targets no
// particular processor; the few loops that gain from wider vectors have a second version compiled
// for them and choose it here, at run time.
struct ProcessorFeatures
{
    static bool avx2() noexcept;
    // AVX2 with fused multiply-adds.
    static bool avx2WithFma() noexcept;
};
