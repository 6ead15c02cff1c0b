#pragma once

#include "dsp/SvfCoefficients.h"

#include <array>

// Up to twelve second-order sections in series on two channels, with fixed coefficients: the
// filter kernel of the band stage and of the HP/LP filters. The states belong to the callers
// (each band filter keeps its own), so a band can leave the cascade and come back without a
// jump. The fastest path the processor offers is chosen at run time; the portable build targets
// no particular processor.
class SectionCascade
{
public:
    static constexpr int maxSections = 12; // eight bands, then the HP and LP

    enum class Path
    {
        scalar, // one section and channel at a time: the reference
        sse2,
        avx2 // with FMA
    };

    // The section's states on each channel; a null one leaves that channel as it is (a mid band
    // in a cascade run on mid and side touches only the mid).
    struct Section
    {
        const SvfCoefficients* coefficients;
        std::array<float, 2>* left;
        std::array<float, 2>* right;
    };

    // Settled sections that follow another stage's directly (the HP and LP after the bands): run
    // at the end of that stage's cascade, they cost one pass of the kernel instead of two.
    struct Tail
    {
        Section sections[2] {};
        int count = 0;
    };

    static bool supports(Path path) noexcept;
    static Path fastestPath() noexcept;

    // Filters `numSamples` samples of both channels in place through `count` sections in order.
    static void process(const Section* sections, int count, float* left, float* right, int numSamples) noexcept;
    static void process(const Section* sections, int count, float* left, float* right, int numSamples,
                        Path path) noexcept;
};
