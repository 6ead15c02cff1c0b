#pragma once

#include "dsp/LinearPhaseEngine.h"
#include "dsp/Oversampler.h"
#include "engine/EngineSettings.h"
#include "engine/SignalPath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

// What a processing path takes in memory, made off the audio thread for one path, at one rate and
// block size: the band stage's buffers at the path's oversampling factor (its oversamplers, the
// look-ahead lines of the bands that look ahead, the solo audition's), the bypass line as long as
// the path can delay, and in Linear Phase the filter at the path's resolution. An instance holds
// the resources of the path it plays and nothing for the others.
class PathResources
{
public:
    static constexpr int numBands = EngineSettings::numBands;
    static constexpr int numWorkBuffers = 3;

    // What the resources are made for.
    struct Shape
    {
        double rate = 48000.0;
        int maxPiece = 512;      // host samples a piece of audio has at most
        bool sideChain = false;  // the host's layout has one
        bool offline = false;    // a render: Linear Phase designs in step with the audio
        SignalPath path;
    };

    // Makes everything the shape needs; a Linear Phase filter is designed for the settings' curve.
    PathResources(const Shape& shape, const EngineSettings& settings);

    // Whether these resources can play a path (they were made for the same structure: rate, sizes,
    // oversampling, the bands that look ahead, solo, the Linear Phase resolution).
    bool serves(const Shape& wanted) const noexcept;
    const Shape& shape() const noexcept { return made; }

    int factor() const noexcept { return 1 << made.path.oversampling; }
    // Two channels of the band stage's longest piece at its rate.
    float* const* work(int index) noexcept { return workBuffers[size_t(index)].getArrayOfWritePointers(); }
    Oversampler* oversampler() noexcept { return mainOversampler.get(); }
    Oversampler* sideChainOversampler() noexcept { return sideOversampler.get(); }
    // Delta with oversampling: the heard input's own round trip (null otherwise).
    Oversampler* heardInputOversampler() noexcept { return heardOversampler.get(); }

    // A look-ahead band's line per channel (null for a band without), and its length.
    float* const* delayLines(int band) noexcept;
    int delayLength() const noexcept { return lineLength; }
    // The other component's line of a mid or side band with look-ahead (null for a band without).
    float* companionLine(int band) noexcept;

    struct Solo
    {
        std::array<juce::AudioBuffer<float>, 6> scratch; // two channels each, the stage's longest piece
        juce::AudioBuffer<float> history;                // input and side chain, as long as the stage delays
    };
    Solo* solo() noexcept { return soloBuffers.get(); }

    // The bypassed input waits here as long as the path delays.
    float* const* bypassLine() noexcept { return bypass.getArrayOfWritePointers(); }
    int bypassLength() const noexcept { return bypass.getNumSamples(); }

    LinearPhaseEngine* linearPhase() noexcept { return phase.get(); }
    const LinearPhaseEngine* linearPhase() const noexcept { return phase.get(); }

    // The longest delay a path of this structure can have, in host samples.
    static int longestDelay(const Shape& shape);

private:
    Shape made;
    std::array<juce::AudioBuffer<float>, numWorkBuffers> workBuffers;
    std::unique_ptr<Oversampler> mainOversampler, sideOversampler, heardOversampler;
    int lineLength = 0;
    std::array<juce::AudioBuffer<float>, numBands> lines;      // two channels each, bands with look-ahead
    std::array<std::vector<float>, numBands> companions;
    std::array<std::array<float*, 2>, numBands> linePointers {};
    std::unique_ptr<Solo> soloBuffers;
    juce::AudioBuffer<float> bypass;
    std::unique_ptr<LinearPhaseEngine> phase;
};
