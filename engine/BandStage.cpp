#include "engine/BandStage.h"
#include "dsp/BandCascade.h"
#include "dsp/MidSide.h"

namespace
{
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

void render(DynamicBand& band, SpectralProcessor& spectral, bool withSpectralCuts, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block(buffer);
    const juce::dsp::ProcessContextReplacing<float> context(block);
    if (withSpectralCuts)
        spectral.applyCuts(context);
    band.process(context);
}
} // namespace

BandStage::BandStage() = default;

void BandStage::prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings)
{
    hostRate = spec.sampleRate;
    maximumBlockSize = juce::jmax(1, int(spec.maximumBlockSize));
    const juce::dsp::ProcessSpec hostSpec { hostRate, juce::uint32(maximumBlockSize), juce::uint32(numChannels) };
    const juce::dsp::ProcessSpec fastestSpec { hostRate * maxOversamplingFactor,
                                               juce::uint32(maximumBlockSize * maxOversamplingFactor),
                                               juce::uint32(numChannels) };

    // Preparing once for the highest rate sizes every band's storage, so re-preparing for another
    // oversampling factor on the audio thread allocates nothing.
    for (auto& band : bands)
    {
        band.setLookaheadGranularity(1); // the host rate: no oversampling until a block asks for it
        band.prepare(fastestSpec);
        band.prepare(hostSpec);
    }
    factor = 1;
    for (auto& band : spectral)
    {
        band.prepareCutFilters(fastestSpec.sampleRate, numChannels);
        band.prepare(hostSpec);
    }
    spectrumFrames.reset();
    for (auto* set : { &oversamplers, &sideChainOversamplers })
        for (auto& oversampler : *set)
            oversampler.prepare(hostSpec);

    glideClock = 0;
    for (int i = 0; i < numBands; ++i)
        runningRouting[size_t(i)] = settings.bands[size_t(i)].routing;

    const int longest = maximumBlockSize * maxOversamplingFactor;
    for (auto* storage : { &workStorage, &midSideStorage, &bandStorage })
        storage->setSize(numChannels, longest, false, true, false);

    const auto companionLength = size_t(1 + int(fastestSpec.sampleRate * longestLookaheadSeconds));
    for (auto& line : companionDelays)
        line.assign(companionLength, 0.0f);
    companionWritePositions = {};
    solo.prepare({ fastestSpec.sampleRate, juce::uint32(longest), juce::uint32(numChannels) },
                 numBands * int(companionLength));
    solo.setRate(hostRate);
}

void BandStage::reset()
{
    for (auto& band : bands)
        band.reset();
    for (auto& band : spectral)
        band.reset();
    spectrumFrames.reset();
}

void BandStage::applySettings(const EngineSettings& settings, ProcessingMode mode)
{
    // Outside Zero Latency the bands play their static curves only.
    const bool curvesOnly = mode != ProcessingMode::zeroLatency;

    for (int i = 0; i < settings.activeBands; ++i)
    {
        const auto& band = settings.bands[size_t(i)];

        BandParameters dynamic;
        dynamic.frequency = band.frequency;
        dynamic.gainDb = band.gainDb;
        dynamic.q = BandFilter::designQ(band.type, band.q);
        dynamic.type = band.type;
        dynamic.dynamicOn = !curvesOnly && band.dynamicOn;
        dynamic.thresholdDb = band.thresholdDb;
        dynamic.ratio = band.ratio;
        dynamic.attackMs = band.attackMs;
        dynamic.releaseMs = band.releaseMs;
        dynamic.rangeDb = band.rangeDb;
        dynamic.lookaheadMs = curvesOnly ? 0.0f : band.lookaheadMs;
        // A change of routing (in Linear Phase the phase stage crossfades it): flat first.
        if (mode == ProcessingMode::linearPhase || std::abs(bands[size_t(i)].currentGainDb()) < 0.02f)
            runningRouting[size_t(i)] = band.routing;
        if (band.routing != runningRouting[size_t(i)])
        {
            dynamic.gainDb = 0.0f;
            dynamic.dynamicOn = false;
        }
        bands[size_t(i)].setParameters(dynamic);

        // Neighbours: the nearest switched-on active bands strictly below and above.
        float lower = 0.0f, upper = 0.0f;
        for (int j = 0; j < settings.activeBands; ++j)
        {
            const auto& other = settings.bands[size_t(j)];
            if (j == i || !other.enabled)
                continue;
            const float x = other.frequency;
            if (x < band.frequency && x > lower)
                lower = x;
            if (x > band.frequency && (upper == 0.0f || x < upper))
                upper = x;
        }

        SpectralParameters search;
        search.frequency = band.frequency;
        search.thresholdDb = band.thresholdDb;
        search.density = band.spectralDensity;
        search.blend = band.spectralBlend;
        search.lowerNeighbourHz = lower;
        search.upperNeighbourHz = upper;
        search.attackMs = band.attackMs;
        search.releaseMs = band.releaseMs;
        search.ratio = band.ratio;
        search.rangeDb = band.rangeDb;
        search.enabled = !curvesOnly && band.spectral;
        spectral[size_t(i)].setParameters(search);
    }
}

