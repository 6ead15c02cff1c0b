/*
 * Convolves two channels with long filters by uniformly partitioned overlap-save, spreading each
 * block's transforms and multiplications over the calls that bring in the next one. `exchange`
 * trades new input for finished output and spends the share of work then due; at a full block
 * `finishBlock` completes the rest and swaps the output in, then `startBlock` queues the work for
 * the input just gathered. Both channels share one complex transform, one as the real part and the
 * other as the imaginary part. A block is gathered, then worked on, then played, so partition 0 of
 * a filter is heard two blocks after its input. A filter change runs both filters over the same
 * input history and fades between their outputs.
 */
#include "dsp/PartitionedConvolver.h"
#include "dsp/ProcessorFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace
{
using Complex = PartitionedConvolver::Complex;

// Relative costs of one item of each kind of work, in about a butterfly's.
// Measured: the bit-reversed gathers and scatters cost several times a sequential copy.
constexpr double copyCost = 0.5, unpackCost = 5.0, scatterCost = 4.0, clearCost = 0.2, multiplyCost = 1.5,
                 butterflyCost = 2.0;
} // namespace

// Makes all the allocations, so it comes before every other call. The rest of the code takes the
// transform to be exactly 2 * size long, which holds when the partition size is a power of two:
// 256 gives order 9, or 512 points.
void PartitionedConvolver::prepare(int partitionSize, int partitionsAtMost)
{
    size = partitionSize;
    maxPartitions = std::max(1, partitionsAtMost);
    int order = 1;
    while ((1 << order) < 2 * size)
        ++order;
    fft = std::make_unique<StagedFft>(order);
    for (int c = 0; c < 2; ++c)
    {
        // Three blocks in a ring: one fills up while the transform still reads the two before it.
        input[c].assign(size_t(3 * size), 0.0f);
        history[c].assign(size_t(maxPartitions * bins()), {});
        sums[c].assign(size_t(bins()), {});
        outgoingSums[c].assign(size_t(bins()), {});
        playing[c].assign(size_t(size), 0.0f);
        next[c].assign(size_t(size), 0.0f);
        faded[c].assign(size_t(size), 0.0f);
    }
    buffer.assign(size_t(2 * size), {});
    outgoingBuffer.assign(size_t(2 * size), {});
    // Enough for the longest list `startBlock` makes: two multiply tasks per partition, three
    // transforms of one task per stage, and nine single tasks.
    tasks.resize(size_t(2 * maxPartitions + 4 * fft->stages() + 16));
    reset();
}

// Needs the sizes set by `prepare`. The spectra get room for the largest filter, and with zero
// partitions the filter gives silence until it is filled.
void PartitionedConvolver::prepareFilter(Filter& f) const
{
    for (auto& spectrum : f.spectra)
        spectrum.assign(size_t(maxPartitions * bins()), {});
    f.partitions = 0;
}

// The sums and transform buffers may keep old values, because each block's tasks clear or
// overwrite them before reading. With an empty task list the first block just plays silence.
void PartitionedConvolver::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill(input[c].begin(), input[c].end(), 0.0f);
        std::fill(history[c].begin(), history[c].end(), Complex {});
        std::fill(playing[c].begin(), playing[c].end(), 0.0f);
        std::fill(next[c].begin(), next[c].end(), 0.0f);
    }
    position = 0;
    incoming = 0;
    newest = 0;
    taskCount = taskIndex = itemIndex = 0;
    totalCost = doneCost = 0.0;
    filter = outgoing = nullptr;
}

