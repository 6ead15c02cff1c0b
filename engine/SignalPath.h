#pragma once

#include "engine/EngineSettings.h"

#include <array>

// The processing path that runs: what cannot glide from one setting to another, because it moves
// the sound in time or starts it afresh. A change of path waits for the bottom of a dip (see
// PathSwitch).
struct SignalPath
{
    using Routing = EngineSettings::Routing;

    ProcessingMode mode = ProcessingMode::zeroLatency;
    int oversampling = 0; // 0 off, 1 .. 3 for 2x, 4x, 8x (Zero Latency only)
    int resolution = 0;   // Linear Phase only: low, medium, high, maximum
    // The soloed bands' audition instead of the bands (Zero Latency only), and the bands it plays:
    // a soloed band that is switched off plays nothing.
    bool solo = false;
    std::array<bool, EngineSettings::numBands> soloed {};
    // Each band's look-ahead as it runs (0: none) and, for a band with one, its routing: its delay
    // line holds what that routing fed it.
    std::array<float, EngineSettings::numBands> lookaheadMs {};
    std::array<Routing, EngineSettings::numBands> lookaheadRouting {};
    // Delta where it changes the path: with oversampling the heard input takes the oversamplers'
    // round trip too, so that what the bands leave alone cancels exactly; with solo the audition
    // plays the soloed bands' own changes instead of their regions.
    bool deltaReference = false;

    // The path the settings ask for.
    static SignalPath of(const EngineSettings& settings) noexcept
    {
        SignalPath path;
        path.mode = settings.mode;
        const bool zeroLatency = settings.mode == ProcessingMode::zeroLatency;
        path.oversampling = zeroLatency ? std::max(0, std::min(3, settings.oversampling)) : 0;
        path.resolution = settings.mode == ProcessingMode::linearPhase ? std::max(0, std::min(3, settings.phaseResolution)) : 0;
        for (int i = 0; i < settings.activeBands; ++i)
        {
            const auto& band = settings.bands[size_t(i)];
            path.solo = path.solo || (zeroLatency && band.solo);
            path.soloed[size_t(i)] = zeroLatency && band.solo && band.enabled;
            if (zeroLatency && band.enabled && band.dynamicOn && band.lookaheadMs > 0.0f)
            {
                path.lookaheadMs[size_t(i)] = band.lookaheadMs;
                path.lookaheadRouting[size_t(i)] = band.routing;
            }
        }
        path.deltaReference = settings.delta && (path.oversampling > 0 || path.solo);
        return path;
    }

    bool operator==(const SignalPath& o) const noexcept
    {
        return mode == o.mode && oversampling == o.oversampling && resolution == o.resolution && solo == o.solo
               && soloed == o.soloed
               && lookaheadMs == o.lookaheadMs
               && lookaheadRouting == o.lookaheadRouting && deltaReference == o.deltaReference;
    }
    bool operator!=(const SignalPath& o) const noexcept { return !(*this == o); }
};
