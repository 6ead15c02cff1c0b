#include "processor/OrvaneTesselAudioProcessor.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "processor/FactoryPresets.h"

// Stereo in and out, and the side chain as a stereo bus of its own, off until a host connects it:
// VST3 hosts offer an auxiliary input bus for keying. JUCE's LV2 client cannot run with an
// optional bus left unconnected, so the LV2 build has none.
juce::AudioProcessor::BusesProperties OrvaneTesselAudioProcessor::busesFor(WrapperType wrapper)
{
    auto buses = BusesProperties()
                     .withInput("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (wrapper != wrapperType_LV2)
        buses = buses.withInput("Side Chain", juce::AudioChannelSet::stereo(), false);
    return buses;
}

OrvaneTesselAudioProcessor::OrvaneTesselAudioProcessor()
    : juce::AudioProcessor(busesFor(juce::PluginHostType::getPluginLoadedAs())),
      apvts(*this, nullptr, "Parameters", createParameterLayout())
{
    namespace id = ParameterIds;
    for (const char* parameterID : { id::processingMode, id::phaseResolution, id::oversamplingMode, id::activeBands, id::delta })
        apvts.addParameterListener(parameterID, this);
    for (int b = 0; b < numBands; ++b)
        for (const char* suffix : { "_enabled", "_dynon", "_lookahead", "_solo", "_msmode" })
            apvts.addParameterListener(id::band(b, suffix), this);
    apvts.state.addListener(this);

    // Until the host names the track or the user does: a name that tells instances apart.
    instanceName = "Tessel " + juce::String::toHexString(juce::int64(sessionRow.id())).substring(0, 4).toUpperCase();
    sessionRow.setName(instanceName);
    sessionRow.onFirstWatch([this] { makeOutputSpectrum(); });
}

void OrvaneTesselAudioProcessor::makeOutputSpectrum()
{
    if (outputSpectrum.load() != nullptr)
        return;
    outputSpectrumOwned = std::make_unique<OutputSpectrum>();
    outputSpectrumOwned->prepare(preparedRate.load());
    outputSpectrum.store(outputSpectrumOwned.get(), std::memory_order_release);
}

juce::String OrvaneTesselAudioProcessor::trackName() const
{
    return sessionRow.name();
}

bool OrvaneTesselAudioProcessor::trackNamedByHost() const
{
    const std::lock_guard<std::mutex> lock(namesLock);
    return hostTrackName.isNotEmpty();
}

juce::String OrvaneTesselAudioProcessor::ownInstanceName() const
{
    const std::lock_guard<std::mutex> lock(namesLock);
    return instanceName;
}

void OrvaneTesselAudioProcessor::setInstanceName(const juce::String& name)
{
    const auto trimmed = name.trim().substring(0, SessionMap::nameLength - 1);
    if (trimmed.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(namesLock);
    instanceName = trimmed;
    if (hostTrackName.isEmpty())
        sessionRow.setName(instanceName);
}

void OrvaneTesselAudioProcessor::updateTrackProperties(const TrackProperties& properties)
{
    const std::lock_guard<std::mutex> lock(namesLock);
    hostTrackName = properties.name.trim();
    sessionRow.setName(hostTrackName.isNotEmpty() ? hostTrackName : instanceName);
}

OrvaneTesselAudioProcessor::~OrvaneTesselAudioProcessor()
{
    *lifetime = false;
    apvts.state.removeListener(this);
}

Housekeeper::Need OrvaneTesselAudioProcessor::keepResources()
{
    const auto wanted = snapshot();
    if (prepared.load())
        engine.provideResources(wanted);
    engine.collectResources();
    switch (engine.upkeepFor(wanted))
    {
    case Engine::Upkeep::soon:
        return Housekeeper::Need::soon;
    case Engine::Upkeep::later:
        return Housekeeper::Need::later;
    case Engine::Upkeep::nothing:
        break;
    }
    return Housekeeper::Need::nothing;
}

void OrvaneTesselAudioProcessor::parameterChanged(const juce::String&, float)
{
    if (prepared.load())
    {
        // A change made in the window, or by the host from the thread it set the plug-in up on
        // (VST3 hosts edit parameters there): the new path's resources are made at once, so it
        // takes over as soon as it can. Automation on the audio thread reaches the housekeeper
        // through the parameter tree.
        if (juce::MessageManager::existsAndIsCurrentThread() || std::this_thread::get_id() == setupThread.load())
        {
            engine.provideResources(snapshot());
            housekeeper.wake();
        }
        return; // the engine reports what it plays
    }
    predictedLatency = Engine::latencyFor(snapshot(), preparedRate.load());
    setLatencySamples(predictedLatency.load());
}

const juce::String OrvaneTesselAudioProcessor::getName() const
{
    return "Orvane Tessel";
}

juce::AudioProcessorEditor* OrvaneTesselAudioProcessor::createEditor()
{
    housekeeper.wake(); // the analyzer's capture, if the window shows it
    return new OrvaneTesselAudioProcessorEditor(*this, *this, engine.telemetry());
}

bool OrvaneTesselAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    if (input != juce::AudioChannelSet::stereo() && input != juce::AudioChannelSet::quadraphonic())
        return false;
    const auto sideChain = layouts.inputBuses.size() > 1 ? layouts.inputBuses[1] : juce::AudioChannelSet::disabled();
    return sideChain.isDisabled() || sideChain == juce::AudioChannelSet::stereo() || sideChain == juce::AudioChannelSet::mono();
}

EngineSettings OrvaneTesselAudioProcessor::snapshot() const noexcept
{
    EngineSettings settings;
    parameters.read(settings);
    return withHostState(settings);
}

EngineSettings OrvaneTesselAudioProcessor::blockSnapshot() noexcept
{
    // The count first: a change that lands while the values are read counts after it, so the
    // next block reads them again.
    const auto changes = parameterChanges.load();
    if (!blockParametersRead || changes != blockParametersCount)
    {
        parameters.read(blockParameters);
        blockParametersCount = changes;
        blockParametersRead = true;
    }
    return withHostState(blockParameters);
}

EngineSettings OrvaneTesselAudioProcessor::withHostState(EngineSettings settings) const noexcept
{
    // Nobody else reads the analyzer: it runs only while a window shows it.
    settings.analyzerOn = settings.analyzerOn && engine.telemetry().watched();
    settings.offline = isNonRealtime();
    return settings;
}

void OrvaneTesselAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    setupThread = std::this_thread::get_id();
    fillEmptyABSlots();
    engine.setSettings(snapshot());
    // The side chain: the bus of its own when a host has connected it (a mono one keys both
    // channels), else channels 3 and 4 of a four-channel main input. The layout only changes
    // while the plug-in is inactive.
    const auto* sideChainBus = getBus(true, 1);
    if (sideChainBus != nullptr && sideChainBus->isEnabled())
        sideChainChannels = { getChannelIndexInProcessBlockBuffer(true, 1, 0),
                              getChannelIndexInProcessBlockBuffer(true, 1, sideChainBus->getNumberOfChannels() - 1) };
    else if (getMainBusNumInputChannels() >= 4)
        sideChainChannels = { 2, 3 };
    else
        sideChainChannels = { -1, -1 };
    engine.setSideChainPresent(sideChainChannels[0] >= 0);
    engine.prepare({ newSampleRate, juce::uint32(juce::jmax(1, maximumExpectedSamplesPerBlock)), 2 });
    // Hosts read the latency when they activate the plug-in: it is the real one from here on.
    setLatencySamples(engine.latencySamples());
    preparedRate = newSampleRate;
    if (auto* spectrum = outputSpectrum.load())
        spectrum->prepare(newSampleRate);
    prepared = true;
    housekeeper.wake();
}