// The caller splits its samples at block boundaries: position + n must not go past the partition
// size. A null channel feeds silence into its history and its output is dropped.
void PartitionedConvolver::exchange(float* channel0, float* channel1, int n) noexcept
{
    float* channels[2] = { channel0, channel1 };
    for (int c = 0; c < 2; ++c)
    {
        float* in = input[c].data() + incoming * size + position;
        const float* out = playing[c].data() + position;
        float* x = channels[c];
        if (x == nullptr)
        {
            std::fill_n(in, n, 0.0f);
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            in[i] = x[i];
            x[i] = out[i];
        }
    }
    // The budget is the work due minus the work done, so an overshoot is paid back later. With a
    // total cost of 1000 and 64 of 256 samples in, 250 is due; if 260 gets done, the call at 128
    // samples has a budget of 240.
    position += n;
    // The work due by now: as much of the whole as of the block has come in.
    work(position >= size ? std::numeric_limits<double>::infinity()
                          : totalCost * double(position) / double(size) - doneCost);
}

// Comes before `startBlock`, which discards whatever tasks are left. After the swap `next` holds
// old output, which the next block's extract overwrites in full.
void PartitionedConvolver::finishBlock() noexcept
{
    work(std::numeric_limits<double>::infinity());
    for (int c = 0; c < 2; ++c)
        std::swap(playing[c], next[c]);
}

void PartitionedConvolver::addTask(Kind kind, int index, int items, double cost) noexcept
{
    if (items > 0 && taskCount < int(tasks.size()))
    {
        tasks[size_t(taskCount++)] = { kind, index, items, cost };
        totalCost += items * cost;
    }
}

// Both filters are kept as pointers and read in pieces until `finishBlock`, so they must stay
// alive and unchanged until then. An outgoing filter that is null or has no partitions means a
// switch without a fade.
void PartitionedConvolver::startBlock(const Filter& incomingFilter, const Filter* outgoingFilter, int fadeLength) noexcept
{
    // The block just completed and the one before it: the frame whose transform enters the history.
    latestBlock = incoming;
    // Adding 2 steps one back in the ring of three: with `incoming` at 0, the latest block is 0,
    // the previous one 2, and new input goes to 1.
    previousBlock = (incoming + 2) % 3;
    incoming = (incoming + 1) % 3;
    position = 0;
    newest = (newest + 1) % maxPartitions;

    filter = &incomingFilter;
    outgoing = outgoingFilter != nullptr && outgoingFilter->partitions > 0 ? outgoingFilter : nullptr;
    fade = std::clamp(fadeLength, 1, size);
    taskCount = taskIndex = itemIndex = 0;
    totalCost = doneCost = 0.0;

    // The tasks run strictly in this order, and each relies on the ones before being complete: a
    // transform stage needs the whole previous stage, and `packOutput` overwrites the buffer that
    // `unpack` reads.
    const int n = 2 * size, butterflies = fft->butterfliesPerStage();
    addTask(Kind::pack, 0, n, copyCost);
    for (int s = 0; s < fft->stages(); ++s)
        addTask(Kind::forward, s, butterflies, butterflyCost);
    addTask(Kind::unpack, 0, bins(), unpackCost);
    addTask(Kind::clear, 0, bins(), clearCost);
    for (int p = 0; p < std::min(filter->partitions, maxPartitions); ++p)
        addTask(Kind::multiply, p, bins(), multiplyCost);
    if (outgoing != nullptr)
        for (int p = 0; p < std::min(outgoing->partitions, maxPartitions); ++p)
            addTask(Kind::multiplyOutgoing, p, bins(), multiplyCost);
    addTask(Kind::packOutput, 0, n, scatterCost);
    for (int s = 0; s < fft->stages(); ++s)
        addTask(Kind::inverse, s, butterflies, butterflyCost);
    addTask(Kind::extract, 0, size, copyCost);
    if (outgoing != nullptr)
    {
        addTask(Kind::packOutgoing, 0, n, scatterCost);
        for (int s = 0; s < fft->stages(); ++s)
            addTask(Kind::inverseOutgoing, s, butterflies, butterflyCost);
        addTask(Kind::extractOutgoing, 0, size, copyCost);
        addTask(Kind::crossfade, 0, fade, copyCost);
    }
}

