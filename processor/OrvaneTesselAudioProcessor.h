#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/AnalyzerCapture.h"
#include "dsp/BypassMix.h"
#include "dsp/DynamicBand.h"
#include "dsp/LinearPhaseEngine.h"
#include "dsp/Oversampler.h"
#include "dsp/PassFilter.h"
#include "dsp/SwitchDuck.h"
#include "dsp/SpectralProcessor.h"
#include "processor/BandProcessContext.h"
#include "processor/LatencyReporter.h"
#include "processor/MeterStats.h"
#include "processor/ParameterCache.h"
#include "processor/UndoHistory.h"

#include <array>

// The plug-in's audio processor: what the host creates, feeds with audio and asks for its state.
class OrvaneTesselAudioProcessor : public juce::AudioProcessor
{
public:
    OrvaneTesselAudioProcessor();
    ~OrvaneTesselAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // The factory presets: loading one sets the current settings (the A/B slots stay as they are).
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram(int index) override;
    // Hosts list the one program by this name (a validator refuses a nameless one).
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    // The preset (factory or the user's) the current settings were loaded from or saved as, empty
    // for none; kept with the saved state. Any thread but the audio thread.
    juce::String getPresetName() const;
    void setPresetName(const juce::String& name);

    // Ours, so the host's bypass switch and automation drive the crossfaded, latency-aligned bypass
    // (and JUCE adds no bypass of its own).
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The parameter tree of a saved state, or null when the data is not one (checked so that no
    // damaged data reaches the XML parser).
    static std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes);

    // A/B comparison slots: complete copies of the parameter state (message thread).
    void storeABSlot(int slot);
    void loadABSlot(int slot);
    void copyABSlot(int from, int to);
    bool hasABSlot(int slot) const;
    juce::ValueTree copyOfABSlot(int slot) const;

    // The block's band settings, read from the parameters into the bands' processing objects.
    void updateBandParameters(int mode);
    // Renders the enabled bands in order on the band stage's signal (Zero Latency only).
    void processBands(const BandProcessContext& context, int activeBandCount);
    // Renders one band on the band stage's signal (Zero Latency only).
    void processBand(const BandProcessContext& context, int bandIndex);
    // Replaces the band stage's signal with the sum of the soloed bands' regions.
    void processSoloAudition(const BandProcessContext& context, int activeBandCount);

    // The latency the signal path has now, in host samples, as published for the host.
    int currentLatencySamples() const noexcept { return latencyReporter.published(); }
    // Passes a published latency change on to the host (the processor's timer does it too).
    void reportLatency() { latencyReporter.reportNow(); }

    //==============================================================================================
    static constexpr int numOversamplers = 3;
    static constexpr int numBands = 8;
    static constexpr int maxOversamplingFactor = 8;
    static constexpr int bandChannels = 2; // the band stage runs on the two output channels

    juce::AudioProcessorValueTreeState apvts;
    // The user's changes from the editor, kept while the editor is closed and reopened.
    UndoHistory undoHistory { *this };
    std::array<DynamicBand, numBands> dynamicBands;
    AnalyzerCapture analyzer;
    juce::dsp::Gain<float> outputGain;
    juce::dsp::Gain<float> inputGain;
    // The global HP and LP sections and their states (per section: left, right).
    PassFilter highPassFilter { true }, lowPassFilter { false };
    BypassMix bypassMix;
    juce::AudioProcessorParameter* const bypassParameter = apvts.getParameter(ParameterIds::bypass);
    // The processing mode and oversampling index that run; a change waits for the dip.
    SwitchDuck switchDuck;
    int runningMode = 0, runningOversampling = 0;
    // Each band's stereo, mid or side routing as it runs. A new routing waits until the band has
    // glided flat (where every routing sounds the same), then the band glides back.
    std::array<int, numBands> runningRouting {};

    // Index k runs k + 1 half-band stages: factors 2, 4 and 8.
    std::array<Oversampler, numOversamplers> oversamplers;
    int oversamplingFactor = 1;

