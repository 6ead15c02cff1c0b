#pragma once

#include "dsp/DynamicBand.h"
#include "dsp/Oversampler.h"
#include "dsp/SpectralProcessor.h"
#include "dsp/SpectrumFrames.h"
#include "engine/EngineSettings.h"
#include "engine/PathResources.h"
#include "engine/SignalPath.h"
#include "engine/SoloAudition.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The eight equaliser bands on the two output channels, at the host rate or oversampled: each
// static, dynamic or spectral, on the stereo signal or its mid or side, or the soloed bands'
// audition in their place. In Natural Phase the bands play their static curves; in Linear Phase
// the stage passes its input (the phase stage plays the curve).
//
// Every change glides: a band switched on or off crossfades with its input over 20 ms (coming back
// from silence), a new type or routing waits until the band has glided flat, spectral cuts let go
// gradually. What cannot glide (oversampling, look-ahead, solo) is the
// path's, changed by a restart at the bottom of the engine's dip.
class BandStage
{
public:
    static constexpr int numBands = EngineSettings::numBands;
    static constexpr int numChannels = 2;
    static constexpr int numOversamplers = 3;
    static constexpr int maxOversamplingFactor = 1 << numOversamplers;
    static constexpr double longestLookaheadSeconds = 0.02;
    static constexpr double crossfadeSeconds = 0.02; // a band switched on or off

    // Sizes what every path uses; `restart` then starts it on a path.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    // Starts afresh on a new path (in silence), with the path's resources: its oversampling,
    // look-aheads and solo, every band at its settings with its states cleared.
    void restart(const EngineSettings& settings, const SignalPath& path, PathResources& resources);
    // `main` is the two output channels (in place), `sideChain` the external detector signal or
    // null. The spectral bands search the main input (a band listening to the side chain, the side
    // chain); a frame that completes at the end of the block acts from the next sample on. `tail`
    // (settled sections that follow the bands at the host rate) runs last, in the bands' own
    // cascade where it can.
    void process(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sideChain,
                 const EngineSettings& settings, const SignalPath& path, const SectionCascade::Tail& tail = {});
    // Samples until the spectral bands' next frame, while any band is spectral: the owner ends its
    // block there, so each frame's cut begins on the same sample at any block size.
    int samplesUntilFrame(const EngineSettings& settings, const SignalPath& path) const noexcept;

    // The delay the stage adds on the path it runs, in host samples: the oversampler's and the
    // look-aheads of the bands in series.
    int latencySamples(const SignalPath& path) const noexcept;
    // Host samples for the bands a path starts afresh (from silence) to ring out what starting
    // stirs up: the slowest band's transient falls to a fiftieth, 50 ms at most.
    int runInSamples(const EngineSettings& settings, const SignalPath& path) const noexcept;
    // The delay a path will have at a host rate, before anything is prepared.
    static int latencyFor(const SignalPath& path, double hostRate);

    const DynamicBand& band(int index) const noexcept { return bands[size_t(index)]; }
    const SpectralProcessor& spectralBand(int index) const noexcept { return spectral[size_t(index)]; }
    int oversamplingFactor() const noexcept { return factor; }
    // Whether a band is heard (or gliding out).
    bool isRunning(int index) const noexcept { return running[size_t(index)]; }
    // Whether a band's spectral cuts act (or glide out).
    bool cutsAct(int index) const noexcept { return cutting[size_t(index)]; }

private:
    using Routing = EngineSettings::Routing;

    BandParameters parametersFor(const EngineSettings& settings, const SignalPath& path, int index) const noexcept;
    void applySettings(const EngineSettings& settings, const SignalPath& path);
    int lookaheadSamples() const noexcept; // at the stage's rate
    void renderBands(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                     const EngineSettings& settings, ProcessingMode mode, const SectionCascade::Tail& tail);
    void renderBand(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                    const EngineSettings& settings, ProcessingMode mode, int index);

    std::array<DynamicBand, numBands> bands;
    std::array<SpectralProcessor, numBands> spectral;
    // The spectra the spectral bands search: the main input's, and the side chain's for a band
    // whose detector listens to it.
    SpectrumTransform transform;
    SpectrumFrames mainFrames { &transform }, sideChainFrames { &transform };
    bool listensToSideChain(const EngineSettings& settings, int index, bool sideChainPresent) const noexcept;
    SoloAudition solo;

    // The path's buffers, oversamplers and lines; not owned.
    PathResources* resources = nullptr;
    int factor = 1;

    double hostRate = 44100.0;
    int maximumBlockSize = 0;
    // Samples (at the stage's rate) since the bands' last common glide step: every band steps at
    // the same moments, whatever the host's block size.
    int glideClock = 0;

    // Each band as it runs: heard or not, how much of it is heard (0 .. 1: a band switched on or
    // off crossfades with its input), its type and routing (a new one waits until the band has
    // glided flat, where every type and routing sounds the same), and whether its spectral cuts act.
    std::array<bool, numBands> running {}, leaving {};
    std::array<float, numBands> presence {};
    float presenceStep = 1.0f;
    std::array<int, numBands> runningType {};
    std::array<Routing, numBands> runningRouting {};
    std::array<bool, numBands> cutting {};

    // What the bands were last set up from, and whether every band had settled into it then (none
    // fading out, none waiting to glide flat for a new type or routing, no cut gliding out): the
    // same inputs again would change nothing, so a block at rest skips the set-up.
    struct AppliedInputs
    {
        std::array<EngineSettings::Band, numBands> bands {};
        int activeBands = 0;
        BandShape shape = BandShape::analog;
        ProcessingMode mode = ProcessingMode::zeroLatency;
        std::array<float, numBands> lookaheadMs {};
        std::array<Routing, numBands> lookaheadRouting {};
    };
    AppliedInputs applied;
    bool settled = false;
    static AppliedInputs inputsOf(const EngineSettings& settings, const SignalPath& path) noexcept;

    // A Mid or Side band with look-ahead delays its own component; the other one waits as long in
    // the band's companion line, so the two stay aligned.
    std::array<int, numBands> companionWritePositions {};
};
