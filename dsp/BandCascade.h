#pragma once

#include "dsp/BandFilter.h"
#include "dsp/SectionCascade.h"

// Static bands in series on two channels through the vector kernel, then the settled sections of
// a tail. The glides of all the bands step together: the run is cut at each step while any band
// moves, and runs whole once every band has settled.
struct BandCascade
{
    // The channels a band filters. On a mid/side pair a mid band filters only the first and a side
    // band only the second, each with its filter's first channel's states.
    enum class Channels
    {
        both,
        first,
        second
    };

    // `channels` (one per band) may be null: every band filters both.
    static void process(BandFilter* const* bands, int count, float* left, float* right, int numSamples,
                        const SectionCascade::Tail& tail = {}, const Channels* channels = nullptr) noexcept;
};
