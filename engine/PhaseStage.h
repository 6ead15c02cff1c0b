#pragma once

#include "dsp/LinearPhaseEngine.h"
#include "engine/EngineSettings.h"

#include <juce_dsp/juce_dsp.h>

// Linear Phase: the static curve of the bands as a linear-phase filter, on the mid (or a mono
// channel) and the side, each with the bands routed to it. Stereo bands act on both, so "Stereo",
// "Mid" and "Side" mean what they do in the IIR modes. The HP and LP are part of the filter (their
// magnitudes, no phase), so the whole response is linear phase.
class PhaseStage
{
public:
    PhaseStage();

    void prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings);
    void reset();
    // Coming into Linear Phase: the filter's history is from the last time it ran, so it starts
    // from silence, its input fading in, and what it plays once its latency has passed starts as
    // gently.
    void enter() noexcept;
    // The output channels in place.
    void process(juce::AudioBuffer<float>& main, const EngineSettings& settings) noexcept;

    int latencySamples() const noexcept { return linearPhase.latencySamples(); }
    // The longest latency the stage can have at a rate, and the one a resolution has.
    static int longestLatency(double sampleRate);
    static int latencyFor(int resolution, double sampleRate);

    // What the filter in use really does to the curve of all the bands, for the display.
    bool readHeardResponse(float* destination) const noexcept { return linearPhase.heardResponse.read(destination); }

private:
    void setParameters(const EngineSettings& settings) noexcept;

    LinearPhaseEngine linearPhase;
    LinearPhaseEngine::Lists lists; // the mid (or only) channel's bands, the side's
    int entry = 0, entryLength = 1; // the input's fade-in after a switch to it
};
