#pragma once

// A processor driven directly, as the audio thread would: parameters set in their own units,
// signals pushed through in blocks.

#include "DspReference.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <memory>

class ProcessorRig
{
public:
    // The processor runs as in an offline render, so that what happens is what the samples say:
    // the long linear-phase designs are made in step with the audio instead of on a thread that
    // races a test running faster than real time.
    explicit ProcessorRig(double rate = 48000.0, int blockSize = 256, bool quadInput = false)
        : sampleRate(rate), block(blockSize)
    {
        processor->setNonRealtime(true);
        if (quadInput)
        {
            auto layout = processor->getBusesLayout(); // the side chain's own bus stays off
            layout.getChannelSet(true, 0) = juce::AudioChannelSet::quadraphonic();
            processor->setBusesLayout(layout);
        }
        processor->prepareToPlay(rate, blockSize);
    }

    // The bands alone: the HP and LP switched off before playback starts (they are off in a new
    // instance; said here so the rig does not depend on it).
    static ProcessorRig bandsAlone(double rate = 48000.0, int blockSize = 256, bool quadInput = false)
    {
        ProcessorRig rig(rate, blockSize, quadInput);
        rig.set("hp_enabled", 0).set("lp_enabled", 0);
        rig.processor->prepareToPlay(rate, blockSize);
        return rig;
    }

    ProcessorRig& set(const juce::String& id, float plainValue)
    {
        auto* param = processor->apvts.getParameter(id);
        jassert(param != nullptr);
        param->setValueNotifyingHost(param->convertTo0to1(plainValue));
        return *this;
    }

    int channels() const { return processor->getTotalNumInputChannels(); }

    // Runs a whole signal through in blocks of the prepared size and returns the output.
    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += block)
        {
            const int n = std::min(block, input.getNumSamples() - start);
            juce::AudioBuffer<float> part(output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor->processBlock(part, midi);
        }
        return output;
    }

    // A sine on every input channel (or given per channel by the callback).
    juce::AudioBuffer<float> sine(double frequency, double amplitude, int samples) const
    {
        juce::AudioBuffer<float> buffer(channels(), samples);
        for (int i = 0; i < samples; ++i)
        {
            const float s = float(amplitude * std::sin(2.0 * reference::pi * frequency * i / sampleRate));
            for (int ch = 0; ch < channels(); ++ch)
                buffer.setSample(ch, i, s);
        }
        return buffer;
    }

    // Gain in dB of a steady sine through the processor, measured over the last quarter.
    double sineGainDb(double frequency, int channel = 0)
    {
        const int n = int(sampleRate); // one second
        const auto in = sine(frequency, 0.25, n);
        const auto out = run(in);
        double a = 0, b = 0;
        for (int i = n * 3 / 4; i < n; ++i)
        {
            a += double(in.getSample(channel, i)) * in.getSample(channel, i);
            b += double(out.getSample(channel, i)) * out.getSample(channel, i);
        }
        return 10.0 * std::log10(b / a);
    }

    std::unique_ptr<OrvaneTesselAudioProcessor> processor = std::make_unique<OrvaneTesselAudioProcessor>();
    double sampleRate;
    int block;
};
