#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Engine.h"
#include "processor/Housekeeper.h"
#include "processor/ParameterCache.h"
#include "processor/Session.h"
#include "processor/UndoHistory.h"

#include <array>
#include <thread>

// The plug-in as the host sees it: buses, parameters, programs, state and the editor. The sound
// is the engine's; each block the processor hands it a snapshot of the parameters.
class OrvaneTesselAudioProcessor : public juce::AudioProcessor,
                                   public Session,
                                   private juce::AudioProcessorValueTreeState::Listener,
                                   private juce::ValueTree::Listener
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

    //==============================================================================================
    // The session, as the window sees it.
    juce::AudioProcessorValueTreeState& parameterTree() noexcept override { return apvts; }
    const ParameterCache& parameterValues() const noexcept override { return parameters; }
    UndoHistory& undoHistory() noexcept override { return history; }
    int currentSlot() const noexcept override { return currentABSlot.load(); }
    void storeABSlot(int slot) override;
    void loadABSlot(int slot) override;
    void copyABSlot(int from, int to) override;
    juce::String getPresetName() const override;
    void setPresetName(const juce::String& name) override;
    void addSettingsListener(juce::AudioProcessorListener* listener) override { addListener(listener); }
    void removeSettingsListener(juce::AudioProcessorListener* listener) override { removeListener(listener); }
    void windowClosed() override { housekeeper.wake(); }
    juce::String trackName() const override;
    bool trackNamedByHost() const override;
    void setInstanceName(const juce::String& name) override;
    juce::String ownInstanceName() const;
    const SessionMap::Row& mapRow() const noexcept override { return sessionRow; }
    void updateTrackProperties(const TrackProperties& properties) override;

    bool hasABSlot(int slot) const;
    juce::ValueTree copyOfABSlot(int slot) const;

    // What the window shows of the sound: meters, spectra, gain changes, latency.
    const EngineTelemetry& telemetry() const noexcept { return engine.telemetry(); }
    const Engine& signalChain() const noexcept { return engine; }

    // The latency the signal path has now, in host samples: the engine's once prepared, before
    // that the one the settings will have.
    int currentLatencySamples() const noexcept { return prepared.load() ? engine.latencySamples() : predictedLatency.load(); }
    // Passes a latency change on to the host (the housekeeper does it too); not the audio thread.
    void reportLatency() { housekeeper.reportLatency(); }
    // Whether the message-thread chores run: only while a change is under way (for tests).
    bool isHousekeeping() const noexcept { return housekeeper.isAwake(); }

    static constexpr int numBands = EngineSettings::numBands;

    juce::AudioProcessorValueTreeState apvts;

    // The slot the current settings belong to: 0 = A, 1 = B. Restored unchecked from saved
    // state, so it may hold another value, which lights neither slot.
    std::atomic<int> currentABSlot { 0 };
    std::atomic<int> currentProgram { 0 }; // the factory preset last loaded

private:
    static BusesProperties busesFor(WrapperType wrapper);
    EngineSettings snapshot() const noexcept;
    // The audio thread's snapshot: the parameters are read again only after one has changed.
    EngineSettings blockSnapshot() noexcept;
    EngineSettings withHostState(EngineSettings settings) const noexcept;
    void fillEmptyABSlots();
    void readStateValuesExactly();
    // While the audio is stopped, the latency follows the settings that decide it, so that a host
    // reading it as it activates the plug-in (before the first block, at times before
    // prepareToPlay) finds the figure the audio will have.
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    // The parameter tree as JUCE brings it up to date on the message thread (automation from the
    // audio thread arrives here too) or a restore replaces it: the housekeeper looks.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { housekeeper.wake(); }
    void valueTreeRedirected(juce::ValueTree&) override { housekeeper.wake(); }
    std::atomic<bool> prepared { false };
    std::atomic<int> predictedLatency { 0 };
    // Where the side chain's two channels are in processBlock's buffer, or -1 for none.
    std::array<int, 2> sideChainChannels { -1, -1 };
    // The thread the host made and prepared the plug-in on (its user interface's).
    std::atomic<std::thread::id> setupThread { std::this_thread::get_id() };
    // The rate the host last prepared the plug-in for; before it has, the most common one (JUCE's
    // wrappers show a placeholder rate until the host has set up its processing).
    std::atomic<double> preparedRate { 48000.0 };

    ParameterCache parameters { apvts };
    ParameterCache::ChangeCount parameterChanges { apvts };
    // The audio thread's: the parameters as it last read them, and the count of changes then.
    EngineSettings blockParameters;
    unsigned int blockParametersCount = 0;
    bool blockParametersRead = false;
    juce::AudioProcessorParameter* const bypassParameter = apvts.getParameter(ParameterIds::bypass);
    // The user's changes from the editor, kept while the editor is closed and reopened.
    UndoHistory history { *this };
    Engine engine;

    // Guards abSlots between prepareToPlay (which fills empty slots) and the editor's A/B
    // operations. It is held only for tree assignments, never while the parameter tree's own
    // lock is taken, so it cannot deadlock and never holds anyone up for long.
    mutable juce::CriticalSection abSlotLock;
    std::array<juce::ValueTree, 2> abSlots;

    mutable juce::CriticalSection presetNameLock;
    juce::String presetName { "Default" };

    // The session map: the names this track goes by, its row, and its output's spectrum (made the
    // first time a window anywhere shows the map; the audio thread finds it through the pointer).
    mutable std::mutex namesLock;
    juce::String hostTrackName, instanceName;
    std::unique_ptr<OutputSpectrum> outputSpectrumOwned;
    std::atomic<OutputSpectrum*> outputSpectrum { nullptr };
    void makeOutputSpectrum();

    // Cleared by the destructor on the message thread; messages posted for this processor check
    // it there before they touch it.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    // While there is something to do: the resources the settings ask for are made ready and what
    // the engine gave back is freed, on the message thread; latency changes go to the host.
    Housekeeper housekeeper { *this, [this] { return keepResources(); }, [this] { return currentLatencySamples(); } };
    // Last, so it is the first to go: its timer can no longer reach what the instance frees.
    SessionMap::Row sessionRow { SessionMap::shared() };
    Housekeeper::Need keepResources();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvaneTesselAudioProcessor)
};
