#pragma once

#include "dsp/StagedFft.h"

#include <complex>
#include <memory>
#include <vector>

// Uniformly partitioned overlap-save convolution of two channels with long filters, its work spread
// evenly over the audio. The filters it runs have their first two partitions' worth of taps at zero
// (see LongFirDesigner), so a block's output depends only on input from two blocks before: all the
// work for it (the input's transform, the products with every partition, the inverse transform) is
// done during the block before it is due, a share with every sample that comes in. No block pays
// for a whole partition's work, whatever the host's block size, and the convolver adds no delay of
// its own: the filter's own delay is all the latency there is. One complex transform serves both
// channels (channel 0 in the real part, channel 1 in the imaginary part).
class PartitionedConvolver
{
public:
    using Complex = std::complex<float>;

    // A filter pair as the convolver runs it: partition p of channel c is the spectrum (bins()
    // values) spectra[c][p * bins() ...] of taps (p + 2) Q ... (p + 3) Q - 1, zero-padded to 2Q.
    struct Filter
    {
        int partitions = 0;
        int latency = 0;     // samples: the filter's centre tap
        int resolution = -1; // what it was designed for
        std::vector<Complex> spectra[2];
    };

    // Blocks of `partitionSize` (Q, a power of two) samples, filters of at most `partitionsAtMost`.
    void prepare(int partitionSize, int partitionsAtMost);
    void reset();

    int partitionSize() const noexcept { return size; }
    int bins() const noexcept { return size + 1; }
    void prepareFilter(Filter& filter) const; // sized for the longest

    // Samples that can be exchanged before the next block boundary.
    int samplesToBoundary() const noexcept { return size - position; }
    // Writes n input samples of each channel (a null channel is silence), replaces them with the
    // output that is due, and does the share of the coming block's work due by then.
    void exchange(float* channel0, float* channel1, int n) noexcept;
    // At a boundary: completes the block computed meanwhile, which plays from now on.
    void finishBlock() noexcept;
    // At a boundary, after `finishBlock`: the work for the block after the coming one starts,
    // through `filter`, its first `fadeLength` samples crossfaded from `outgoing` if that is not
    // null. Both filters must stay as they are until the next boundary.
    void startBlock(const Filter& filter, const Filter* outgoing, int fadeLength) noexcept;

    // The share of the running block's work done so far, 0 .. 1 (for tests).
    double workDone() const noexcept { return totalCost > 0.0 ? doneCost / totalCost : 1.0; }

private:
    enum class Kind
    {
        pack,
        forward,
        unpack,
        clear,
        multiply,
        multiplyOutgoing,
        packOutput,
        inverse,
        extract,
        packOutgoing,
        inverseOutgoing,
        extractOutgoing,
        crossfade
    };
    struct Task
    {
        Kind kind;
        int index; // the stage or the partition
        int items;
        double cost; // of one item, in about a butterfly's work
    };

    void addTask(Kind kind, int index, int items, double cost) noexcept;
    void work(double budget) noexcept;
    void run(const Task& task, int from, int to) noexcept;
    void packOutput(const std::vector<Complex>* sums, Complex* buffer, int from, int to) const noexcept;
    void extract(const Complex* buffer, std::vector<float>* out, int from, int to) const noexcept;

    int size = 0;     // Q
    int position = 0; // in the current block
    int maxPartitions = 0;
    std::unique_ptr<StagedFft> fft; // 2Q points
    std::vector<float> input[2];     // three blocks per channel: the two the job reads, the one coming in
    int incoming = 0;                // the block being written
    std::vector<Complex> history[2]; // maxPartitions input spectra per channel, a ring
    int newest = 0;
    std::vector<Complex> buffer, outgoingBuffer, sums[2], outgoingSums[2];
    std::vector<float> playing[2], next[2], faded[2]; // output: due now, being made, and the outgoing filter's

    // The running job.
    std::vector<Task> tasks;
    int taskCount = 0, taskIndex = 0, itemIndex = 0;
    double totalCost = 0.0, doneCost = 0.0;
    const Filter* filter = nullptr;
    const Filter* outgoing = nullptr;
    int fade = 0, previousBlock = 0, latestBlock = 0;
};
