#include "processor/OrvaneTesselAudioProcessor.h"
#include "processor/FactoryPresets.h"
#include "dsp/SectionCascade.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"

namespace
{
void replaceNonFinite(float* samples, int numSamples) noexcept
{
    // x * 0 is NaN exactly when x is not finite; eight lanes of sums of those let the usual case
    // (nothing to replace) go by in one vectorised pass.
    constexpr int lanes = 8;
    float probe[lanes] = {};
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
        for (int k = 0; k < lanes; ++k)
            probe[k] += samples[i + k] * 0.0f;
    for (int k = 0; i < numSamples; ++i, ++k)
        probe[k] += samples[i] * 0.0f;
    float any = 0.0f;
    for (float p : probe)
        any += p;
    if (any == 0.0f)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        const float x = samples[n];
        samples[n] = x - x == 0.0f ? x : 0.0f;
    }
}

juce::AudioBuffer<float> viewOf(juce::AudioBuffer<float>& storage, int channels, int samples)
{
    return juce::AudioBuffer<float>(storage.getArrayOfWritePointers(), channels, samples);
}

void copyChannels(juce::AudioBuffer<float>& destination, const juce::dsp::AudioBlock<float>& source)
{
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
        destination.copyFrom(ch, 0, source.getChannelPointer(size_t(ch)), destination.getNumSamples());
}

void copyChannels(juce::dsp::AudioBlock<float>& destination, const juce::AudioBuffer<float>& source)
{
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        juce::FloatVectorOperations::copy(destination.getChannelPointer(size_t(ch)), source.getReadPointer(ch),
                                          source.getNumSamples());
}
} // namespace

OrvaneTesselAudioProcessor::OrvaneTesselAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", createParameterLayout()),
      oversamplers { Oversampler(1), Oversampler(2), Oversampler(3) },
      sideChainOversamplers { Oversampler(1), Oversampler(2), Oversampler(3) }
{
    for (auto& list : firBands)
        list.reserve(numBands);
}

OrvaneTesselAudioProcessor::~OrvaneTesselAudioProcessor()
{
    *lifetime = false;
}

const juce::String OrvaneTesselAudioProcessor::getName() const
{
    return "Orvane Tessel";
}

