/*
 * Runs the bands and the tail as one chain of sections, in stretches during which no band's glide
 * steps. Between stretches all bands tick together, and passTicks then tells them how many quiet
 * samples went by.
 */
#include "dsp/BandCascade.h"
#include "dsp/SectionCascade.h"

void BandCascade::process(BandFilter* const* bands, int count, float* left, float* right, int numSamples,
                          const SectionCascade::Tail& tail, const Channels* channels) noexcept
{
    // The tail's places are reserved first, so when the sections do not all fit, the last bands
    // are left out.
    count = std::min(count, SectionCascade::maxSections - tail.count);
    SectionCascade::Section sections[SectionCascade::maxSections];
    for (int i = 0; i < count; ++i)
    {
        sections[i] = bands[i]->section();
        const auto which = channels != nullptr ? channels[i] : Channels::both;
        if (which != Channels::both)
        {
            auto* own = sections[i].left;
            sections[i].left = which == Channels::first ? own : nullptr;
            sections[i].right = which == Channels::second ? own : nullptr;
        }
    }
    std::copy(tail.sections, tail.sections + tail.count, sections + count);
    const int total = count + tail.count;

    // Each sample comes after its tick; `ticked` says the sample at `start` has had it.
    bool ticked = false;
    for (int start = 0; start < numSamples;)
    {
        const int alreadyTicked = ticked ? 1 : 0;
        int run = numSamples - start;
        // A band with 5 quiet ticks allows 5 samples, or 6 if the first has already ticked. That
        // extra one keeps the run above zero after a tick, so the loop always advances.
        for (int i = 0; i < count; ++i)
            if (!bands[i]->atRest())
                run = std::min(run, alreadyTicked + bands[i]->quietTicks());
        if (run == 0)
        {
            for (int i = 0; i < count; ++i)
                bands[i]->tick(); // steps the moving bands (a step at rest changes nothing)
            ticked = true;
            continue;
        }

        SectionCascade::process(sections, total, left + start, right + start, run);
        for (int i = 0; i < count; ++i)
            bands[i]->passTicks(run - alreadyTicked);
        start += run;
        ticked = false;
    }
}
