#include "dsp/StagedFft.h"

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

// Butterfly b of a stage whose pairs are `half` apart sits in group b / half, at offset b % half;
// a range runs group by group, handing each butterfly its pair's two rows and its offset. The
// butterflies are written on floats: std::complex's operator* checks for infinities and NaNs
// through a library call.
template <typename Butterfly>
void StagedFft::runStage(Complex* data, int half, int from, int to, Butterfly&& butterfly) const noexcept
{
    int group = from / half, j = from % half;
    for (int b = from; b < to; ++group, j = 0)
    {
        const int end = std::min(half, j + (to - b));
        float* x = reinterpret_cast<float*>(data + group * 2 * half);
        float* y = x + 2 * half;
        for (int k = j; k < end; ++k)
            butterfly(x, y, k);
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
    runStage(data, half, from, to, [t](float* x, float* y, int k)
    {
        const float ar = x[2 * k], ai = x[2 * k + 1], cr = y[2 * k], ci = y[2 * k + 1];
        const float dr = ar - cr, di = ai - ci, wr = t[2 * k], wi = t[2 * k + 1];
        x[2 * k] = ar + cr;
        x[2 * k + 1] = ai + ci;
        y[2 * k] = dr * wr - di * wi;
        y[2 * k + 1] = dr * wi + di * wr;
    });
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
    runStage(data, half, from, to, [t](float* x, float* y, int k)
    {
        const float wr = t[2 * k], wi = -t[2 * k + 1];
        const float yr = y[2 * k], yi = y[2 * k + 1];
        const float tr = yr * wr - yi * wi, ti = yr * wi + yi * wr;
        const float ar = x[2 * k], ai = x[2 * k + 1];
        x[2 * k] = ar + tr;
        x[2 * k + 1] = ai + ti;
        y[2 * k] = ar - tr;
        y[2 * k + 1] = ai - ti;
    });
}

// The stages whose pairs are one or two points apart, where the factors are 1 and -i (+i in the
// inverse) and a loop per group would cost more than its butterflies: both transforms' butterflies
// are the same there, up to where the factor is applied.
void StagedFft::shortSpans(Complex* data, int half, int from, int to, bool inverseTransform) const noexcept
{
    float* x = reinterpret_cast<float*>(data);
    for (int b = from; b < to; ++b)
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
    }
}