juce::AudioProcessorEditor* OrvaneTesselAudioProcessor::createEditor()
{
    return new OrvaneTesselAudioProcessorEditor(*this);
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
    maximumBlockSize = juce::jmax(1, maximumExpectedSamplesPerBlock);

    const juce::dsp::ProcessSpec spec { newSampleRate, juce::uint32(maximumBlockSize), juce::uint32(bandChannels) };
    const juce::dsp::ProcessSpec fastestSpec { newSampleRate * maxOversamplingFactor,
                                               juce::uint32(maximumBlockSize * maxOversamplingFactor),
                                               juce::uint32(bandChannels) };

    // Preparing once for the highest rate sizes every band's storage, so re-preparing for another
    // oversampling factor on the audio thread allocates nothing.
    for (auto& band : dynamicBands)
    {
        band.lookaheadGranularity = 1; // the host rate: no oversampling until a block asks for it
        band.prepare(fastestSpec);
        band.prepare(spec);
    }
    oversamplingFactor = 1;

    // The gains start where their parameters stand, so a render or playback that starts on a
    // hit keeps it; only later changes ramp.
    for (auto* gain : { &inputGain, &outputGain })
    {
        gain->prepare(spec);
        gain->setRampDurationSeconds(0.005);
    }
    inputGain.setGainDecibels(parameters.inputGain->load());
    outputGain.setGainLinear(outputGainLinear());
    inputGain.reset();
    outputGain.reset();

    soloFilterStates = {};
    lastSoloFrequency = {};

    analyzer.prepare(newSampleRate);

    makeLinearPhaseLists(juce::jlimit(1, numBands, ParameterCache::whole(parameters.activeBands)));
    linearPhase.prepare(newSampleRate, maximumBlockSize, firBands, ParameterCache::whole(parameters.phaseResolution));
    linearPhaseEntry = linearPhaseEntryLength = std::max(1, juce::roundToInt(0.005 * newSampleRate));
    for (auto& spectral : spectralProcessors)
    {
        spectral.prepareCutFilters(fastestSpec.sampleRate, bandChannels);
        spectral.prepare(newSampleRate, bandChannels);
    }
    spectrumFrames.prepare();

    for (auto* set : { &oversamplers, &sideChainOversamplers })
        for (auto& oversampler : *set)
        {
            oversampler.prepare(maximumBlockSize);
        }

    glideClock = 0;
    setPassFilterTargets();
    highPassFilter.prepare(newSampleRate);
    lowPassFilter.prepare(newSampleRate);

    // The bypassed signal waits as long as the longest processing: Linear Phase at "Maximum", or
    // 8x oversampling with every band's look-ahead in series.
    const int longestLinearPhase = LinearPhaseEngine::lengthFor(LinearPhaseEngine::maximum, newSampleRate) / 2;
    const int longestZeroLatency = oversamplers.back().latencySamples() + int(std::ceil(numBands * 0.02 * newSampleRate)) + 16;
    switchDuck.prepare(newSampleRate);
    for (int i = 0; i < numBands; ++i)
        runningRouting[size_t(i)] = ParameterCache::whole(parameters.bands[size_t(i)].msMode);
    runningMode = juce::jlimit(0, 2, ParameterCache::whole(parameters.processingMode));
    runningOversampling = runningMode == 0 ? juce::jlimit(0, numOversamplers, ParameterCache::whole(parameters.oversamplingMode)) : 0;
    bypassMix.setBypassed(ParameterCache::on(parameters.bypass));
    bypassMix.prepare(newSampleRate, bandChannels, std::max(longestLinearPhase, longestZeroLatency), maximumBlockSize);

    const int longest = maximumBlockSize * maxOversamplingFactor;
    for (auto* storage : { &workStorage, &midSideStorage, &bandStorage, &soloSumStorage, &soloSourceStorage,
                           &soloDryStorage })
        storage->setSize(bandChannels, longest, false, true, false);
    sideChainStorage.setSize(2, maximumBlockSize, false, true, false);

    const auto companionLength = size_t(1 + int(fastestSpec.sampleRate * 0.02));
    for (auto& line : companionDelays)
        line.assign(companionLength, 0.0f);
    // Room for every band's longest look-ahead in series, plus a block.
    soloHistory.setSize(4, numBands * int(companionLength) + longest, false, true, false);
    soloSideStorage.setSize(2, longest, false, true, false);
    soloWasRunning = false;
    companionWritePositions = {};

    latencyReporter.publish(0);
    setLatencySamples(0);
    phaseModeLatency = 0;
}

void OrvaneTesselAudioProcessor::releaseResources()
{
    for (auto& band : dynamicBands)
        band.reset();
    linearPhase.reset();
    for (auto& spectral : spectralProcessors)
        spectral.reset();
    spectrumFrames.reset();
}

void OrvaneTesselAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processedBlocks.fetch_add(1, std::memory_order_relaxed);

    // A host that sends more than it announced is served in pieces of the prepared size; a piece
    // also ends where a dip for a switch of processing path reaches silence.
    const int total = buffer.getNumSamples();
    const int piece = juce::jmax(1, maximumBlockSize);
    followSwitches();
    if (total <= juce::jmin(piece, switchDuck.samplesUntilSilent()))
    {
        processChunk(buffer);
        return;
    }
    for (int start = 0; start < total;)
    {
        const int n = juce::jmin(piece, total - start, switchDuck.samplesUntilSilent());
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processChunk(part);
        start += n;
        followSwitches();
    }
}

void OrvaneTesselAudioProcessor::followSwitches() noexcept
{
    // A new mode or oversampling factor takes over at the bottom of a short dip.
    using Cache = ParameterCache;
    const int wantedMode = juce::jlimit(0, 2, Cache::whole(parameters.processingMode));
    const int wantedOversampling = wantedMode == 0 ? juce::jlimit(0, numOversamplers, Cache::whole(parameters.oversamplingMode)) : 0;
    if (wantedMode == runningMode && wantedOversampling == runningOversampling)
        return;
    switchDuck.requestSwitch();
    if (switchDuck.readyToSwitch())
    {
        // Coming back to Linear Phase, the engine's history is from the last time it ran: it
        // starts from silence, its input fading in, so that what it plays once its latency has
        // passed starts as gently.
        if (wantedMode == 2 && runningMode != 2)
        {
            linearPhase.reset();
            linearPhaseEntry = 0;
        }
        runningMode = wantedMode;
        runningOversampling = wantedOversampling;
        switchDuck.switched();
    }
}