void BandStage::prepareForFactor(int newFactor)
{
    factor = newFactor;
    glideClock = 0;
    const double rate = hostRate * factor;
    const juce::dsp::ProcessSpec spec { rate, juce::uint32(maximumBlockSize * factor), juce::uint32(numChannels) };
    for (auto& band : bands)
    {
        band.setLookaheadGranularity(factor);
        band.prepare(spec);
    }
    for (auto& band : spectral)
        band.prepareCutFilters(rate, numChannels);
    solo.setRate(rate);
}

int BandStage::lookaheadSamples(const EngineSettings& settings) const noexcept
{
    // Bands run in series, so their look-aheads add up; each is a whole number of host samples.
    int lookahead = 0;
    for (int i = 0; i < settings.activeBands; ++i)
        if (settings.bands[size_t(i)].enabled)
            lookahead += bands[size_t(i)].lookaheadSamples();
    return lookahead;
}

int BandStage::latencySamples(const EngineSettings& settings, SignalPath path) const noexcept
{
    const int oversampler = path.oversampling >= 1 ? oversamplers[size_t(path.oversampling - 1)].latencySamples() : 0;
    return oversampler + lookaheadSamples(settings) / factor;
}

int BandStage::longestLatency() const noexcept
{
    return oversamplers.back().latencySamples() + int(std::ceil(numBands * longestLookaheadSeconds * hostRate)) + 16;
}

void BandStage::process(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sideChain,
                        const juce::AudioBuffer<float>& analysed, const EngineSettings& settings, SignalPath path)
{
    const int numSamples = main.getNumSamples();
    const auto mode = path.mode;
    applySettings(settings, mode);

    // One spectrum every 2048 input samples serves every spectral band.
    bool anySpectral = false, anySolo = false;
    for (int i = 0; i < settings.activeBands; ++i)
    {
        anySpectral = anySpectral || (mode == ProcessingMode::zeroLatency && settings.bands[size_t(i)].spectral);
        anySolo = anySolo || settings.bands[size_t(i)].solo;
    }
    spectrumFrames.push(analysed, anySpectral, [this, &settings](const float* magnitudes)
    {
        for (int i = 0; i < settings.activeBands; ++i)
            spectral[size_t(i)].analyseFrame(magnitudes);
    });

    const int osIndex = path.oversampling;
    if ((1 << osIndex) != factor)
    {
        prepareForFactor(1 << osIndex);
        applySettings(settings, mode);
        // An oversampler last used minutes ago still holds that audio.
        if (osIndex >= 1)
            for (auto* set : { &oversamplers, &sideChainOversamplers })
                (*set)[size_t(osIndex - 1)].reset();
    }

    // The bands work on a copy of the output channels, at the host or the oversampled rate.
    juce::dsp::AudioBlock<float> mainBlock(main);
    juce::AudioBuffer<float> work, workSideChain;
    juce::dsp::AudioBlock<float> upsampled;
    if (osIndex >= 1)
    {
        upsampled = oversamplers[size_t(osIndex - 1)].processUp(mainBlock);
        work.setDataToReferTo(workStorage.getArrayOfWritePointers(), numChannels, int(upsampled.getNumSamples()));
        copyChannels(work, upsampled);
        if (sideChain != nullptr)
        {
            auto side = sideChainOversamplers[size_t(osIndex - 1)].processUp(juce::dsp::AudioBlock<const float>(*sideChain));
            float* channels[2] = { side.getChannelPointer(0), side.getChannelPointer(1) };
            workSideChain.setDataToReferTo(channels, 2, int(side.getNumSamples()));
        }
    }
    else
    {
        work.setDataToReferTo(workStorage.getArrayOfWritePointers(), numChannels, numSamples);
        copyChannels(work, mainBlock);
        if (sideChain != nullptr)
            workSideChain.setDataToReferTo(const_cast<float* const*>(sideChain->getArrayOfReadPointers()), 2, numSamples);
    }
    const auto* workSide = sideChain != nullptr ? &workSideChain : nullptr;

    for (int i = 0; i < numBands; ++i)
    {
        bands[size_t(i)].setGlidePhase(glideClock);
        spectral[size_t(i)].setGlidePhase(glideClock);
    }
    // Solo means nothing outside Zero Latency.
    if (anySolo && mode == ProcessingMode::zeroLatency)
        solo.process(work, workSide, settings, lookaheadSamples(settings), { bands, spectral, runningRouting });
    else
    {
        solo.stop();
        renderBands(work, workSide, settings, mode);
    }
    glideClock = (glideClock + work.getNumSamples()) % BandFilter::glideInterval;

    if (osIndex >= 1)
    {
        copyChannels(upsampled, work);
        oversamplers[size_t(osIndex - 1)].processDown(mainBlock);
    }
    else
        copyChannels(mainBlock, work);
}

