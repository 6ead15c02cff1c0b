#include "processor/OrvaneTesselAudioProcessor.h"

namespace
{
juce::dsp::Oversampling<float> makeOversampler(size_t numStages)
{
    return juce::dsp::Oversampling<float>(2, numStages,
                                          juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                          true, false);
}
} // namespace

OrvaneTesselAudioProcessor::OrvaneTesselAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", createParameterLayout()),
      oversamplers { makeOversampler(1), makeOversampler(2), makeOversampler(3) }
{
}

OrvaneTesselAudioProcessor::~OrvaneTesselAudioProcessor() = default;

const juce::String OrvaneTesselAudioProcessor::getName() const
{
    return "Orvane Tessel";
}

juce::AudioProcessorEditor* OrvaneTesselAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool OrvaneTesselAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::quadraphonic();
}

void OrvaneTesselAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    fillEmptyABSlots();
    sampleRate = newSampleRate;

    const juce::dsp::ProcessSpec spec { newSampleRate, static_cast<juce::uint32>(juce::jmax(1, maximumExpectedSamplesPerBlock)),
                                        static_cast<juce::uint32>(getTotalNumOutputChannels()) };

    for (auto& band : dynamicBands)
        band.prepare(spec);
    oversamplingFactor = 1;

    for (auto* gain : { &inputGain, &outputGain })
    {
        gain->prepare(spec);
        gain->setRampDurationSeconds(0.005);
    }

    analyzer.prepare(newSampleRate);

    for (auto* engine : { &linearPhaseEngine, &naturalPhaseEngine })
        engine->prepare(newSampleRate, int(spec.numChannels), int(spec.maximumBlockSize));
    for (auto& spectral : spectralProcessors)
        spectral.prepare(newSampleRate, int(spec.numChannels));

    for (auto& oversampler : oversamplers)
    {
        oversampler.initProcessing(spec.maximumBlockSize);
        oversampler.reset();
    }

    highPassFilter.prepare(spec);
    lowPassFilter.prepare(spec);
    lastHighPassFrequency = lastLowPassFrequency = -1.0f;
    lastHighPassSlope = lastLowPassSlope = -1;

    setLatencySamples(0);
    phaseModeLatency = 0;
}

void OrvaneTesselAudioProcessor::releaseResources()
{
    for (auto& band : dynamicBands)
        band.reset();
    linearPhaseEngine.reset();
    naturalPhaseEngine.reset();
    for (auto& spectral : spectralProcessors)
        spectral.reset();
}

void OrvaneTesselAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    juce::ignoreUnused(buffer);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneTesselAudioProcessor();
}