void OrvaneTesselAudioProcessor::processChunk(juce::AudioBuffer<float>& host)
{
    const int numSamples = host.getNumSamples();
    if (numSamples == 0 || host.getNumChannels() < bandChannels || maximumBlockSize == 0)
    {
        inputMeter.measure(host);
        outputMeter.measure(host);
        return;
    }

    // A NaN or an infinity from the host or a plug-in upstream would live on in every filter
    // state; it is silence here, so the output stays finite and nothing lingers.
    for (int ch = 0; ch < host.getNumChannels(); ++ch)
        replaceNonFinite(host.getWritePointer(ch), numSamples);
    bypassMix.setBypassed(ParameterCache::on(parameters.bypass));
    bypassMix.keepInput(host, numSamples);

    using Cache = ParameterCache;
    juce::dsp::AudioBlock<float> hostBlock(host);
    auto outputBlock = hostBlock.getSubsetChannelBlock(0, size_t(bandChannels));
    auto output = viewOf(host, bandChannels, numSamples);

    inputGain.setGainDecibels(parameters.inputGain->load());
    inputGain.process(juce::dsp::ProcessContextReplacing<float>(hostBlock));

    const bool analyzerRunning = Cache::on(parameters.analyzerOn) && analyzerViewers.load() > 0;
    if (analyzerRunning && !analyzerWasRunning)
        analyzer.restart();
    analyzerWasRunning = analyzerRunning;
    if (analyzerRunning)
        analyzer.push(host);

    inputMeter.measure(host);

    const bool autoGainOn = parameters.autoGain->getValue() > 0.5f;
    const float inputRms = autoGainOn ? MeterStats::measureRms(output) : 0.0f; // the main bus, as the output

    const bool hasSideChain = host.getNumChannels() >= 4;
    auto sideChain = viewOf(sideChainStorage, 2, numSamples);
    if (hasSideChain)
        for (int ch = 0; ch < 2; ++ch)
            sideChain.copyFrom(ch, 0, host, ch + 2, 0, numSamples);

    const int mode = runningMode;
    updateBandParameters(mode);

    // One spectrum every 2048 input samples serves every spectral band.
    const int activeBandCount = juce::jlimit(1, numBands, Cache::whole(parameters.activeBands));
    bool anySpectral = false;
    for (int i = 0; i < activeBandCount; ++i)
        anySpectral = anySpectral || (mode == 0 && Cache::on(parameters.bands[size_t(i)].spectral));
    spectrumFrames.push(host, anySpectral, [this, activeBandCount](const float* magnitudes)
    {
        for (int i = 0; i < activeBandCount; ++i)
            spectralProcessors[size_t(i)].analyseFrame(magnitudes);
    });

    bool anySolo = false;
    for (int i = 0; i < activeBandCount; ++i)
        anySolo = anySolo || Cache::on(parameters.bands[size_t(i)].solo);

    const int osIndex = runningOversampling;
    const int factor = 1 << osIndex;

    if (factor != oversamplingFactor)
    {
        prepareBandsForFactor(factor);
        updateBandParameters(mode);
        // An oversampler last used minutes ago still holds that audio.
        if (osIndex >= 1)
            for (auto* set : { &oversamplers, &sideChainOversamplers })
                (*set)[size_t(osIndex - 1)].reset();
    }

    // The band stage works on a copy of the output channels, at the host or the oversampled rate.
    juce::AudioBuffer<float> work;
    juce::AudioBuffer<float> workSideChain;
    juce::dsp::AudioBlock<float> upsampled;
    if (osIndex >= 1)
    {
        upsampled = oversamplers[size_t(osIndex - 1)].processUp(outputBlock);
        work.setDataToReferTo(workStorage.getArrayOfWritePointers(), bandChannels, int(upsampled.getNumSamples()));
        copyChannels(work, upsampled);
        if (hasSideChain)
        {
            auto side = sideChainOversamplers[size_t(osIndex - 1)].processUp(
                juce::dsp::AudioBlock<float>(sideChain));
            float* channels[2] = { side.getChannelPointer(0), side.getChannelPointer(1) };
            workSideChain.setDataToReferTo(channels, 2, int(side.getNumSamples()));
        }
    }
    else
    {
        work.setDataToReferTo(workStorage.getArrayOfWritePointers(), bandChannels, numSamples);
        copyChannels(work, outputBlock);
        if (hasSideChain)
            workSideChain.setDataToReferTo(sideChainStorage.getArrayOfWritePointers(), 2, numSamples);
    }

    for (int i = 0; i < numBands; ++i)
    {
        dynamicBands[size_t(i)].setGlidePhase(glideClock);
        spectralProcessors[size_t(i)].setGlidePhase(glideClock);
    }

    const BandProcessContext context { mode != 2, mode == 0, hasSideChain ? &workSideChain : nullptr, work,
                                       sampleRate.load() * factor };
    if (anySolo && mode == 0)
        processSoloAudition(context, activeBandCount);
    else
    {
        soloWasRunning = false;
        processBands(context, activeBandCount); // solo means nothing outside Zero Latency
    }
    glideClock = (glideClock + work.getNumSamples()) % BandFilter::glideInterval;

    if (osIndex >= 1)
    {
        copyChannels(upsampled, work);
        oversamplers[size_t(osIndex - 1)].processDown(outputBlock);
    }
    else
        copyChannels(outputBlock, work);

    int latency = 0;
    if (mode == 2)
    {
        runLinearPhase(output, activeBandCount);
        latency = phaseModeLatency = linearPhase.latencySamples();
    }
    else
    {
        phaseModeLatency = 0;
        latency = bandStageLatency(activeBandCount, osIndex);
    }
    latencyReporter.publish(latency);

    if (autoGainOn)
    {
        const float outputRms = MeterStats::measureRms(output);
        if (inputRms > 1e-6f && outputRms > 1e-6f)
        {
            auto dB = [](float x) { return std::max(20.0f * std::log10(x), -100.0f); };
            const float difference = juce::jlimit(-12.0f, 12.0f, dB(inputRms) - dB(outputRms));
            // 8 % of the way per 512 samples at 48 kHz: the same time in seconds at any block
            // size and rate.
            const double blocksAtReference = numSamples * 48000.0 / (512.0 * sampleRate.load());
            const auto step = float(1.0 - std::pow(0.92, blocksAtReference));
            const float current = autoGainDb.load();
            autoGainDb.store(current + step * (difference - current));
        }
    }
    else
        autoGainDb.store(0.0f);

    setPassFilterTargets();
    runPassFilters(output.getWritePointer(0), output.getWritePointer(1), numSamples);

    outputGain.setGainLinear(outputGainLinear());
    outputGain.process(juce::dsp::ProcessContextReplacing<float>(hostBlock));
    bypassMix.mix(host, numSamples, latency);
    switchDuck.apply([&host](int ch) { return host.getWritePointer(ch); }, bandChannels, numSamples);

    outputMeter.measure(host);
}

