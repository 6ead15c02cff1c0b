#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// A radix-2 complex FFT whose work can be done a few butterflies at a time, so that a long
// transform can be spread over many audio blocks. The forward transform takes a signal in natural
// order to its spectrum in bit-reversed order; the inverse takes a spectrum in bit-reversed order
// to N times the signal in natural order. Products of spectra can be formed in either order, so no
// reordering pass is ever needed; `reversed` maps a bin to its place.
class StagedFft
{
public:
    using Complex = std::complex<float>;

    explicit StagedFft(int order);

    int size() const noexcept { return n; }
    int stages() const noexcept { return order; }
    int butterfliesPerStage() const noexcept { return n / 2; }
    int reversed(int index) const noexcept { return bitReversed[size_t(index)]; }

    // Butterflies [from, to) of a stage (0 .. stages() - 1, run in order), in place.
    void forward(Complex* data, int stage, int from, int to) const noexcept;
    void inverse(Complex* data, int stage, int from, int to) const noexcept;

private:
    template <typename Span>
    void runStage(Complex* data, int half, int from, int to, Span&& span) const noexcept;
    void shortSpans(Complex* data, int half, int from, int to, bool inverseTransform) const noexcept;

    int order, n;
    std::vector<Complex> twiddles;  // each forward stage's factors in a row
    std::vector<int> stageTwiddles; // where each stage's row starts
    std::vector<std::uint16_t> bitReversed;
};
