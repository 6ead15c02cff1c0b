#include "engine/BandStage.h"
#include "dsp/BandCascade.h"
#include "dsp/DynamicBandSeries.h"
#include "dsp/MidSide.h"

#include <limits>

namespace
{
void render(DynamicBand& band, SpectralProcessor& spectral, bool withSpectralCuts, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block(buffer);
    const juce::dsp::ProcessContextReplacing<float> context(block);
    if (withSpectralCuts && !band.isDynamic())
    {
        // A static band's section joins its cuts' cascade.
        band.beginStaticBlock();
        spectral.applyCuts(context, &band.filter());
        return;
    }
    if (withSpectralCuts)
        spectral.applyCuts(context);
    band.process(context);
}
} // namespace

void BandStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    hostRate = spec.sampleRate;
    maximumBlockSize = juce::jmax(1, int(spec.maximumBlockSize));
    const juce::dsp::ProcessSpec hostSpec { hostRate, juce::uint32(maximumBlockSize), juce::uint32(numChannels) };
    // The bands' own storage is a few values each; preparing once at the highest rate leaves room
    // for every factor, so a restart on the audio thread allocates nothing.
    for (auto& band : bands)
        band.prepare({ hostRate * maxOversamplingFactor, juce::uint32(maximumBlockSize * maxOversamplingFactor),
                       juce::uint32(numChannels) });
    for (auto& band : spectral)
    {
        band.prepareCutFilters(hostRate * maxOversamplingFactor, numChannels, BandShape::digital);
        band.prepare(hostSpec);
    }
    mainFrames.reset();
    sideChainFrames.reset();
    settled = false;
}

void BandStage::reset()
{
    settled = false;
    for (auto& band : bands)
        band.reset();
    for (auto& band : spectral)
        band.reset();
    mainFrames.reset();
    sideChainFrames.reset();
}

bool BandStage::listensToSideChain(const EngineSettings& settings, int index, bool sideChainPresent) const noexcept
{
    return sideChainPresent && settings.bands[size_t(index)].sideChain;
}

int BandStage::samplesUntilFrame(const EngineSettings& settings, const SignalPath& path) const noexcept
{
    if (path.mode != ProcessingMode::zeroLatency)
        return std::numeric_limits<int>::max();
    for (int i = 0; i < settings.activeBands; ++i)
        if (settings.bands[size_t(i)].spectral)
            return mainFrames.samplesUntilFrame();
    return std::numeric_limits<int>::max();
}

BandParameters BandStage::parametersFor(const EngineSettings& settings, const SignalPath& path, int index) const noexcept
{
    const auto& band = settings.bands[size_t(index)];
    const int type = runningType[size_t(index)];
    // Outside Zero Latency the bands play their static curves only.
    const bool zeroLatency = path.mode == ProcessingMode::zeroLatency;
    BandParameters p;
    p.frequency = band.frequency;
    p.gainDb = band.gainDb;
    p.q = BandFilter::designQ(type, band.q);
    p.type = type;
    p.shape = settings.bandShape;
    p.dynamicOn = zeroLatency && band.dynamicOn;
    p.thresholdDb = band.thresholdDb;
    p.ratio = band.ratio;
    p.attackMs = band.attackMs;
    p.releaseMs = band.releaseMs;
    p.rangeDb = band.rangeDb;
    p.lookaheadMs = path.lookaheadMs[size_t(index)];
    return p;
}

void BandStage::restart(const EngineSettings& settings, const SignalPath& path, PathResources& pathResources)
{
    resources = &pathResources;
    factor = resources->factor();
    glideClock = 0;
    settled = false;
    const double rate = hostRate * factor;
    presenceStep = float(1.0 / (crossfadeSeconds * rate));
    const juce::dsp::ProcessSpec spec { rate, juce::uint32(maximumBlockSize * factor), juce::uint32(numChannels) };
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = settings.bands[size_t(i)];
        running[size_t(i)] = i < settings.activeBands && band.enabled;
        leaving[size_t(i)] = false;
        presence[size_t(i)] = running[size_t(i)] ? 1.0f : 0.0f;
        runningType[size_t(i)] = band.type;
        runningRouting[size_t(i)] = path.lookaheadMs[size_t(i)] > 0.0f ? path.lookaheadRouting[size_t(i)] : band.routing;
        cutting[size_t(i)] = false;
        auto& dynamic = bands[size_t(i)];
        dynamic.setLookaheadGranularity(factor);
        dynamic.prepare(spec);
        dynamic.setDelayLines(resources->delayLines(i), numChannels, resources->delayLength());
        dynamic.restart(parametersFor(settings, path, i));
        spectral[size_t(i)].prepareCutFilters(rate, numChannels, settings.bandShape);
        if (auto* companion = resources->companionLine(i))
            std::fill(companion, companion + resources->delayLength(), 0.0f);
    }
    for (auto* oversampler : { resources->oversampler(), resources->sideChainOversampler(), resources->heardInputOversampler() })
        if (oversampler != nullptr)
            oversampler->reset();
    companionWritePositions = {};
    solo.restart(rate, resources->solo());
}

