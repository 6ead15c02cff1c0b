#pragma once

#include "dsp/BypassMix.h"
#include "dsp/MeterStats.h"
#include "engine/BandStage.h"
#include "engine/EngineSettings.h"
#include "engine/EngineTelemetry.h"
#include "engine/InputStage.h"
#include "engine/OutputStage.h"
#include "engine/PathResources.h"
#include "engine/PathSwitch.h"
#include "engine/PhaseStage.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// The signal chain, from the host's input to its output. A block goes through named stages:
//
//     input  ->  bands (oversampled in Zero Latency if asked)  ->  phase (Linear Phase)  ->  output
//
// wrapped in the bypass (the input, delayed as the processing is, crossfaded in) and the path
// switch (a dip at whose bottom a new mode or oversampling factor takes over). The settings are a
// snapshot the host adapter takes once per block; the telemetry is what the window reads.
//
// What a path takes in memory (PathResources) is made off the audio thread: at prepare for the
// path the settings ask for, and during playback by the host adapter calling `provideResources`
// from its own threads. A new path takes over at the bottom of its dip once its resources are
// there (a render, which may wait, makes them itself); what the old path held is handed back
// through `collectResources`, a Linear Phase filter some seconds later, in case it is wanted again.
class Engine
{
public:
    static constexpr int numChannels = 2; // the output channels; a side chain comes separately
    // The longest piece of audio the stages see: longer blocks are served in pieces, so the
    // buffers a path needs do not grow with the host's block size.
    static constexpr int longestPiece = 512;
    // How long a Linear Phase filter is kept after its mode was left (tests shorten it).
    static constexpr double lingerSeconds = 5.0;
    void setLingerTime(double seconds) noexcept { lingerTime = seconds; }

    Engine();
    ~Engine();

    // Settings for the blocks to come; before prepare, where prepare starts.
    void setSettings(const EngineSettings& newSettings) noexcept { settings = newSettings; }
    // Whether the host's layout brings a side chain; before prepare.
    void setSideChainPresent(bool present) noexcept { sideChainPresent = present; }
    void prepare(const juce::dsp::ProcessSpec& spec);

    // Any thread but the audio thread: makes the resources of the path these settings ask for, if
    // the engine does not have them, and offers them to the audio thread.
    void provideResources(const EngineSettings& wanted);
    // The message thread: frees what the audio thread has handed back (a Linear Phase filter
    // after it has lingered), and what lingered too long.
    void collectResources();
    // What the other threads still have to do for these settings: `soon` while a change of path or
    // a hand-over is under way, `later` while a Linear Phase filter lingers, `nothing` at rest.
    enum class Upkeep
    {
        nothing,
        later,
        soon
    };
    Upkeep upkeepFor(const EngineSettings& wanted);
    // The resources the audio plays with (for tests and benchmarks): null before prepare.
    const PathResources* heldResources() const noexcept { return playing.load(); }
    // Off the audio thread: the analyzer's capture is made, for whoever is about to look.
    void makeAnalyzerReady()
    {
        const std::lock_guard<std::mutex> lock(keeperLock);
        provideAnalyzer();
    }
    // The analyzer's capture while someone looks (null otherwise).
    const AnalyzerCapture* analyzer() const noexcept { return analyzerView.load(); }
    void reset();
    // `main`: the two output channels, in place; `sideChain`: channels 3 and 4 of a four-channel
    // input, or null. Blocks longer than the prepared size are served in pieces.
    void process(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain) noexcept;

    // The latency of the path that plays, in host samples.
    int latencySamples() const noexcept { return latency.load(); }
    // The latency these settings will have once they play, at a host rate: what a host may read
    // before it starts the audio. Any thread; not for the audio thread (it may allocate once).
    static int latencyFor(const EngineSettings& settings, double sampleRate);
    const EngineTelemetry& telemetry() const noexcept { return readings; }

    // Read-only views of the stages, for tests and the telemetry.
    const BandStage& bandStage() const noexcept { return bands; }
    const InputStage& inputStage() const noexcept { return input; }
    const PhaseStage& phaseStage() const noexcept { return phase; }
    const OutputStage& outputStage() const noexcept { return output; }
    const SignalPath& runningPath() const noexcept { return pathSwitch.running(); }
    // A dip for a change of path is under way.
    bool switching() const noexcept { return pathSwitch.switching(); }

private:
    friend class EngineTelemetry;

    void processPiece(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain) noexcept;
    void followPath() noexcept;
    int pathLatency() const noexcept;
    PathResources::Shape shapeFor(const SignalPath& path) const noexcept;
    // Whether the resources of `path` are at hand: a change of path dips only once they are.
    bool resourcesReadyFor(const SignalPath& path) noexcept;
    // At the bottom of a dip: takes over the resources of `path` if they are at hand; the ones
    // they replace go to `replaced`.
    bool takeResourcesFor(const SignalPath& path, std::unique_ptr<PathResources>& replaced) noexcept;
    void useResources(std::unique_ptr<PathResources> resources) noexcept;
    void followAnalyzer() noexcept;
    void provideAnalyzer(); // under keeperLock
    void takeBackRetired(); // under keeperLock

    EngineSettings settings;
    // What the stages play: the settings, except while the output dips towards a new path, when the
    // old path plays out the settings it had (the new ones take over at the bottom, from silence,
    // instead of gliding in the fade).
    EngineSettings sounding;
    InputStage input;
    BandStage bands;
    PhaseStage phase;
    OutputStage output;
    BypassMix bypass;
    PathSwitch pathSwitch;
    // The input as the listener hears it now (delayed as long as the processing delays it, after
    // the input trim): what auto gain matches the output to.
    juce::AudioBuffer<float> heardInput;
    // The input as the listener hears it beside the output, into `heard` (its length: the piece's).
    bool readHeardInput(juce::AudioBuffer<float>& heard) noexcept;

    // The audio thread's resources, and the lock-free hand-over with the other threads.
    std::unique_ptr<PathResources> held;
    std::atomic<const PathResources*> playing { nullptr };
    std::atomic<PathResources*> offered { nullptr }, retired { nullptr };
    // Set while the audio thread looks at what is offered without taking it: the other threads
    // wait for it to clear before they free a stale offer.
    std::atomic<bool> inspectingOffer { false };
    // Counts the audio thread's hand-overs at their start and at their end: odd while one is under way.
    std::atomic<unsigned int> handovers { 0 };
    // The analyzer's capture, handed over the same way.
    std::unique_ptr<AnalyzerCapture> capture;
    std::atomic<const AnalyzerCapture*> analyzerView { nullptr };
    std::atomic<AnalyzerCapture*> captureOffered { nullptr }, captureRetired { nullptr };
    // The other threads' side.
    std::mutex keeperLock;
    std::unique_ptr<PathResources> lingering;
    double lingerTime = lingerSeconds;
    std::chrono::steady_clock::time_point lingeringSince;
    bool sideChainPresent = false;
    double preparedRate = 0.0;
    int preparedPiece = 0;

    MeterStats inputMeter, outputMeter;
    int maximumBlockSize = 0;
    std::atomic<double> rate { 44100.0 };
    std::atomic<int> latency { 0 };
    std::atomic<unsigned int> blocks { 0 };
    EngineTelemetry readings { *this };
};
