// The long filters of Linear Phase: the staged transform and the convolver that spreads its work.

#include "AllocationCounter.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/StagedFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// A filter of random taps (zero below 2Q, as the convolver needs) in the convolver's form: each
// partition's spectrum computed here by a plain DFT, in double.
struct RandomFilter
{
    std::vector<double> taps[2];
    PartitionedConvolver::Filter filter;

    RandomFilter(PartitionedConvolver& convolver, int length, unsigned seed)
    {
        const int q = convolver.partitionSize();
        std::mt19937 rng(seed);
        std::normal_distribution<double> normal(0.0, 0.3);
        convolver.prepareFilter(filter);
        filter.partitions = length / q - 2;
        for (int c = 0; c < 2; ++c)
        {
            taps[c].assign(size_t(length), 0.0);
            for (int t = 2 * q; t < length; ++t)
                taps[c][size_t(t)] = normal(rng) * std::exp(-double(t - 2 * q) / length);
            for (int p = 0; p < filter.partitions; ++p)
                for (int k = 0; k <= q; ++k)
                {
                    Complex sum = 0.0;
                    for (int i = 0; i < q; ++i)
                        sum += taps[c][size_t((p + 2) * q + i)] * std::polar(1.0, -2.0 * pi * k * i / (2 * q));
                    filter.spectra[c][size_t(p * (q + 1) + k)] = { float(sum.real()), float(sum.imag()) };
                }
        }
    }

    // Direct convolution, in double.
    double output(int channel, const std::vector<float>& x, int n) const
    {
        double y = 0.0;
        for (size_t t = 0; t < taps[channel].size() && int(t) <= n; ++t)
            y += taps[channel][t] * x[size_t(n - int(t))];
        return y;
    }
};
} // namespace

// The forward transform gives the DFT (computed here in double) in bit-reversed order, and the
// inverse brings it back as N times the signal. Run in uneven pieces, as the convolver runs it,
// or a stage at a time, every value comes out the same to the bit (the vector spans and the
// butterflies taken one at a time at a piece's ends do the same arithmetic).
TEST(StagedFft, ForwardIsTheDftInBitReversedOrderAndInverseUndoesIt)
{
    for (int order : { 1, 2, 3, 6, 10, 12 })
    {
        StagedFft fft(order);
        const int n = fft.size();
        std::mt19937 rng(static_cast<unsigned>(order));
        std::uniform_real_distribution<float> uniform(-1, 1);
        std::vector<StagedFft::Complex> data(static_cast<size_t>(n));
        for (auto& z : data)
            z = { uniform(rng), uniform(rng) };
        const auto signal = data;
        auto whole = data;
        const auto inPieces = [&fft](void (StagedFft::*transform)(StagedFft::Complex*, int, int, int) const,
                                     StagedFft::Complex* values, int piece)
        {
            for (int s = 0; s < fft.stages(); ++s)
                for (int b = 0; b < fft.butterfliesPerStage(); b += piece)
                    (fft.*transform)(values, s, b, std::min(b + piece, fft.butterfliesPerStage()));
        };
        inPieces(&StagedFft::forward, data.data(), 7);
        inPieces(&StagedFft::forward, whole.data(), fft.butterfliesPerStage());
        ASSERT_EQ(data, whole) << "order " << order;
        for (int k = 0; k < n; ++k)
        {
            Complex expected = 0.0;
            for (int i = 0; i < n; ++i)
                expected += Complex(signal[size_t(i)].real(), signal[size_t(i)].imag()) * std::polar(1.0, -2.0 * pi * k * i / n);
            const auto got = data[size_t(fft.reversed(k))];
            ASSERT_NEAR(got.real(), expected.real(), 1e-4 * n) << "order " << order << " bin " << k;
            ASSERT_NEAR(got.imag(), expected.imag(), 1e-4 * n) << "order " << order << " bin " << k;
        }
        inPieces(&StagedFft::inverse, data.data(), 5);
        inPieces(&StagedFft::inverse, whole.data(), fft.butterfliesPerStage());
        ASSERT_EQ(data, whole) << "order " << order;
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR(data[size_t(i)].real() / n, signal[size_t(i)].real(), 1e-5f) << "order " << order;
            ASSERT_NEAR(data[size_t(i)].imag() / n, signal[size_t(i)].imag(), 1e-5f) << "order " << order;
        }
    }
}