BandStage::AppliedInputs BandStage::inputsOf(const EngineSettings& settings, const SignalPath& path) noexcept
{
    return { settings.bands, settings.activeBands, settings.bandShape, path.mode, path.lookaheadMs, path.lookaheadRouting };
}

void BandStage::applySettings(const EngineSettings& settings, const SignalPath& path)
{
    if (settled && applied.bands == settings.bands && applied.activeBands == settings.activeBands
        && applied.shape == settings.bandShape && applied.mode == path.mode && applied.lookaheadMs == path.lookaheadMs
        && applied.lookaheadRouting == path.lookaheadRouting)
        return;
    applied = inputsOf(settings, path);
    settled = true;

    const bool zeroLatency = path.mode == ProcessingMode::zeroLatency;
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = settings.bands[size_t(i)];
        const bool wanted = i < settings.activeBands && band.enabled;
        auto& dynamic = bands[size_t(i)];
        // A look-ahead band's routing is the path's: its delay line holds what that routing fed it.
        const auto routing = path.lookaheadMs[size_t(i)] > 0.0f ? path.lookaheadRouting[size_t(i)] : band.routing;

        if (!running[size_t(i)])
        {
            if (!wanted)
                continue;
            // Back from silence: at its settings, its states cleared, fading in.
            running[size_t(i)] = true;
            runningType[size_t(i)] = band.type;
            runningRouting[size_t(i)] = routing;
            dynamic.restart(parametersFor(settings, path, i));
        }
        leaving[size_t(i)] = !wanted;
        if (!wanted && presence[size_t(i)] <= 0.0f)
        {
            running[size_t(i)] = false; // faded out
            continue;
        }
        if (!wanted)
            settled = false; // fading out

        // Flat, every type and routing sounds the same: a new one takes over there. A look-ahead
        // band's routing is the path's, and waits for the path to change.
        const bool flat = std::abs(dynamic.currentGainDb()) < 0.02f;
        if (flat && wanted)
        {
            runningType[size_t(i)] = band.type;
            if (path.lookaheadMs[size_t(i)] <= 0.0f)
                runningRouting[size_t(i)] = routing;
        }
        auto p = parametersFor(settings, path, i);
        if (wanted && (band.type != runningType[size_t(i)] || routing != runningRouting[size_t(i)]))
        {
            p.gainDb = 0.0f;
            p.dynamicOn = false;
            settled = false; // gliding flat for the new type or routing
        }
        dynamic.setParameters(p);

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
        search.shape = settings.bandShape;
        search.thresholdDb = band.thresholdDb;
        search.density = band.spectralDensity;
        search.blend = band.spectralBlend;
        search.lowerNeighbourHz = lower;
        search.upperNeighbourHz = upper;
        search.attackMs = band.attackMs;
        search.releaseMs = band.releaseMs;
        search.ratio = band.ratio;
        search.rangeDb = band.rangeDb;
        search.enabled = zeroLatency && wanted && band.spectral;
        spectral[size_t(i)].setParameters(search);
        cutting[size_t(i)] = zeroLatency && (search.enabled || spectral[size_t(i)].isCutting());
        if (cutting[size_t(i)] && !search.enabled)
            settled = false; // its cuts gliding out
    }
}

int BandStage::lookaheadSamples() const noexcept
{
    // Bands run in series, so their look-aheads add up; each is a whole number of host samples.
    int lookahead = 0;
    for (const auto& band : bands)
        lookahead += band.lookaheadSamples();
    return lookahead;
}