    // Linear Phase filters the mid (or a mono channel) and the side, each with the bands routed to
    // it: stereo bands act on both, so "Stereo", "Mid" and "Side" mean what they do in the IIR modes.
    LinearPhaseEngine linearPhase;
    int linearPhaseEntry = 0, linearPhaseEntryLength = 1; // the input's fade-in after a switch to it
    std::array<SpectralProcessor, numBands> spectralProcessors;
    SpectrumFrames spectrumFrames; // the input spectrum all spectral bands search

    // Per band: the solo band-pass's low-pass (left, right) and high-pass (left, right) states.
    std::array<std::array<std::array<float, 2>, 4>, numBands> soloFilterStates {};
    std::array<float, numBands> lastSoloFrequency {};
    int phaseModeLatency = 0;
    std::atomic<double> sampleRate { 44100.0 };

    // The slot the current settings belong to: 0 = A, 1 = B. Restored unchecked from saved
    // state, so it may hold another value, which lights neither slot.
    std::atomic<int> currentABSlot { 0 };
    std::atomic<int> currentProgram { 0 }; // the factory preset last loaded

    std::atomic<float> autoGainDb { 0.0f };
    // Counts the host's process calls: the Standalone window says so when no audio runs.
    std::atomic<juce::uint32> processedBlocks { 0 };

    // Open editors showing the analyzer. The capture runs only while there is one: nobody else
    // reads it, and every instance in a session would pay for it.
    std::atomic<int> analyzerViewers { 0 };
    MeterStats inputMeter;
    MeterStats outputMeter;

    // Every parameter's value, resolved once: the window reads the same atomics the audio does.
    const ParameterCache& parameterCache() const noexcept { return parameters; }

private:
    void processChunk(juce::AudioBuffer<float>& host);
    void followSwitches() noexcept;
    void prepareBandsForFactor(int factor);
    float outputGainLinear() const;
    void setPassFilterTargets() noexcept;
    void runPassFilters(float* left, float* right, int numSamples) noexcept;
    int bandStageLatency(int activeBandCount, int osIndex) const;
    int bandStageLookahead(int activeBandCount) const; // in samples at the band stage's rate
    void runLinearPhase(juce::AudioBuffer<float>& output, int activeBandCount);
    void makeLinearPhaseLists(int activeBandCount);
    void fillEmptyABSlots();

    // Guards abSlots between prepareToPlay (which fills empty slots) and the editor's A/B
    // operations. It is held only for tree assignments, never while the parameter tree's own
    // lock is taken, so it cannot deadlock and never holds anyone up for long.
    mutable juce::CriticalSection abSlotLock;
    std::array<juce::ValueTree, 2> abSlots;

    mutable juce::CriticalSection presetNameLock;
    juce::String presetName { "Default" };

    ParameterCache parameters { apvts };

    // Cleared by the destructor on the message thread; messages posted for this processor check
    // it there before they touch it.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    LatencyReporter latencyReporter { *this };

    // Block temporaries, sized in prepareToPlay for the largest block at the highest factor.
    int maximumBlockSize = 0;
    // Samples (at the band stage's rate) since the bands' last common glide step: every band
    // steps at the same moments, whatever the host's block size.
    int glideClock = 0;
    bool analyzerWasRunning = false;
    juce::AudioBuffer<float> workStorage, sideChainStorage, midSideStorage, bandStorage;
    juce::AudioBuffer<float> soloSumStorage, soloSourceStorage, soloDryStorage, soloSideStorage;
    // The band stage's input (channels 0-1) and side chain (2-3) while soloing, so that each
    // auditioned band can hear it as late as its audition must come out.
    juce::AudioBuffer<float> soloHistory;
    int soloHistoryWrite = 0;
    int soloHistoryFilled = 0; // samples written since the audition started
    bool soloWasRunning = false;
    LinearPhaseEngine::Lists firBands; // the mid (or only) channel's bands, the side's

    // The external side chain reaches the oversampled band stage through oversamplers of its own.
    std::array<Oversampler, numOversamplers> sideChainOversamplers;

    // A Mid or Side band with look-ahead delays its own component; the other one waits as long
    // here, one line per band, so the two stay aligned.
    std::array<std::vector<float>, numBands> companionDelays;
    std::array<int, numBands> companionWritePositions {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvaneTesselAudioProcessor)
};
