#include "dsp/StagedFft.h"
#include "dsp/ProcessorFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

StagedFft::StagedFft(int fftOrder)
    : order(fftOrder), n(1 << fftOrder), twiddles(size_t(std::max(1, n - 1))), stageTwiddles(size_t(fftOrder)),
      bitReversed(size_t(n))
{
    // Stage s of the forward transform pairs points n / 2^(s+1) apart and turns the second of each
    // pair by exp(-2 pi i j 2^s / n), j below the span: each stage's factors in a row of their own.
    int offset = 0;
    for (int s = 0; s < order; ++s)
    {
        const int half = n >> (s + 1);
        stageTwiddles[size_t(s)] = offset;
        for (int j = 0; j < half; ++j)
        {
            const double angle = -2.0 * 3.14159265358979323846 * double(j << s) / n;
            twiddles[size_t(offset + j)] = { float(std::cos(angle)), float(std::sin(angle)) };
        }
        offset += half;
    }
    for (int k = 0; k < n; ++k)
    {
        int r = 0;
        for (int bit = 0; bit < order; ++bit)
            r |= ((k >> bit) & 1) << (order - 1 - bit);
        bitReversed[size_t(k)] = std::uint16_t(r);
    }
}

namespace
{
// The butterflies of one span, from offset j to end: x and y are the pair's two rows, t the
// stage's factors. Written on floats (std::complex's operator* checks for infinities and NaNs
// through a library call), once portably and once for AVX2, four butterflies an instruction with
// the same products and sums, so either gives the same bits.
void forwardSpan(float* x, float* y, const float* t, int j, int end) noexcept
{
    for (int k = j; k < end; ++k)
    {
        const float ar = x[2 * k], ai = x[2 * k + 1], cr = y[2 * k], ci = y[2 * k + 1];
        const float dr = ar - cr, di = ai - ci, wr = t[2 * k], wi = t[2 * k + 1];
        x[2 * k] = ar + cr;
        x[2 * k + 1] = ai + ci;
        y[2 * k] = dr * wr - di * wi;
        y[2 * k + 1] = dr * wi + di * wr;
    }
}

void inverseSpan(float* x, float* y, const float* t, int j, int end) noexcept
{
    for (int k = j; k < end; ++k)
    {
        const float wr = t[2 * k], wi = -t[2 * k + 1];
        const float yr = y[2 * k], yi = y[2 * k + 1];
        const float tr = yr * wr - yi * wi, ti = yr * wi + yi * wr;
        const float ar = x[2 * k], ai = x[2 * k + 1];
        x[2 * k] = ar + tr;
        x[2 * k + 1] = ai + ti;
        y[2 * k] = ar - tr;
        y[2 * k + 1] = ai - ti;
    }
}

__attribute__((target("avx2"))) void forwardSpanAvx2(float* x, float* y, const float* t, int j, int end) noexcept
{
    int k = j;
    for (; k + 4 <= end; k += 4)
    {
        const __m256 a = _mm256_loadu_ps(x + 2 * k), c = _mm256_loadu_ps(y + 2 * k), w = _mm256_loadu_ps(t + 2 * k);
        const __m256 d = _mm256_sub_ps(a, c);
        _mm256_storeu_ps(x + 2 * k, _mm256_add_ps(a, c));
        // (dr wr - di wi, di wr + dr wi)
        const __m256 byReal = _mm256_mul_ps(d, _mm256_moveldup_ps(w));
        const __m256 byImaginary = _mm256_mul_ps(_mm256_permute_ps(d, _MM_SHUFFLE(2, 3, 0, 1)), _mm256_movehdup_ps(w));
        _mm256_storeu_ps(y + 2 * k, _mm256_addsub_ps(byReal, byImaginary));
    }
    forwardSpan(x, y, t, k, end);
}

__attribute__((target("avx2"))) void inverseSpanAvx2(float* x, float* y, const float* t, int j, int end) noexcept
{
    const __m256 signs = _mm256_set1_ps(-0.0f);
    int k = j;
    for (; k + 4 <= end; k += 4)
    {
        const __m256 c = _mm256_loadu_ps(y + 2 * k), w = _mm256_loadu_ps(t + 2 * k);
        // (yr wr - yi (-wi), yi wr + yr (-wi)): y turned by the conjugate factor
        const __m256 byReal = _mm256_mul_ps(c, _mm256_moveldup_ps(w));
        const __m256 byImaginary = _mm256_mul_ps(_mm256_permute_ps(c, _MM_SHUFFLE(2, 3, 0, 1)),
                                                 _mm256_xor_ps(_mm256_movehdup_ps(w), signs));
        const __m256 turned = _mm256_addsub_ps(byReal, byImaginary);
        const __m256 a = _mm256_loadu_ps(x + 2 * k);
        _mm256_storeu_ps(x + 2 * k, _mm256_add_ps(a, turned));
        _mm256_storeu_ps(y + 2 * k, _mm256_sub_ps(a, turned));
    }
    inverseSpan(x, y, t, k, end);
}
} // namespace