void PartitionedConvolver::work(double budget) noexcept
{
    while (taskIndex < taskCount && budget > 0.0)
    {
        const auto& task = tasks[size_t(taskIndex)];
        const int remaining = task.items - itemIndex;
        // At least one item is run, so a small budget still makes progress and overshoots by less
        // than one item. A budget of 7 at cost 1.5 runs 4 items, then 1 more for the remaining
        // 1.0, and ends at -0.5.
        const int count = budget >= remaining * task.cost ? remaining : std::max(1, int(budget / task.cost));
        run(task, itemIndex, itemIndex + count);
        budget -= count * task.cost;
        doneCost += count * task.cost;
        itemIndex += count;
        if (itemIndex == task.items)
        {
            ++taskIndex;
            itemIndex = 0;
        }
    }
}

namespace
{
// y += x h over the complex values from float index `begin` to `end`, each value through the same
// operations in the same order on every path (products, then their difference or sum, then the
// accumulation).
void multiplyAddPortable(const float* x, const float* h, float* y, int begin, int end) noexcept
{
    for (int k = begin; k < end; k += 2)
    {
        y[k] += x[k] * h[k] - x[k + 1] * h[k + 1];
        y[k + 1] += x[k] * h[k + 1] + x[k + 1] * h[k];
    }
}

// Four complex values an instruction: (xr hr - xi hi, xi hr + xr hi) as one subtract-add of the
// products with h's real and imaginary parts.
__attribute__((target("avx2"))) void multiplyAddAvx2(const float* x, const float* h, float* y, int begin, int end) noexcept
{
    int k = begin;
    for (; k + 8 <= end; k += 8)
    {
        // Unaligned loads, because a task can be resumed at any bin.
        const __m256 xv = _mm256_loadu_ps(x + k), hv = _mm256_loadu_ps(h + k);
        const __m256 byReal = _mm256_mul_ps(xv, _mm256_moveldup_ps(hv));
        const __m256 byImaginary = _mm256_mul_ps(_mm256_permute_ps(xv, _MM_SHUFFLE(2, 3, 0, 1)), _mm256_movehdup_ps(hv));
        _mm256_storeu_ps(y + k, _mm256_add_ps(_mm256_loadu_ps(y + k), _mm256_addsub_ps(byReal, byImaginary)));
    }
    // The bins left over from the groups of four. A whole partition has one: size 256 gives 257
    // bins, 64 groups and a remainder of 1.
    multiplyAddPortable(x, h, y, k, end);
}

void multiplyAdd(const float* x, const float* h, float* y, int begin, int end) noexcept
{
    if (ProcessorFeatures::avx2())
        multiplyAddAvx2(x, h, y, begin, end);
    else
        multiplyAddPortable(x, h, y, begin, end);
}
} // namespace

