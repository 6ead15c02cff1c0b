#pragma once

#include "dsp/AnalyzerCapture.h"
#include "engine/EngineSettings.h"

#include <juce_dsp/juce_dsp.h>

// What comes in: the input trim, on the main input and the side chain alike, and the analyzer's
// tap of the trimmed main input.
class InputStage
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings);
    void reset();
    // The capture the analyzer's tap feeds (owned by the engine), or null: it exists only while
    // someone looks at it, since every instance in a session would pay for it.
    void useAnalyzer(AnalyzerCapture* capture) noexcept { analyzer = capture; }
    // `sideChain` may be null.
    void process(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain, const EngineSettings& settings) noexcept;

private:
    juce::dsp::Gain<float> inputGain;
    AnalyzerCapture* analyzer = nullptr;
    bool analyzerWasRunning = false;
};