void OrvaneTesselAudioProcessor::setPassFilterTargets() noexcept
{
    using Cache = ParameterCache;
    highPassFilter.setParameters(Cache::on(parameters.hpEnabled), parameters.hpFreq->load(), Cache::whole(parameters.hpSlope));
    lowPassFilter.setParameters(Cache::on(parameters.lpEnabled), parameters.lpFreq->load(), Cache::whole(parameters.lpSlope));
}

void OrvaneTesselAudioProcessor::runPassFilters(float* left, float* right, int numSamples) noexcept
{
    // Settled filters run whole blocks; a gliding one runs up to each of its steps.
    PassFilter* filters[2] = { &highPassFilter, &lowPassFilter };
    for (int start = 0; start < numSamples;)
    {
        int run = numSamples - start;
        SectionCascade::Section sections[2];
        int count = 0;
        for (auto* filter : filters)
        {
            if (!filter->atRest())
                run = std::min(run, filter->samplesToStep());
            if (!filter->isTransparent())
                sections[count++] = filter->section();
        }
        SectionCascade::process(sections, count, left + start, right + start, run);
        for (auto* filter : filters)
        {
            if (filter->isTransparent())
                filter->reset(); // so that it starts from silence when it is switched on
            filter->advance(run);
        }
        start += run;
    }
}

