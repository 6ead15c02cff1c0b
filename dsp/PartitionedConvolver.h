#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <vector>

// Uniformly partitioned overlap-save convolution of two channels with long filters. One complex
// FFT serves both channels (channel 0 in the real part, channel 1 in the imaginary part). The
// filters it runs have their first partition's worth of taps at zero (see LongFirDesigner), so a
// whole input block's output is ready before it is due: the convolver adds no delay of its own,
// and the filter's own delay is all the latency there is.
class PartitionedConvolver
{
public:
    using Complex = std::complex<float>;

    // A filter pair as the convolver runs it: partition p of channel c is the spectrum
    // spectra[c][p * bins() ... ] of taps p * P + P ... (p + 1) * P + P - 1 (the first P are zero).
    struct Filter
    {
        int partitions = 0;
        int latency = 0;     // samples: the filter's centre tap
        int resolution = -1; // what it was designed for
        std::vector<Complex> spectra[2];
    };

    void prepare(int partitionSize, int maxPartitions);
    void reset();

    int partitionSize() const noexcept { return size; }
    int bins() const noexcept { return size + 1; }
    void prepareFilter(Filter& filter) const; // sized for the longest

    // Samples that can be exchanged before the next block boundary.
    int samplesToBoundary() const noexcept { return size - position; }
    // Writes n input samples of each channel and replaces them with the output that is due.
    void exchange(float* channel0, float* channel1, int n) noexcept;
    // At a boundary: the completed input block enters the history.
    void transformInput() noexcept;
    // At a boundary: the next block's output through `filter`, or silence.
    void render(const Filter& filter) noexcept;
    void renderSilence() noexcept;
    // For a change of filter: the outgoing filter's output is rendered first, then the incoming
    // one's, which fades in over the block's first `fadeLength` samples.
    void renderAlternative(const Filter& outgoing) noexcept;
    void crossfadeFromAlternative(int fadeLength) noexcept;

private:
    void accumulate(const Filter& filter) noexcept;
    void inverse(float* out0, float* out1) noexcept;

    int size = 0;          // P
    int position = 0;      // in the current input block
    int maxPartitions = 0;
    int newest = 0;        // history slot of the newest input block
    std::unique_ptr<juce::dsp::FFT> fft; // 2P points, complex
    std::vector<float> frame[2];          // the last 2P input samples per channel
    std::vector<Complex> history[2];      // maxPartitions input spectra per channel, a ring
    std::vector<Complex> sum[2], packed, transformed;
    std::vector<float> queue[2], faded[2]; // the output due in the current block
};
