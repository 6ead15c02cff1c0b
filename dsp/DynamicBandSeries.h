#pragma once

#include "dsp/DynamicBand.h"

#include <array>

// Stereo dynamic bands in series, four to a register: each band's detector, envelope and filter
// run in one lane, and band b works on sample t - b at step t, the output band b - 1 gave at the
// step before, so the bands of a step do not wait for each other. Per band the arithmetic is
// exactly what DynamicBand::process does on its own (the same operations in the same order);
// only the gain computer and the glide steps leave the lanes, one band at a time.
//
// Bands with a look-ahead are not for the series (their audio waits in a line of its own).
class DynamicBandSeries
{
public:
    static constexpr int maxBands = 8;

    // Every band's glide phase must be the same (the band stage's clock).
    static void process(DynamicBand* const* bands, int count, float* left, float* right, int numSamples) noexcept;

private:
    struct Band;
    template <std::size_t groups>
    static void run(std::array<Band, maxBands>& bands, int count, float* left, float* right, int numSamples) noexcept;
};
