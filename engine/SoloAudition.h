#pragma once

#include "dsp/DynamicBand.h"
#include "dsp/SoloBandPass.h"
#include "dsp/SpectralProcessor.h"
#include "engine/EngineSettings.h"
#include "engine/PathResources.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// The solo audition of the band stage: the band stage's signal is replaced by the sum of what the
// soloed bands do. A band plays its own region (its band-pass, through the band with its dynamics),
// or with Delta its own change (what it makes of its signal, dynamics included, minus that signal);
// a spectral band plays what its cuts take away. Each soloed band hears the stage's input as late
// as the whole stage would delay it, so the audition arrives at the latency the host compensates.
class SoloAudition
{
public:
    static constexpr int numBands = EngineSettings::numBands;
    using Routing = EngineSettings::Routing;

    // The bands the audition plays through: they belong to the band stage.
    struct Bands
    {
        std::array<DynamicBand, numBands>& dynamic;
        std::array<SpectralProcessor, numBands>& spectral;
        const std::array<Routing, numBands>& routing;
    };

    // Starts afresh at the band stage's rate on the path's solo buffers (null: no audition).
    void restart(double rate, PathResources::Solo* buffers) noexcept;
    // Replaces `work` (the band stage's signal) with the audition; `sideChain` is the external
    // detector signal at the same rate, or null. `stageDelay` is the band stage's latency in samples
    // of its own rate.
    void process(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                 const EngineSettings& settings, const std::array<bool, numBands>& soloed, int stageDelay,
                 const Bands& bands) noexcept;

private:
    PathResources::Solo* storage = nullptr; // six scratch buffers; the stage's input (0-1) and side chain (2-3)
    std::array<SoloBandPass, numBands> bandPasses;
    int historyWrite = 0;
    int historyFilled = 0; // samples written since the audition started
};
