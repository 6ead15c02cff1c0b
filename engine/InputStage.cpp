#include "engine/InputStage.h"

void InputStage::prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings)
{
    // The gain starts where its setting stands, so a render or playback that starts on a hit
    // keeps it; only later changes ramp.
    inputGain.prepare(spec);
    inputGain.setRampDurationSeconds(0.005);
    inputGain.setGainDecibels(settings.inputGainDb);
    inputGain.reset();
    analyzerWasRunning = false;
}

void InputStage::reset()
{
    inputGain.reset();
    analyzerWasRunning = false;
}

void InputStage::process(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain,
                         const EngineSettings& settings) noexcept
{
    // One block over every input channel, so the side chain gets the same gain, sample for sample.
    const int numSamples = main.getNumSamples();
    float* channels[4] = { main.getWritePointer(0), main.getWritePointer(1) };
    int count = 2;
    if (sideChain != nullptr)
    {
        channels[count++] = sideChain->getWritePointer(0);
        channels[count++] = sideChain->getWritePointer(1);
    }
    juce::AudioBuffer<float> input(channels, count, numSamples);

    inputGain.setGainDecibels(settings.inputGainDb);
    if (inputGain.isSmoothing() || inputGain.getGainLinear() != 1.0f) // unity is the usual case
    {
        juce::dsp::AudioBlock<float> block(input);
        inputGain.process(juce::dsp::ProcessContextReplacing<float>(block));
    }

    const bool running = settings.analyzerOn && analyzer != nullptr;
    if (running && !analyzerWasRunning)
        analyzer->reset(); // what waits in the ring is old audio
    analyzerWasRunning = running;
    if (running)
        analyzer->push(main);
}
