// The cascade kernel for AVX2 with FMA (this file is compiled for them; it runs only where the
// processor has them): both channels of a group in one 256-bit register, multiply-adds fused.
// It includes nothing but the kernel, so no inline function compiled for AVX2 can stand in for
// one of the portable build.

#include <immintrin.h>

#include "dsp/CascadeLanes.h"

#include <cstddef>

#define OPS_INLINE inline __attribute__((always_inline))

namespace
{
struct Avx2Ops
{
    using V = __m256;
    static constexpr std::size_t rows = 1;

    static OPS_INLINE V load(const float* p) { return _mm256_load_ps(p); }
    static OPS_INLINE void store(float* p, V v) { _mm256_store_ps(p, v); }
    static OPS_INLINE V splat(float x) { return _mm256_set1_ps(x); }
    static OPS_INLINE V stageIndices(int first)
    {
        const auto f = float(first);
        return _mm256_setr_ps(f, f + 1.0f, f + 2.0f, f + 3.0f, f, f + 1.0f, f + 2.0f, f + 3.0f);
    }
    static OPS_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
    static OPS_INLINE V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static OPS_INLINE V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static OPS_INLINE V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static OPS_INLINE V fnma(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
    static OPS_INLINE V lessEqual(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static OPS_INLINE V greater(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static OPS_INLINE V bitAnd(V a, V b) { return _mm256_and_ps(a, b); }
    static OPS_INLINE V select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }

    // Per 128-bit half: [previous3, current0, current1, current2]
    static OPS_INLINE V shiftIn(V current, V previous)
    {
        return _mm256_castsi256_ps(
            _mm256_alignr_epi8(_mm256_castps_si256(current), _mm256_castps_si256(previous), 12));
    }
    // Per 128-bit half: [acc1, acc2, acc3, y3]
    static OPS_INLINE V collect(V acc, V y)
    {
        return _mm256_blend_ps(_mm256_permute_ps(acc, _MM_SHUFFLE(0, 3, 2, 1)), y, 0x88);
    }
    template <int j>
    static OPS_INLINE V broadcast(V x)
    {
        return _mm256_permute_ps(x, _MM_SHUFFLE(j, j, j, j));
    }
    static OPS_INLINE V loadQuad(const float* left, const float* right, std::size_t)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left)), _mm_loadu_ps(right), 1);
    }
    static OPS_INLINE void storeQuad(float* left, float* right, std::size_t, V v)
    {
        _mm_storeu_ps(left, _mm256_castps256_ps128(v));
        _mm_storeu_ps(right, _mm256_extractf128_ps(v, 1));
    }
    static OPS_INLINE V pair(float left, float right, std::size_t)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(left)), _mm_set1_ps(right), 1);
    }
};

#include "dsp/SectionCascadeKernel.h"
} // namespace

void runCascadeAvx2(CascadeLanes& lanes, int groups, float* left, float* right, int numSamples) noexcept
{
    runPipelinedCascade<Avx2Ops>(lanes, groups, left, right, numSamples);
}