int BandStage::latencySamples(const SignalPath& path) const noexcept
{
    return Oversampler::latencyOf(path.oversampling) + lookaheadSamples() / factor;
}

int BandStage::runInSamples(const EngineSettings& settings, const SignalPath& path) const noexcept
{
    // A band's transient decays as its poles' radius r per sample: to a fiftieth in ln 50 / -ln r.
    // A dynamic band is taken at the end of its range that rings longest.
    double longest = 0.0;
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = settings.bands[size_t(i)];
        if (i >= settings.activeBands || !band.enabled)
            continue;
        const auto p = parametersFor(settings, path, i);
        for (const float gainDb : { p.gainDb, p.dynamicOn ? p.gainDb + p.rangeDb : p.gainDb })
        {
            if (p.type != BandFilter::notch && std::abs(gainDb) < 0.05f)
                continue; // flat: its zeros cancel its poles, nothing rings
            const auto c = BandFilter::design(p.type, p.frequency, gainDb, p.q, hostRate);
            const double discriminant = c.a1 * c.a1 - 4.0 * c.a2;
            const double radius = discriminant < 0.0 ? std::sqrt(c.a2) : 0.5 * (std::abs(c.a1) + std::sqrt(discriminant));
            if (radius > 0.0 && radius < 1.0)
                longest = std::max(longest, std::log(50.0) / -std::log(radius));
        }
    }
    return int(std::ceil(std::min(longest, 0.05 * hostRate)));
}

int BandStage::latencyFor(const SignalPath& path, double hostRate)
{
    const int osFactor = 1 << path.oversampling;
    int lookahead = 0;
    for (float ms : path.lookaheadMs)
        lookahead += DynamicBand::lookaheadSamplesFor(ms, hostRate * osFactor, osFactor);
    return Oversampler::latencyOf(path.oversampling) + lookahead / osFactor;
}

void BandStage::process(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sideChain,
                        const EngineSettings& settings, const SignalPath& path, const SectionCascade::Tail& tail)
{
    const int numSamples = main.getNumSamples();
    const auto mode = path.mode;
    applySettings(settings, path);

    // One spectrum every 2048 input samples serves every spectral band listening to that input. A
    // history nobody needs is only counted (it starts again from silence when a band needs it, so
    // a band switched to spectral never searches old audio).
    bool mainWanted = false, sideChainWanted = false;
    for (int i = 0; i < settings.activeBands; ++i)
        if (mode == ProcessingMode::zeroLatency && settings.bands[size_t(i)].spectral)
            (listensToSideChain(settings, i, sideChain != nullptr) ? sideChainWanted : mainWanted) = true;
    bool mainFrame = false, sideChainFrame = false;
    if (mainWanted)
        mainFrames.push(main, true, [&mainFrame](const float*) { mainFrame = true; });
    else
        mainFrames.skip(numSamples);
    if (sideChainWanted)
        sideChainFrames.push(*sideChain, true, [&sideChainFrame](const float*) { sideChainFrame = true; });
    else
        sideChainFrames.skip(numSamples);

    // The bands work in place, on the output channels or on the oversampler's at its rate.
    auto* oversampler = resources->oversampler();
    auto* sideChainOversampler = sideChain != nullptr ? resources->sideChainOversampler() : nullptr;
    juce::dsp::AudioBlock<float> mainBlock(main);
    juce::AudioBuffer<float> work, workSideChain;
    juce::dsp::AudioBlock<float> upsampled;
    if (oversampler != nullptr)
    {
        upsampled = oversampler->processUp(mainBlock);
        float* upsampledChannels[numChannels] = { upsampled.getChannelPointer(0), upsampled.getChannelPointer(1) };
        work.setDataToReferTo(upsampledChannels, numChannels, int(upsampled.getNumSamples()));
        if (sideChainOversampler != nullptr)
        {
            auto side = sideChainOversampler->processUp(juce::dsp::AudioBlock<const float>(*sideChain));
            float* channels[2] = { side.getChannelPointer(0), side.getChannelPointer(1) };
            workSideChain.setDataToReferTo(channels, 2, int(side.getNumSamples()));
        }
    }
    else
    {
        work.setDataToReferTo(main.getArrayOfWritePointers(), numChannels, numSamples); // in place
        if (sideChain != nullptr)
            workSideChain.setDataToReferTo(const_cast<float* const*>(sideChain->getArrayOfReadPointers()), 2, numSamples);
    }
    const auto* workSide = sideChain != nullptr && (oversampler == nullptr || sideChainOversampler != nullptr) ? &workSideChain : nullptr;

    for (int i = 0; i < numBands; ++i)
    {
        bands[size_t(i)].setGlidePhase(glideClock);
        spectral[size_t(i)].setGlidePhase(glideClock);
    }
    // The tail joins the bands' last cascade when both run at the host rate.
    const bool tailJoins = oversampler == nullptr && !path.solo;
    if (path.solo)
        solo.process(work, workSide, settings, path.soloed, lookaheadSamples(), { bands, spectral, runningRouting });
    else
        renderBands(work, workSide, settings, mode, tailJoins ? tail : SectionCascade::Tail {});
    glideClock = (glideClock + work.getNumSamples()) % BandFilter::glideInterval;

    if (oversampler != nullptr)
        oversampler->processDown(mainBlock);
    if (!tailJoins)
        SectionCascade::process(tail.sections, tail.count, main.getWritePointer(0), main.getWritePointer(1), numSamples);

    // A frame completes on the block's last sample (the owner splits blocks there): its cuts act
    // from the next one.
    for (int i = 0; i < numBands; ++i)
    {
        const bool side = listensToSideChain(settings, i, sideChain != nullptr);
        if (side ? sideChainFrame : mainFrame)
            spectral[size_t(i)].analyseFrame((side ? sideChainFrames : mainFrames).latestMagnitudes());
    }
}