void BandStage::renderBands(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                            const EngineSettings& settings, ProcessingMode mode)
{
    const int activeBands = settings.activeBands;
    const bool bandFiveFirst = activeBands >= 5 && settings.bands[4].enabled && settings.bands[4].pre;
    int order[numBands];
    int count = 0;
    if (bandFiveFirst)
        order[count++] = 4;
    for (int i = 0; i < activeBands; ++i)
        if (!(bandFiveFirst && i == 4))
            order[count++] = i;

    // Consecutive plain bands (static, stereo, no spectral cuts) run as one cascade; any other
    // band is rendered on its own, in its place in the order.
    BandFilter* cascade[numBands];
    int cascaded = 0;
    auto flush = [&]
    {
        BandCascade::process(cascade, cascaded, work.getWritePointer(0), work.getWritePointer(1), work.getNumSamples());
        cascaded = 0;
    };

    const bool bandsRun = mode != ProcessingMode::linearPhase;
    const bool dynamicsRun = mode == ProcessingMode::zeroLatency;
    for (int k = 0; k < count; ++k)
    {
        const int i = order[k];
        const auto& band = settings.bands[size_t(i)];
        const bool plain = bandsRun && band.enabled && (!dynamicsRun || (!band.dynamicOn && !band.spectral))
                           && runningRouting[size_t(i)] == Routing::stereo && work.getNumChannels() == 2;
        if (plain)
        {
            auto& dynamic = bands[size_t(i)];
            dynamic.setSideChain(nullptr);
            dynamic.beginStaticBlock();
            cascade[cascaded++] = &dynamic.filter();
            continue;
        }
        flush();
        renderBand(work, sideChain, settings, mode, i);
    }
    flush();
}

void BandStage::renderBand(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                           const EngineSettings& settings, ProcessingMode mode, int index)
{
    const auto& band = settings.bands[size_t(index)];
    auto& dynamic = bands[size_t(index)];
    if (!band.enabled)
        return;
    if (mode == ProcessingMode::linearPhase)
    {
        dynamic.setSideChain(nullptr);
        return;
    }

    const bool dynamicsRun = mode == ProcessingMode::zeroLatency;
    dynamic.setSideChain(dynamicsRun && sideChain != nullptr && band.sideChain ? sideChain : nullptr);
    const bool withCuts = dynamicsRun && band.spectral;
    const auto routing = runningRouting[size_t(index)];
    if (routing == Routing::stereo)
    {
        render(dynamic, spectral[size_t(index)], withCuts, work);
        return;
    }

    const int numSamples = work.getNumSamples();
    juce::AudioBuffer<float> midSide(midSideStorage.getArrayOfWritePointers(), work.getNumChannels(), numSamples);
    juce::AudioBuffer<float> bandSignal(bandStorage.getArrayOfWritePointers(), work.getNumChannels(), numSamples);
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
        midSide.copyFrom(ch, 0, work, ch, 0, numSamples);
    MidSide::encode(midSide.getWritePointer(0), midSide.getWritePointer(1), numSamples);

    const int component = routing == Routing::mid ? 0 : 1;
    for (int ch = 0; ch < bandSignal.getNumChannels(); ++ch)
        bandSignal.copyFrom(ch, 0, midSide, component, 0, numSamples);
    render(dynamic, spectral[size_t(index)], withCuts, bandSignal);
    midSide.copyFrom(component, 0, bandSignal, bandSignal.getNumChannels() - 1, 0, numSamples);

    // The band's look-ahead delayed its component; the other one waits as long, so mid and side
    // stay aligned. The line is fed every block, so a look-ahead switched on finds it current.
    auto& line = companionDelays[size_t(index)];
    int& write = companionWritePositions[size_t(index)];
    const int length = int(line.size());
    const int delay = std::min(dynamic.lookaheadSamples(), length - 1);
    float* other = midSide.getWritePointer(1 - component);
    for (int i = 0; i < numSamples; ++i)
    {
        line[size_t(write)] = other[i];
        other[i] = line[size_t((write - delay + length) % length)];
        write = write + 1 == length ? 0 : write + 1;
    }

    MidSide::decode(midSide.getWritePointer(0), midSide.getWritePointer(1), numSamples);
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
        work.copyFrom(ch, 0, midSide, ch, 0, numSamples);
}