float OrvaneTesselAudioProcessor::outputGainLinear() const
{
    const float outputDb = parameters.outputGain->load() + autoGainDb.load();
    return outputDb > -100.0f ? juce::Decibels::decibelsToGain(outputDb, -1000.0f) : 0.0f;
}

void OrvaneTesselAudioProcessor::prepareBandsForFactor(int factor)
{
    oversamplingFactor = factor;
    glideClock = 0;
    const double rate = sampleRate.load() * factor;
    const juce::dsp::ProcessSpec spec { rate, juce::uint32(maximumBlockSize * factor), juce::uint32(bandChannels) };
    for (auto& band : dynamicBands)
    {
        band.lookaheadGranularity = factor;
        band.prepare(spec);
    }
    for (auto& spectral : spectralProcessors)
        spectral.prepareCutFilters(rate, bandChannels);
}

int OrvaneTesselAudioProcessor::bandStageLookahead(int activeBandCount) const
{
    // Bands run in series, so their look-aheads add up; each is a whole number of host samples.
    int lookahead = 0;
    for (int i = 0; i < activeBandCount; ++i)
        if (ParameterCache::on(parameters.bands[size_t(i)].enabled))
            lookahead += dynamicBands[size_t(i)].lookaheadSamples;
    return lookahead;
}

int OrvaneTesselAudioProcessor::bandStageLatency(int activeBandCount, int osIndex) const
{
    const int oversampler = osIndex >= 1 ? oversamplers[size_t(osIndex - 1)].latencySamples() : 0;
    return oversampler + bandStageLookahead(activeBandCount) / oversamplingFactor;
}

void OrvaneTesselAudioProcessor::makeLinearPhaseLists(int activeBandCount)
{
    // List 0 takes the stereo and mid bands, list 1 the stereo and side bands; a band routed to
    // the other component stays in the list switched off, so the list keeps its shape.
    for (int e = 0; e < 2; ++e)
    {
        auto& list = firBands[size_t(e)];
        list.clear();
        for (int i = 0; i < activeBandCount; ++i)
        {
            const auto& band = parameters.bands[size_t(i)];
            const int type = ParameterCache::whole(band.type);
            const int routing = ParameterCache::whole(band.msMode);
            const bool routedHere = routing == 0 || routing == e + 1;
            list.push_back({ ParameterCache::on(band.enabled) && routedHere, band.freq->load(), band.gain->load(),
                             BandFilter::designQ(type, band.q->load()), type });
        }
    }
}

void OrvaneTesselAudioProcessor::runLinearPhase(juce::AudioBuffer<float>& output, int activeBandCount)
{
    makeLinearPhaseLists(activeBandCount);
    linearPhase.setParameters(firBands, juce::jlimit(0, LinearPhaseEngine::numResolutions - 1,
                                                     ParameterCache::whole(parameters.phaseResolution)),
                              isNonRealtime());

    // Mid and side are filtered on their own (a mono channel as the mid) and decoded again; with
    // stereo bands alone both carry the same curve and left and right get it unchanged.
    const int numSamples = output.getNumSamples();
    const bool stereoSignal = output.getNumChannels() >= 2;
    float* left = output.getWritePointer(0);
    float* right = stereoSignal ? output.getWritePointer(1) : nullptr;
    if (stereoSignal)
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = left[i], r = right[i];
            left[i] = (l + r) * 0.5f;
            right[i] = (l - r) * 0.5f;
        }
    for (int i = 0; i < numSamples && linearPhaseEntry < linearPhaseEntryLength; ++i, ++linearPhaseEntry)
    {
        const float gain = float(linearPhaseEntry) / float(linearPhaseEntryLength);
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
    linearPhase.process(left, right, numSamples);
    if (stereoSignal)
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = left[i], s = right[i];
            left[i] = m + s;
            right[i] = m - s;
        }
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