void OrvaneTesselAudioProcessor::releaseResources()
{
    predictedLatency = engine.latencySamples();
    prepared = false;
    engine.reset();
}

void OrvaneTesselAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumChannels() < Engine::numChannels)
        return;

    engine.setSettings(blockSnapshot());
    juce::AudioBuffer<float> main(buffer.getArrayOfWritePointers(), Engine::numChannels, buffer.getNumSamples());
    if (sideChainChannels[0] >= 0 && sideChainChannels[1] < buffer.getNumChannels())
    {
        float* keys[2] = { buffer.getWritePointer(sideChainChannels[0]), buffer.getWritePointer(sideChainChannels[1]) };
        juce::AudioBuffer<float> sideChain(keys, 2, buffer.getNumSamples());
        engine.process(main, &sideChain);
    }
    else
        engine.process(main, nullptr);

    // The output's spectrum for the session map, while a window anywhere shows it.
    if (sessionRow.publishing())
        if (auto* spectrum = outputSpectrum.load(std::memory_order_acquire); spectrum != nullptr && spectrum->process(main))
            sessionRow.publish(spectrum->levelsDb());
}

int OrvaneTesselAudioProcessor::getNumPrograms()
{
    return int(FactoryPresets::all().size());
}

const juce::String OrvaneTesselAudioProcessor::getProgramName(int index)
{
    const auto& presets = FactoryPresets::all();
    return juce::isPositiveAndBelow(index, int(presets.size())) ? juce::String(presets[size_t(index)].name) : juce::String();
}

void OrvaneTesselAudioProcessor::setCurrentProgram(int index)
{
    const auto& presets = FactoryPresets::all();
    if (!juce::isPositiveAndBelow(index, int(presets.size())))
        return;
    currentProgram = index;
    SoundSettings::apply(presets[size_t(index)].settings, apvts);
    setPresetName(presets[size_t(index)].name);
}

juce::String OrvaneTesselAudioProcessor::getPresetName() const
{
    const juce::ScopedLock lock(presetNameLock);
    return presetName;
}

void OrvaneTesselAudioProcessor::setPresetName(const juce::String& name)
{
    const juce::ScopedLock lock(presetNameLock);
    presetName = name;
}

juce::AudioProcessorParameter* OrvaneTesselAudioProcessor::getBypassParameter() const
{
    // JUCE's VST3 wrapper asks on every process call: no look-up by name there.
    return bypassParameter;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneTesselAudioProcessor();
}
