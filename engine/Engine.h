#pragma once

#include "dsp/BypassMix.h"
#include "dsp/MeterStats.h"
#include "engine/BandStage.h"
#include "engine/EngineSettings.h"
#include "engine/EngineTelemetry.h"
#include "engine/InputStage.h"
#include "engine/OutputStage.h"
#include "engine/PathSwitch.h"
#include "engine/PhaseStage.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The signal chain, from the host's input to its output. A block goes through named stages:
//
//     input  ->  bands (oversampled in Zero Latency if asked)  ->  phase (Linear Phase)  ->  output
//
// wrapped in the bypass (the input, delayed as the processing is, crossfaded in) and the path
// switch (a dip at whose bottom a new mode or oversampling factor takes over). The settings are a
// snapshot the host adapter takes once per block; the telemetry is what the window reads.
class Engine
{
public:
    static constexpr int numChannels = 2; // the output channels; a side chain comes separately

    Engine();

    // Settings for the blocks to come; before prepare, where prepare starts.
    void setSettings(const EngineSettings& newSettings) noexcept { settings = newSettings; }
    void prepare(const juce::dsp::ProcessSpec& spec);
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

    EngineSettings settings;
    InputStage input;
    BandStage bands;
    PhaseStage phase;
    OutputStage output;
    BypassMix bypass;
    PathSwitch pathSwitch;

    MeterStats inputMeter, outputMeter;
    int maximumBlockSize = 0;
    std::atomic<double> rate { 44100.0 };
    std::atomic<int> latency { 0 };
    std::atomic<unsigned int> blocks { 0 };
    EngineTelemetry readings { *this };
};