// Butterfly b of a stage whose pairs are `half` apart sits in group b / half, at offset b % half;
// a range runs group by group, handing each span its pair's two rows and its offsets.
template <typename Span>
void StagedFft::runStage(Complex* data, int half, int from, int to, Span&& span) const noexcept
{
    int group = from / half, j = from % half;
    for (int b = from; b < to; ++group, j = 0)
    {
        const int end = std::min(half, j + (to - b));
        float* x = reinterpret_cast<float*>(data + group * 2 * half);
        span(x, x + 2 * half, j, end);
        b += end - j;
    }
}

void StagedFft::forward(Complex* data, int stage, int from, int to) const noexcept
{
    // Decimation in frequency: the spans halve from stage to stage.
    const int half = n >> (stage + 1);
    if (half <= 2)
    {
        shortSpans(data, half, from, to, false);
        return;
    }
    const float* t = reinterpret_cast<const float*>(twiddles.data() + stageTwiddles[size_t(stage)]);
    const auto span = ProcessorFeatures::avx2() ? forwardSpanAvx2 : forwardSpan;
    runStage(data, half, from, to, [t, span](float* x, float* y, int j, int end) { span(x, y, t, j, end); });
}

void StagedFft::inverse(Complex* data, int stage, int from, int to) const noexcept
{
    // Decimation in time from the bit-reversed spectrum: the spans double from stage to stage, and
    // the factors are the forward's, conjugated, in reverse order of stages.
    const int half = 1 << stage;
    if (half <= 2)
    {
        shortSpans(data, half, from, to, true);
        return;
    }
    const float* t = reinterpret_cast<const float*>(twiddles.data() + stageTwiddles[size_t(order - 1 - stage)]);
    const auto span = ProcessorFeatures::avx2() ? inverseSpanAvx2 : inverseSpan;
    runStage(data, half, from, to, [t, span](float* x, float* y, int j, int end) { span(x, y, t, j, end); });
}

// The stages whose pairs are one or two points apart, where the factors are 1 and -i (+i in the
// inverse) and a loop per group would cost more than its butterflies: both transforms' butterflies
// are the same there, up to where the factor is applied. Whole groups of four points run without a
// branch; a range that starts or ends inside one takes its butterflies one at a time.
void StagedFft::shortSpans(Complex* data, int half, int from, int to, bool inverseTransform) const noexcept
{
    float* x = reinterpret_cast<float*>(data);
    const auto one = [x, half, inverseTransform](int b)
    {
        const int j = b & (half - 1);
        const int i0 = 2 * (b - j) + j, i1 = i0 + half;
        float ar = x[2 * i0], ai = x[2 * i0 + 1], cr = x[2 * i1], ci = x[2 * i1 + 1];
        if (j == 1 && inverseTransform) // the second of the pair turned by +i first
        {
            const float r = cr;
            cr = -ci;
            ci = r;
        }
        x[2 * i0] = ar + cr;
        x[2 * i0 + 1] = ai + ci;
        float dr = ar - cr, di = ai - ci;
        if (j == 1 && !inverseTransform) // the difference turned by -i
        {
            const float r = dr;
            dr = di;
            di = -r;
        }
        x[2 * i1] = dr;
        x[2 * i1 + 1] = di;
    };

    // Two butterflies make a group of four points in either stage.
    int b = from;
    for (; b < to && (b & 1) != 0; ++b)
        one(b);
    const int wholeEnd = b + ((to - b) & ~1);
    if (half == 1)
        for (; b < wholeEnd; ++b)
        {
            float* p = x + 4 * b;
            const float ar = p[0], ai = p[1], cr = p[2], ci = p[3];
            p[0] = ar + cr;
            p[1] = ai + ci;
            p[2] = ar - cr;
            p[3] = ai - ci;
        }
    else
        for (; b < wholeEnd; b += 2)
        {
            float* p = x + 4 * b; // points 2b .. 2b + 3: pairs (0, 2) and (1, 3)
            const float p0r = p[0], p0i = p[1], p1r = p[2], p1i = p[3], p2r = p[4], p2i = p[5];
            // The fourth point turned by +i first in the inverse; the difference by -i in the forward.
            const float p3r = inverseTransform ? -p[7] : p[6], p3i = inverseTransform ? p[6] : p[7];
            p[0] = p0r + p2r;
            p[1] = p0i + p2i;
            p[4] = p0r - p2r;
            p[5] = p0i - p2i;
            p[2] = p1r + p3r;
            p[3] = p1i + p3i;
            const float dr = p1r - p3r, di = p1i - p3i;
            p[6] = inverseTransform ? dr : di;
            p[7] = inverseTransform ? di : -dr;
        }
    for (; b < to; ++b)
        one(b);
}
