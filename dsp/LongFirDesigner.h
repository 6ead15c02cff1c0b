#pragma once

#include "dsp/FirBandSpec.h"
#include "dsp/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

// Designs the long linear-phase filters of the Linear Phase mode: the curve's magnitude on a fine
// grid, its zero-phase impulse response by an inverse transform, a window, and the spectra of the
// partitions the convolver runs. Everything it needs is allocated in `prepare`, so a design can run
// on any thread; one designer serves one thread at a time.
class LongFirDesigner
{
public:
    void prepare(double sampleRate, int partitionSize, int maxLength);

    // Channel c gets the curve of lists[c]; `length` is a multiple of twice the partition size Q and
    // at most the prepared maximum. The taps outside the middle length - 4Q are zero (the convolver
    // needs its first two partitions empty), and the centre sits at length / 2: that is the latency.
    void design(const std::array<std::vector<FirBandSpec>, 2>& lists, int length, int resolution,
                PartitionedConvolver::Filter& out) noexcept;

    // The gain in dB that the taps of `bands` at `length` (or, for the 512-tap filter, the given
    // taps) really have at each of `count` frequencies: what is heard, smearing included.
    void realisedResponse(const std::vector<FirBandSpec>& bands, int length, const float* frequencies, float* gainsDb,
                          int count) noexcept;
    void realisedResponse(const std::vector<float>& givenTaps, const float* frequencies, float* gainsDb, int count) noexcept;

private:
    void designTaps(const std::vector<FirBandSpec>& bands, int length) noexcept;
    void responseOfTaps(const float* firstTap, int length, const float* frequencies, float* gainsDb, int count) noexcept;
    void partition(int length, std::vector<PartitionedConvolver::Complex>& spectra) noexcept;

    double rate = 48000.0;
    int partitionSize = 0;
    int gridSize = 0;
    std::unique_ptr<juce::dsp::FFT> gridFft, partitionFft;
    std::vector<double> response, cos1, cos2;
    std::vector<PartitionedConvolver::Complex> grid, impulse, frame, spectrum;
    std::vector<float> taps;
};