void BandStage::renderBands(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                            const EngineSettings& settings, ProcessingMode mode, const SectionCascade::Tail& tail)
{
    // Band 5 can go first ("Pre"); the others follow in their order.
    const bool bandFiveFirst = running[4] && settings.bands[4].pre;
    int order[numBands];
    int count = 0;
    if (bandFiveFirst)
        order[count++] = 4;
    for (int i = 0; i < numBands; ++i)
        if (running[size_t(i)] && !(bandFiveFirst && i == 4))
            order[count++] = i;

    // Consecutive plain bands (static, no spectral cuts, not fading) run as one cascade: stereo
    // bands on left and right, mid and side bands on the mid/side pair, encoded once for the run.
    // Any other band is rendered on its own, in its place in the order. The last cascade takes the
    // tail, on left and right.
    BandFilter* cascade[numBands];
    BandCascade::Channels channels[numBands];
    int cascaded = 0;
    bool cascadeOnMidSide = false;
    float* const left = work.getWritePointer(0);
    float* const right = work.getNumChannels() > 1 ? work.getWritePointer(1) : left;
    const int numSamples = work.getNumSamples();
    auto flush = [&](const SectionCascade::Tail& after)
    {
        if (cascadeOnMidSide)
        {
            MidSide::encode(left, right, numSamples);
            BandCascade::process(cascade, cascaded, left, right, numSamples, {}, channels);
            MidSide::decode(left, right, numSamples);
            SectionCascade::process(after.sections, after.count, left, right, numSamples);
        }
        else
            BandCascade::process(cascade, cascaded, left, right, numSamples, after);
        cascaded = 0;
        cascadeOnMidSide = false;
    };
    // Consecutive stereo dynamic bands run side by side, sample by sample.
    DynamicBand* series[numBands];
    int inSeries = 0;
    auto flushSeries = [&]
    {
        DynamicBandSeries::process(series, inSeries, left, right, numSamples);
        inSeries = 0;
    };

    const bool bandsRun = mode != ProcessingMode::linearPhase;
    for (int k = 0; k < count; ++k)
    {
        const int i = order[k];
        auto& dynamic = bands[size_t(i)];
        const bool fading = leaving[size_t(i)] || presence[size_t(i)] < 1.0f;
        const bool plain = bandsRun && !dynamic.isDynamic() && !cutting[size_t(i)] && !fading && work.getNumChannels() == 2;
        if (plain)
        {
            flushSeries();
            const auto routing = runningRouting[size_t(i)];
            const bool onMidSide = routing != Routing::stereo;
            if (cascaded > 0 && onMidSide != cascadeOnMidSide)
                flush({});
            cascadeOnMidSide = onMidSide;
            channels[cascaded] = routing == Routing::mid    ? BandCascade::Channels::first
                                 : routing == Routing::side ? BandCascade::Channels::second
                                                            : BandCascade::Channels::both;
            dynamic.setSideChain(nullptr);
            dynamic.beginStaticBlock();
            cascade[cascaded++] = &dynamic.filter();
            continue;
        }
        flush({});
        if (mode == ProcessingMode::zeroLatency && dynamic.isDynamic() && dynamic.lookaheadSamples() == 0 && !cutting[size_t(i)] && !fading
            && runningRouting[size_t(i)] == Routing::stereo && work.getNumChannels() == 2)
        {
            dynamic.setSideChain(sideChain != nullptr && settings.bands[size_t(i)].sideChain ? sideChain : nullptr);
            series[inSeries++] = &dynamic;
            continue;
        }
        flushSeries();
        if (!fading || !bandsRun)
        {
            renderBand(work, sideChain, settings, mode, i);
            continue;
        }

        // A band coming or going is heard in proportion to its presence, which moves a step a sample.
        juce::AudioBuffer<float> dry(resources->work(2), work.getNumChannels(), work.getNumSamples());
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            dry.copyFrom(ch, 0, work, ch, 0, work.getNumSamples());
        renderBand(work, sideChain, settings, mode, i);
        const float target = leaving[size_t(i)] ? 0.0f : 1.0f, start = presence[size_t(i)];
        float w = start;
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
        {
            float* y = work.getWritePointer(ch);
            const float* x = dry.getReadPointer(ch);
            w = start;
            for (int n = 0; n < work.getNumSamples(); ++n)
            {
                w = target > w ? std::min(target, w + presenceStep) : std::max(target, w - presenceStep);
                y[n] = x[n] + w * (y[n] - x[n]);
            }
        }
        presence[size_t(i)] = w;
    }
    flushSeries();
    flush(tail);
}