void PartitionedConvolver::run(const Task& task, int from, int to) noexcept
{
    const int n = 2 * size, bins = size + 1;
    switch (task.kind)
    {
    // A range may cross from one block into the other, so it is copied in runs; `end` is a run's
    // length. With size 256, items 200 to 300 become 56 samples of the previous block and 44 of
    // the latest.
    case Kind::pack:
        // z = x0 + i x1 over the last two blocks.
        for (int i = from; i < to;)
        {
            const int block = i < size ? previousBlock : latestBlock, start = i % size;
            const int end = std::min(to - i, size - start);
            const float* x0 = input[0].data() + block * size + start;
            const float* x1 = input[1].data() + block * size + start;
            float* z = reinterpret_cast<float*>(buffer.data() + i);
            for (int k = 0; k < end; ++k)
            {
                z[2 * k] = x0[k];
                z[2 * k + 1] = x1[k];
            }
            i += end;
        }
        return;
    case Kind::forward:
        fft->forward(buffer.data(), task.index, from, to);
        return;
    case Kind::unpack:
    {
        // Each channel's spectrum from z's (held in bit-reversed order).
        Complex* x0 = history[0].data() + newest * bins;
        Complex* x1 = history[1].data() + newest * bins;
        for (int k = from; k < to; ++k)
        {
            // With z = x0 + i x1 and both channels real, a is X0 + i X1 and b is X0 - i X1, so
            // their sum and difference separate the channels. The outer modulo pairs bin 0 with
            // itself.
            const Complex a = buffer[size_t(fft->reversed(k))], b = std::conj(buffer[size_t(fft->reversed((n - k) % n))]);
            const Complex sum = a + b, difference = a - b;
            x0[k] = { 0.5f * sum.real(), 0.5f * sum.imag() };
            x1[k] = { 0.5f * difference.imag(), -0.5f * difference.real() }; // -i/2 (a - b)
        }
        return;
    }
    case Kind::clear:
        for (auto* s : { &sums[0], &sums[1], &outgoingSums[0], &outgoingSums[1] })
            std::fill(s->begin() + from, s->begin() + to, Complex {});
        return;
    case Kind::multiply:
    case Kind::multiplyOutgoing:
    {
        const bool main = task.kind == Kind::multiply;
        const Filter& f = main ? *filter : *outgoing;
        // Partition p meets the spectrum from p blocks ago. Adding `maxPartitions` keeps the value
        // from going negative: newest 2, partition 5 and 8 slots give slot 5.
        const int slot = (newest - task.index + maxPartitions) % maxPartitions;
        for (int c = 0; c < 2; ++c)
        {
            const float* x = reinterpret_cast<const float*>(history[c].data() + slot * bins);
            const float* h = reinterpret_cast<const float*>(f.spectra[c].data() + task.index * bins);
            float* y = reinterpret_cast<float*>((main ? sums : outgoingSums)[c].data());
            multiplyAdd(x, h, y, 2 * from, 2 * to);
        }
        return;
    }
    case Kind::packOutput:
        packOutput(sums, buffer.data(), from, to);
        return;
    case Kind::inverse:
        fft->inverse(buffer.data(), task.index, from, to);
        return;
    case Kind::extract:
        extract(buffer.data(), next, from, to);
        return;
    case Kind::packOutgoing:
        packOutput(outgoingSums, outgoingBuffer.data(), from, to);
        return;
    case Kind::inverseOutgoing:
        fft->inverse(outgoingBuffer.data(), task.index, from, to);
        return;
    case Kind::extractOutgoing:
        extract(outgoingBuffer.data(), faded, from, to);
        return;
    case Kind::crossfade:
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < to; ++i)
            {
                // Equal gain: both are the same signal through nearly the same filter, correlated.
                const float a = (float(i) + 0.5f) / float(fade);
                next[c][size_t(i)] = a * next[c][size_t(i)] + (1.0f - a) * faded[c][size_t(i)];
            }
        return;
    }
}

void PartitionedConvolver::packOutput(const std::vector<Complex>* channelSums, Complex* out, int from, int to) const noexcept
{
    // Both channels' output spectra packed as y0 + i y1 (each conjugate-symmetric), so the real and
    // imaginary parts of one inverse transform are the two outputs; written in bit-reversed order.
    const int n = 2 * size;
    for (int k = from; k < to; ++k)
    {
        // Only bins 0 to `size` are stored; the upper half is mirrored from them, so bin size + 1
        // is the conjugate of bin size - 1.
        const bool lower = k <= size;
        const Complex s0 = lower ? channelSums[0][size_t(k)] : std::conj(channelSums[0][size_t(n - k)]);
        const Complex s1 = lower ? channelSums[1][size_t(k)] : std::conj(channelSums[1][size_t(n - k)]);
        out[fft->reversed(k)] = { s0.real() - s1.imag(), s0.imag() + s1.real() };
    }
}

void PartitionedConvolver::extract(const Complex* in, std::vector<float>* out, int from, int to) const noexcept
{
    // Overlap-save: the last Q samples are the block's linear convolution (the inverse gives 2Q
    // times the signal).
    const float scale = 1.0f / float(2 * size);
    // The first half of the inverse is skipped because the circular convolution wraps around into
    // it.
    for (int i = from; i < to; ++i)
    {
        out[0][size_t(i)] = in[size + i].real() * scale;
        out[1][size_t(i)] = in[size + i].imag() * scale;
    }
}
