#pragma once

#include "dsp/AutoGain.h"
#include "dsp/DeltaListen.h"
#include "dsp/PassFilter.h"
#include "engine/EngineSettings.h"

#include <juce_dsp/juce_dsp.h>

// What follows the bands at the host rate: the global high-pass and low-pass (in Linear Phase they
// are the phase stage's), loudness compensation, the output gain, and Delta, which plays what the
// bands and filters changed instead, at unity: taken after the HP and LP, before the loudness
// compensation and the output gain, which it leaves out.
class OutputStage
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings);
    void reset();
    // A new processing mode takes over (in silence): the HP and LP start afresh where it has them.
    void restart(const EngineSettings& settings, ProcessingMode mode) noexcept;
    // Before the bands: the input level auto gain matches.
    void setReference(const juce::AudioBuffer<float>& input, const EngineSettings& settings) noexcept;
    // Sets the HP and LP for the block; true when both have settled and follow the bands directly,
    // so that the band stage can run them (`passFilterSections`) at the end of its cascade.
    bool passFiltersSettled(const EngineSettings& settings) noexcept;
    SectionCascade::Tail passFilterSections() noexcept;
    // Whether Delta wants the heard input for this block (it is on, or gliding).
    bool wantsHeardInput(const EngineSettings& settings) noexcept;
    // The output channels in place; the HP and LP have run already when `passFiltersRan`. `heard`
    // is the input as the listener hears it beside the output (null when it cannot be had).
    void process(juce::AudioBuffer<float>& main, const EngineSettings& settings, bool passFiltersRan = false,
                 const juce::AudioBuffer<float>* heard = nullptr) noexcept;

    float autoGainDb() const noexcept { return autoGain.gainDb(); }

private:
    void setPassFilters(const EngineSettings& settings, ProcessingMode mode) noexcept;
    void runPassFilters(float* left, float* right, int numSamples) noexcept;
    float outputGainLinear(const EngineSettings& settings) const noexcept;

    AutoGain autoGain;
    DeltaListen delta;
    PassFilter highPass { true }, lowPass { false };
    juce::dsp::Gain<float> outputGain;
    juce::dsp::ProcessSpec spec {};
    ProcessingMode runningMode = ProcessingMode::zeroLatency;
};