void BandStage::renderBand(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                           const EngineSettings& settings, ProcessingMode mode, int index)
{
    const auto& band = settings.bands[size_t(index)];
    auto& dynamic = bands[size_t(index)];
    if (mode == ProcessingMode::linearPhase)
    {
        dynamic.setSideChain(nullptr);
        return;
    }

    const bool dynamicsRun = mode == ProcessingMode::zeroLatency;
    dynamic.setSideChain(dynamicsRun && sideChain != nullptr && band.sideChain ? sideChain : nullptr);
    const bool withCuts = cutting[size_t(index)];
    const auto routing = runningRouting[size_t(index)];
    if (routing == Routing::stereo)
    {
        render(dynamic, spectral[size_t(index)], withCuts, work);
        return;
    }

    const int numSamples = work.getNumSamples();
    juce::AudioBuffer<float> midSide(resources->work(0), work.getNumChannels(), numSamples);
    // The band filters its component on its first channel, as in the cascade. A band keyed by the
    // side chain hears both of the key's channels, so it runs the component on both (they stay equal).
    const bool keyed = dynamicsRun && sideChain != nullptr && band.sideChain;
    juce::AudioBuffer<float> bandSignal(resources->work(1), keyed ? work.getNumChannels() : 1, numSamples);
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
        midSide.copyFrom(ch, 0, work, ch, 0, numSamples);
    MidSide::encode(midSide.getWritePointer(0), midSide.getWritePointer(1), numSamples);

    const int component = routing == Routing::mid ? 0 : 1;
    for (int ch = 0; ch < bandSignal.getNumChannels(); ++ch)
        bandSignal.copyFrom(ch, 0, midSide, component, 0, numSamples);
    render(dynamic, spectral[size_t(index)], withCuts, bandSignal);
    midSide.copyFrom(component, 0, bandSignal, 0, 0, numSamples);

    // The band's look-ahead delayed its component; the other one waits as long, so mid and side
    // stay aligned.
    if (float* line = resources->companionLine(index))
    {
        int& write = companionWritePositions[size_t(index)];
        const int length = resources->delayLength();
        const int delay = std::min(dynamic.lookaheadSamples(), length - 1);
        float* other = midSide.getWritePointer(1 - component);
        for (int i = 0; i < numSamples; ++i)
        {
            line[write] = other[i];
            other[i] = line[(write - delay + length) % length];
            write = write + 1 == length ? 0 : write + 1;
        }
    }

    MidSide::decode(midSide.getWritePointer(0), midSide.getWritePointer(1), numSamples);
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
        work.copyFrom(ch, 0, midSide, ch, 0, numSamples);
}
