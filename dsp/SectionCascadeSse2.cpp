// The cascade kernel for SSE2, which every x86-64 processor has: one 128-bit register per
// channel and group, multiply and add unfused (the same rounding as the scalar section).

#include <emmintrin.h>

#include "dsp/CascadeLanes.h"

#include <cstddef>

#define OPS_INLINE inline __attribute__((always_inline))

namespace
{
// The kernel header is included in this same unnamed namespace, so the instantiation made with
// these operations is private to this translation unit and cannot be merged with one built for
// another instruction set.
struct Sse2Ops
{
    using V = __m128;
    // A register holds four floats of one channel, so row 0 means left and row 1 means right in
    // loadQuad, storeQuad and pair.
    static constexpr std::size_t rows = 2;

    // Aligned access: p must lie on a 16-byte boundary or the instruction faults. loadQuad and
    // storeQuad use the unaligned forms, so the audio pointers need no alignment.
    static OPS_INLINE V load(const float* p) { return _mm_load_ps(p); }
    static OPS_INLINE void store(float* p, V v) { _mm_store_ps(p, v); }
    static OPS_INLINE V splat(float x) { return _mm_set1_ps(x); }
    static OPS_INLINE V stageIndices(int first)
    {
        const auto f = float(first);
        return _mm_setr_ps(f, f + 1.0f, f + 2.0f, f + 3.0f);
    }
    static OPS_INLINE V add(V a, V b) { return _mm_add_ps(a, b); }
    static OPS_INLINE V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static OPS_INLINE V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static OPS_INLINE V fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static OPS_INLINE V fnma(V a, V b, V c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
    static OPS_INLINE V lessEqual(V a, V b) { return _mm_cmple_ps(a, b); }
    static OPS_INLINE V greater(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static OPS_INLINE V bitAnd(V a, V b) { return _mm_and_ps(a, b); }
    // Merges bit by bit, so each mask lane must be all ones (takes a) or all zeros (takes b),
    // which is what lessEqual and greater produce.
    static OPS_INLINE V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

    // [previous3, current0, current1, current2]
    static OPS_INLINE V shiftIn(V current, V previous)
    {
        // A shuffle takes its two low lanes from the first operand and its two high lanes from the
        // second, so t is [previous3, previous3, current0, current0].
        const V t = _mm_shuffle_ps(previous, current, _MM_SHUFFLE(0, 0, 3, 3));
        return _mm_shuffle_ps(t, current, _MM_SHUFFLE(2, 1, 2, 0));
    }
    // [acc1, acc2, acc3, y3]
    static OPS_INLINE V collect(V acc, V y)
    {
        // t is [acc3, acc3, y3, y3]; its lanes 1 and 2 complete the result.
        const V t = _mm_shuffle_ps(acc, y, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_shuffle_ps(acc, t, _MM_SHUFFLE(2, 1, 2, 1));
    }
    template <int j>
    static OPS_INLINE V broadcast(V x)
    {
        return _mm_shuffle_ps(x, x, _MM_SHUFFLE(j, j, j, j));
    }
    static OPS_INLINE V loadQuad(const float* left, const float* right, std::size_t row)
    {
        return _mm_loadu_ps(row == 0 ? left : right);
    }
    static OPS_INLINE void storeQuad(float* left, float* right, std::size_t row, V v) { _mm_storeu_ps(row == 0 ? left : right, v); }
    static OPS_INLINE V pair(float left, float right, std::size_t row) { return _mm_set1_ps(row == 0 ? left : right); }
};

#include "dsp/SectionCascadeKernel.h"
} // namespace

void runCascadeSse2(CascadeLanes& lanes, int groups, float* left, float* right, int numSamples) noexcept
{
    runPipelinedCascade<Sse2Ops>(lanes, groups, left, right, numSamples);
}
