#pragma once

#include "dsp/LinearPhaseEngine.h"
#include "engine/EngineSettings.h"

#include <juce_dsp/juce_dsp.h>

// Linear Phase: the static curve of the bands as a linear-phase filter, on the mid (or a mono
// channel) and the side, each with the bands routed to it. Stereo bands act on both, so "Stereo",
// "Mid" and "Side" mean what they do in the IIR modes. The HP and LP are part of the filter (their
// magnitudes, no phase), so the whole response is linear phase. The filter itself belongs to the
// path's resources: the stage plays the one it is given.
class PhaseStage
{
public:
    PhaseStage();

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    // Plays `filter` from here on (null for the other modes). Coming into Linear Phase during
    // playback (`fadeIn`), its history may be from the last time it ran: it starts from silence,
    // its input fading in, so that what it plays once its latency has passed starts as gently.
    void enter(LinearPhaseEngine* filter, bool fadeIn) noexcept;
    // The output channels in place.
    void process(juce::AudioBuffer<float>& main, const EngineSettings& settings) noexcept;

    int latencySamples() const noexcept { return engine != nullptr ? engine->latencySamples() : 0; }
    // The latency a resolution has at a rate.
    static int latencyFor(int resolution, double sampleRate);
    // The curve's band lists: the mid's (or a mono channel's) and the side's.
    static void makeLists(const EngineSettings& settings, LinearPhaseEngine::Lists& lists);

private:
    LinearPhaseEngine* engine = nullptr;
    LinearPhaseEngine::Lists lists;
    int entry = 0, entryLength = 1; // the input's fade-in after a switch to it
    // How long the side's input has been exact silence: once that is longer than the filter, the
    // side's output is exact silence too (the long filters' transforms would leave rounding there,
    // so left and right of a signal in the middle would differ in their last bits).
    static constexpr int heldSilence = 1 << 30; // a fresh filter: silence as far back as it reaches
    int silentSide = heldSilence;
    double rate = 48000.0;
};
