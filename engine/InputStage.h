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
    // `sideChain` may be null.
    void process(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain, const EngineSettings& settings) noexcept;

    const AnalyzerCapture& analyzer() const noexcept { return capture; }

private:
    juce::dsp::Gain<float> inputGain;
    AnalyzerCapture capture;
    // The capture runs only while someone looks at it: every instance in a session would pay.
    bool analyzerWasRunning = false;
};