// The convolver's output is the direct convolution of each channel with its filter, the same
// samples whatever pieces the audio comes in, and a change of filter crossfades from the old
// one's output to the new one's over the block after it. Nothing allocates.
TEST(PartitionedConvolver, ConvolvesExactlyAtAnyPieceSizeAndCrossfadesAChange)
{
    constexpr int q = 64, length = 8 * q, blocks = 24, fade = 40, changeAt = 12;
    auto render = [&](int piece)
    {
        PartitionedConvolver convolver;
        convolver.prepare(q, length / q - 2);
        RandomFilter first(convolver, length, 1), second(convolver, length, 2);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uniform(-1, 1);
        std::vector<float> x[2], y[2];
        for (int c = 0; c < 2; ++c)
        {
            x[c].resize(size_t(blocks * q));
            for (auto& v : x[c])
                v = uniform(rng);
            y[c] = x[c];
        }
        long allocations = 0;
        for (int start = 0; start < blocks * q;)
        {
            const int n = std::min(piece, convolver.samplesToBoundary());
            allocations += AllocationCounter::count([&] { convolver.exchange(y[0].data() + start, y[1].data() + start, n); });
            start += n;
            if (convolver.samplesToBoundary() == 0)
            {
                const int block = start / q; // the blocks that have come in
                convolver.finishBlock();
                convolver.startBlock(block < changeAt ? first.filter : second.filter,
                                     block == changeAt ? &first.filter : nullptr, fade);
            }
        }
        EXPECT_EQ(allocations, 0);
        // The reference: the work started once `changeAt` blocks have come in is for the block after
        // the one starting then, which begins at sample (changeAt + 1) Q.
        const int switchSample = (changeAt + 1) * q;
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blocks * q; ++n)
            {
                double expected = (n < switchSample ? first : second).output(c, x[c], n);
                if (n >= switchSample && n < switchSample + fade)
                {
                    const double a = (n - switchSample + 0.5) / fade;
                    expected = a * expected + (1.0 - a) * first.output(c, x[c], n);
                }
                worst = std::max(worst, std::abs(y[c][size_t(n)] - expected));
            }
        EXPECT_LT(worst, 1e-4) << "pieces of " << piece;
        return y[0];
    };
    const auto whole = render(q);
    for (int piece : { 1, 7, 32 })
        EXPECT_EQ(render(piece), whole) << "pieces of " << piece;
}

// The work for a block is spread over the block before it: whatever the pieces the audio comes
// in, the share done keeps pace with the share of the block that has come in, to within one
// small step, and no piece does the work of a whole block.
TEST(PartitionedConvolver, SpreadsEachBlocksWorkOverTheBlockBefore)
{
    constexpr int q = 1024, length = 32 * q;
    PartitionedConvolver convolver;
    convolver.prepare(q, length / q - 2);
    RandomFilter filter(convolver, 4 * q, 3);
    filter.filter.partitions = length / q - 2; // as long as the convolver allows
    std::vector<float> left(q), right(q);
    for (int piece : { 1, 32, 100, 256 })
    {
        double largestStep = 0.0;
        for (int block = 0; block < 4; ++block)
        {
            convolver.finishBlock();
            convolver.startBlock(filter.filter, block == 2 ? &filter.filter : nullptr, 256);
            for (int done = 0; done < q;)
            {
                const int n = std::min(piece, q - done);
                const double before = convolver.workDone();
                convolver.exchange(left.data(), right.data(), n);
                done += n;
                const double share = double(done) / q;
                ASSERT_NEAR(convolver.workDone(), share, 0.01) << "pieces of " << piece << ", " << done << " samples in";
                largestStep = std::max(largestStep, convolver.workDone() - before);
            }
        }
        EXPECT_LT(largestStep, double(piece) / q + 0.01) << "pieces of " << piece;
    }
}
