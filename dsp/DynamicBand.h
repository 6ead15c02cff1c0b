#pragma once

#include "dsp/BandFilter.h"
#include "dsp/BandParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// One equaliser band of the zero-latency path. Static, it is a gliding BandFilter; dynamic, a
// detector (a +6 dB bell on the band's region, peak-linked across channels) drives an
// attack/release envelope and a threshold/ratio/range gain computer that moves the band's gain.
// The audio can be delayed by a look-ahead so the gain change arrives in time.
class DynamicBand
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void setParameters(const BandParameters& p);
    float process(const juce::dsp::ProcessContextReplacing<float>& context);
    void reset();

    // A static band's block can be filtered elsewhere (the band stage runs settled static bands
    // as one cascade); this does the rest of the static path: no gain offset, no envelope.
    void beginStaticBlock() noexcept;
    // Aligns both filters' glide steps to the owner's clock.
    void setGlidePhase(int samplesSinceStep) noexcept
    {
        mainFilter.setGlidePhase(samplesSinceStep);
        detectorFilter.setGlidePhase(samplesSinceStep);
    }

    BandFilter mainFilter;
    BandFilter detectorFilter;
    BandParameters params;
    double sampleRate = 44100.0;
    int numChannels = 2;
    std::vector<float> envelope;

    // Average gain change the band followed in the last processed block (its glide steps), in
    // dB; read by the editor.
    std::atomic<float> gainChangeDb { 0.0f };

    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    std::vector<std::vector<float>> delayLines;
    std::vector<int> writePositions;
    int lookaheadSamples = 0;
    // The look-ahead is kept to a multiple of this: the oversampling factor the band runs at, so
    // that its delay is a whole number of host samples.
    int lookaheadGranularity = 1;

    // External detector source for the current block, or null; not owned.
    const juce::AudioBuffer<float>* sideChain = nullptr;

    // Channels the dynamic path handles; the plug-in runs two.
    static constexpr int maxChannels = 8;

private:
    std::array<float, 2> timesDesigned { -1.0f, -1.0f }; // attack and release behind the coefficients
    double timesDesignedRate = 0.0;

    float processStatic(juce::dsp::AudioBlock<float>& block);
    float processDynamic(juce::dsp::AudioBlock<float>& block);
    template <int fixedChannels>
    float processDynamicChannels(juce::dsp::AudioBlock<float>& block, int channelCount);
    float gainChangeFor(float level) const noexcept;
};
