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
    // Forgets the look-ahead lines it had: give them again after.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    void setParameters(const BandParameters& p);
    // Starts afresh on these settings: the filters at their targets, no dynamic movement, states,
    // envelope and delay line cleared.
    void restart(const BandParameters& p);
    // The look-ahead is kept to a multiple of this: the oversampling factor the band runs at, so
    // that its delay is a whole number of host samples.
    void setLookaheadGranularity(int factor) noexcept { lookaheadGranularity = std::max(1, factor); }
    // Where the audio waits for a look-ahead: a line per channel of `length` samples (at least one
    // more than the longest look-ahead at the band's rate), owned by the caller; null for none, which
    // leaves the band without look-ahead. The lines start silent.
    void setDelayLines(float* const* channels, int channelCount, int length) noexcept;
    // The external detector signal for the blocks to come, or null for the band's own input;
    // not owned.
    void setSideChain(const juce::AudioBuffer<float>* detectorSignal) noexcept { sideChain = detectorSignal; }
    float process(const juce::dsp::ProcessContextReplacing<float>& context);

    // A static band's block can be filtered elsewhere (the band stage runs settled static bands
    // as one cascade); this does the rest of the static path: no gain offset, no envelope.
    void beginStaticBlock() noexcept;
    // Aligns both filters' glide steps to the owner's clock.
    void setGlidePhase(int samplesSinceStep) noexcept
    {
        mainFilter.setGlidePhase(samplesSinceStep);
        detectorFilter.setGlidePhase(samplesSinceStep);
    }

    // Whether the band takes the dynamic path (its gain moves, or its audio waits for a look-ahead):
    // a band that does not can run in a cascade of static sections.
    bool isDynamic() const noexcept { return params.dynamicOn || lookahead > 0; }
    // The band's own section, for an owner that runs static bands in one cascade.
    BandFilter& filter() noexcept { return mainFilter; }
    const BandFilter& filter() const noexcept { return mainFilter; }
    // The gain the band plays now, its dynamic movement included: 0 dB is flat.
    float currentGainDb() const noexcept { return mainFilter.gainDb() + mainFilter.gainOffsetDb(); }
    // Average gain change the band followed in the last processed block (its glide steps), in
    // dB; for the window, from any thread.
    float gainChangeDb() const noexcept { return gainChange.load(); }
    int lookaheadSamples() const noexcept { return lookahead; }
    // The look-ahead a setting gives at a rate, in whole multiples of `granularity` samples, and
    // the longest there can be (20 ms).
    static int lookaheadSamplesFor(float ms, double sampleRate, int granularity) noexcept;
    static int longestLookahead(double sampleRate) noexcept;
    // The detector's envelope: the linked peak level the gain computer reads, linear.
    float detectorLevel() const noexcept { return envelope.empty() ? 0.0f : envelope.front(); }
    double sampleRate() const noexcept { return rate; }

    // Channels the dynamic path handles; the plug-in runs two.
    static constexpr int maxChannels = 8;

private:
    BandFilter mainFilter;
    BandFilter detectorFilter;
    BandParameters params;
    double rate = 44100.0;
    int numChannels = 2;
    std::vector<float> envelope;
    std::atomic<float> gainChange { 0.0f };

    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    std::array<float*, maxChannels> delayLines {};
    int delayLength = 0;
    std::array<int, maxChannels> writePositions {};
    int lookahead = 0;
    int lookaheadGranularity = 1;
    const juce::AudioBuffer<float>* sideChain = nullptr;

    std::array<float, 2> timesDesigned { -1.0f, -1.0f }; // attack and release behind the coefficients
    double timesDesignedRate = 0.0;

    friend class DynamicBandSeries; // runs stereo bands side by side, each exactly as `process` would

    float processStatic(juce::dsp::AudioBlock<float>& block);
    float processDynamic(juce::dsp::AudioBlock<float>& block);
    template <int fixedChannels>
    float processDynamicChannels(juce::dsp::AudioBlock<float>& block, int channelCount);
    float gainChangeFor(float levelDb) const noexcept;
    float gainChangeForLevel(float level) const noexcept; // the envelope's linear level
    void clearDelayLines() noexcept;
};
