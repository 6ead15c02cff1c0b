// Band routing (stereo, mid, side; own or external detector) and the solo audition of
// OrvaneTesselAudioProcessor.

#include "processor/OrvaneTesselAudioProcessor.h"
#include "dsp/BandCascade.h"
#include "dsp/SectionCascade.h"

namespace
{
// The values runningRouting is compared with; mid and side also match the channel order
// encodeMidSide writes, mid in channel 0 and side in channel 1.
enum MidSideMode
{
    stereo = 0,
    mid = 1,
    side = 2
};

// Works in place and halves the sum and the difference, so that decodeMidSide needs no scaling:
// left 1.0 and right 0.5 become mid 0.75 and side 0.25, which decode to 1.0 and 0.5 again. A
// buffer with fewer than two channels is left as it is.
void encodeMidSide(juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;
    float* l = buffer.getWritePointer(0);
    float* r = buffer.getWritePointer(1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Both samples are read before either is written, because the results overwrite them.
        const float left = l[i], right = r[i];
        l[i] = (left + right) * 0.5f;
        r[i] = (left - right) * 0.5f;
    }
}

void decodeMidSide(juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;
    float* m = buffer.getWritePointer(0);
    float* s = buffer.getWritePointer(1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float middle = m[i], sides = s[i];
        m[i] = middle + sides;
        s[i] = middle - sides;
    }
}

// A view of preallocated storage with the work buffer's shape.
void shapeLike(juce::AudioBuffer<float>& view, juce::AudioBuffer<float>& storage, const juce::AudioBuffer<float>& shape)
{
    // The view owns nothing: writing to it writes to the storage, which must have at least as many
    // channels and samples as the shape and must outlive the view.
    view.setDataToReferTo(storage.getArrayOfWritePointers(), shape.getNumChannels(), shape.getNumSamples());
}

// Puts one channel's signal on every channel of the destination, so a band that works on a stereo
// buffer can render mid or side alone.
void fillAllChannels(juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, int sourceChannel)
{
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
        destination.copyFrom(ch, 0, source, sourceChannel, 0, destination.getNumSamples());
}

void copyAll(juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
{
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
        destination.copyFrom(ch, 0, source, ch, 0, destination.getNumSamples());
}

// Renders a band in place. The spectral cuts come first, so the band's own filter works on the
// signal they leave.
void render(DynamicBand& band, SpectralProcessor& spectral, bool withSpectralCuts, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block(buffer);
    const juce::dsp::ProcessContextReplacing<float> context(block);
    if (withSpectralCuts)
        spectral.applyCuts(context);
    band.process(context);
}

} // namespace

// Runs the active bands in series on the work buffer, each hearing what the earlier ones left.
// Plain bands are queued and run together, the others go through processBand, and the queue is
// emptied before each of those so that the order holds.
void OrvaneTesselAudioProcessor::processBands(const BandProcessContext& context, int activeBandCount)
{
    using Cache = ParameterCache;
    // Band index 4 moves to the front only if it is active, enabled and set to go first. With six
    // active bands the order is then 4, 0, 1, 2, 3, 5; otherwise it is simply ascending.
    const bool bandFiveFirst = activeBandCount >= 5 && Cache::on(parameters.bands[4].enabled)
                               && Cache::on(parameters.bands[4].pre);
    int order[numBands];
    int count = 0;
    if (bandFiveFirst)
        order[count++] = 4;
    for (int i = 0; i < activeBandCount; ++i)
        if (!(bandFiveFirst && i == 4))
            order[count++] = i;

    // Consecutive plain bands (static, stereo, no spectral cuts) run as one cascade; any other
    // band is rendered on its own, in its place in the order.
    BandFilter* cascade[numBands];
    int cascaded = 0;
    auto& work = context.workBuffer;
    // Runs the queued filters in place and empties the queue. If bands 0, 1 and 3 are plain and
    // band 2 is dynamic, the passes are 0 with 1, then 2, then 3.
    auto flush = [&]
    {
        BandCascade::process(cascade, cascaded, work.getWritePointer(0), work.getWritePointer(1), work.getNumSamples());
        cascaded = 0;
    };

    for (int k = 0; k < count; ++k)
    {
        const int i = order[k];
        const auto& band = parameters.bands[size_t(i)];
        // When the dynamics do not run, the dynamic and spectral switches are ignored, so such a
        // band can still join the cascade. The routing tested is the running one: a band on its
        // way from mid to stereo stays out until the switch has happened.
        const bool plain = context.bandsRun && Cache::on(band.enabled)
                           && (!context.dynamicsRun || (!Cache::on(band.dynamicOn) && !Cache::on(band.spectral)))
                           && runningRouting[size_t(i)] == stereo
                           && work.getNumChannels() == 2;
        if (plain)
        {
            auto& dynamic = dynamicBands[size_t(i)];
            // The band's process call is bypassed here, so its detector pointer is cleared and its
            // static block begun before the filter is queued.
            dynamic.sideChain = nullptr;
            dynamic.beginStaticBlock();
            cascade[cascaded++] = &dynamic.mainFilter;
            continue;
        }
        // Disabled bands also come this way, and processBand returns from them without touching
        // the signal.
        flush();
        processBand(context, i);
    }
    flush();
}

// Renders one band on its own. A stereo band works directly on the work buffer; a mid or side band
// works on a copy of its component, which is then put back beside the delayed other component and
// decoded into the work buffer.
void OrvaneTesselAudioProcessor::processBand(const BandProcessContext& context, int bandIndex)
{
    using Cache = ParameterCache;
    const auto& band = parameters.bands[size_t(bandIndex)];
    auto& dynamic = dynamicBands[size_t(bandIndex)];
    auto& spectral = spectralProcessors[size_t(bandIndex)];

    if (!Cache::on(band.enabled))
        return;
    if (!context.bandsRun)
    {
        // The pointer may still refer to an earlier block's side chain, so it is dropped even
        // though the band does not run.
        dynamic.sideChain = nullptr;
        return;
    }

    dynamic.sideChain = context.dynamicsRun && context.sideChainBuffer != nullptr && Cache::on(band.sideChain)
                            ? context.sideChainBuffer
                            : nullptr;
    const bool withCuts = context.dynamicsRun && Cache::on(band.spectral);
    const int msMode = runningRouting[size_t(bandIndex)];
    auto& work = context.workBuffer;

    // Any routing value other than mid or side is rendered as stereo.
    if (msMode != mid && msMode != side)
    {
        render(dynamic, spectral, withCuts, work);
        return;
    }

    juce::AudioBuffer<float> midSide, bandSignal;
    shapeLike(midSide, midSideStorage, work);
    shapeLike(bandSignal, bandStorage, work);
    copyAll(midSide, work);
    encodeMidSide(midSide);

    const int component = msMode == mid ? 0 : 1;
    fillAllChannels(bandSignal, midSide, component);
    render(dynamic, spectral, withCuts, bandSignal);
    // Every channel of bandSignal went in with the same component, so just one, the last, is taken
    // back.
    midSide.copyFrom(component, 0, bandSignal, bandSignal.getNumChannels() - 1, 0, work.getNumSamples());

    // The band's look-ahead delayed its component; the other one waits as long, so mid and side
    // stay aligned. The line is fed every block, so a look-ahead switched on finds it current.
    if (midSide.getNumChannels() > 1)
    {
        auto& line = companionDelays[size_t(bandIndex)];
        int& write = companionWritePositions[size_t(bandIndex)];
        const int length = int(line.size());
        // The longest delay the ring can give is one less than its length: a full length would
        // land on the sample just written and give no delay at all.
        const int delay = std::min(dynamic.lookaheadSamples, length - 1);
        float* other = midSide.getWritePointer(1 - component);
        for (int i = 0; i < midSide.getNumSamples(); ++i)
        {
            // Writing before reading makes a delay of 0 return the current sample. With a length
            // of 8, a write position of 2 and a delay of 3, the read position is (2 - 3 + 8) % 8 =
            // 7; adding the length keeps the index from going negative.
            line[size_t(write)] = other[i];
            other[i] = line[size_t((write - delay + length) % length)];
            write = write + 1 == length ? 0 : write + 1;
        }
    }

    decodeMidSide(midSide);
    copyAll(work, midSide);
}

// Replaces the work buffer with the sum of the soloed, enabled bands. The input goes into a
// history ring first; each band then reads it back with its own delay, is rendered into source and
// added to sum. It borrows midSideStorage and bandStorage, which processBand also uses, so neither
// keeps its contents between the two.
void OrvaneTesselAudioProcessor::processSoloAudition(const BandProcessContext& context, int activeBandCount)
{
    using Cache = ParameterCache;
    auto& work = context.workBuffer;
    const int numSamples = work.getNumSamples();
    const int channels = work.getNumChannels();
    // The band-pass runs at the rate of the signal it filters, over its whole length.
    const double rate = context.workRate;

    juce::AudioBuffer<float> midSide, sum, source, dry, delayedWork, delayedSide;
    shapeLike(midSide, midSideStorage, work);
    shapeLike(sum, soloSumStorage, work);
    shapeLike(source, soloSourceStorage, work);
    shapeLike(dry, soloDryStorage, work);
    shapeLike(delayedWork, bandStorage, work);
    shapeLike(delayedSide, soloSideStorage, work);
    bool anyContribution = false;

    // The host compensates the latency of the whole band stage, the look-aheads of all the bands
    // in series; an auditioned band delays its sound by its own look-ahead only. Each band hears
    // the stage's input delayed by the difference (its detector too, so the two stay in step), so
    // the audition arrives at the reported latency.
    const int stageDelay = bandStageLookahead(activeBandCount);
    if (!soloWasRunning)
        soloHistoryFilled = 0; // what the history holds from before is not played: silence instead
    soloWasRunning = true;
    const bool withSideChain = context.sideChainBuffer != nullptr;
    const int historyLength = soloHistory.getNumSamples();
    // Both are the values from before this block, since readDelayed counts its delay from the
    // block's first sample.
    const int start = soloHistoryWrite, filledBefore = soloHistoryFilled;
    for (int ch = 0; ch < (withSideChain ? 4 : 2); ++ch)
    {
        const float* from = ch < 2 ? work.getReadPointer(ch) : context.sideChainBuffer->getReadPointer(ch - 2);
        float* ring = soloHistory.getWritePointer(ch);
        for (int i = 0, w = start; i < numSamples; ++i, w = w + 1 == historyLength ? 0 : w + 1)
            ring[w] = from[i];
    }
    soloHistoryWrite = (start + numSamples) % historyLength;
    soloHistoryFilled = std::min(filledBefore + numSamples, historyLength);
    // Reads the ring from a given delay before this block. With a delay of 100, 40 samples filled
    // before and a block of 64, the first 60 outputs are silence and the last 4 start at the
    // oldest sample written since the audition began.
    auto readDelayed = [&](juce::AudioBuffer<float>& destination, int firstChannel, int delay)
    {
        // Samples from before the audition started are silence.
        const int silent = juce::jlimit(0, numSamples, delay - filledBefore);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* ring = soloHistory.getReadPointer(firstChannel + ch);
            float* to = destination.getWritePointer(ch);
            std::fill(to, to + silent, 0.0f);
            // The remainder of a negative number is negative in C++, so the length is added and
            // the remainder taken again.
            int r = ((start - delay + silent) % historyLength + historyLength) % historyLength;
            for (int i = silent; i < numSamples; ++i, r = r + 1 == historyLength ? 0 : r + 1)
                to[i] = ring[r];
        }
    };

    for (int L = 0; L < activeBandCount; ++L)
    {
        const auto& band = parameters.bands[size_t(L)];
        if (!Cache::on(band.enabled) || !Cache::on(band.solo))
            continue;

        auto& dynamic = dynamicBands[size_t(L)];
        // A spectral band is not passed through its dynamic band here, so that band's look-ahead
        // adds no delay of its own.
        const int ownDelay = Cache::on(band.spectral) ? 0 : dynamic.lookaheadSamples;
        // With a stage delay of 300 samples and an own look-ahead of 100, the band hears its input
        // 200 samples late. The upper limit is there because this block is already in the ring:
        // anything older than the ring's length less the block has been overwritten.
        const int compensation = juce::jlimit(0, historyLength - numSamples, stageDelay - ownDelay);
        readDelayed(delayedWork, 0, compensation);
        if (withSideChain)
            readDelayed(delayedSide, 2, compensation);
        copyAll(midSide, delayedWork);
        encodeMidSide(midSide);

        const int msMode = runningRouting[size_t(L)];
        // A mid or side band is auditioned as that component on all channels; it is not decoded
        // back to left and right.
        if (msMode == mid || msMode == side)
            fillAllChannels(source, midSide, msMode == mid ? 0 : 1);
        else
            copyAll(source, delayedWork);
        // Source is processed in place, so the untouched copy is needed afterwards: to subtract
        // from in the spectral case, and as the detector signal in the other.
        copyAll(dry, source);

        if (Cache::on(band.spectral))
        {
            // A spectral band is auditioned as what its cuts take away.
            juce::dsp::AudioBlock<float> block(source);
            spectralProcessors[size_t(L)].applyCuts(juce::dsp::ProcessContextReplacing<float>(block));
            for (int ch = 0; ch < channels; ++ch)
            {
                float* s = source.getWritePointer(ch);
                const float* d = dry.getReadPointer(ch);
                for (int i = 0; i < numSamples; ++i)
                    s[i] = d[i] - s[i];
            }
        }
        else
        {
            const float f = band.freq->load();
            const float q = BandFilter::designQ(Cache::whole(band.type), band.q->load());
            auto& states = soloFilterStates[size_t(L)];
            // The filter memory is cleared when the frequency is more than 1 Hz from where it was
            // last cleared. Smaller steps keep the memory, but they add up, because the stored
            // frequency moves only on a clear.
            if (std::abs(f - lastSoloFrequency[size_t(L)]) > 1.0f)
            {
                states = {};
                lastSoloFrequency[size_t(L)] = f;
            }

            const double qs = q > 0.5f ? double(q) : 0.5;
            // Since (b - a)(b + a) = 1, the edges lie evenly around f on a logarithmic scale, and
            // they are f / Q apart. For 1000 Hz and a Q of 1, a is 0.5 and b about 1.118, which
            // gives edges near 618 and 1618 Hz.
            const double a = 1.0 / (2.0 * qs), b = std::sqrt(1.0 + a * a);
            // Staying below half the rate keeps the tangent finite and positive; at 48 kHz the
            // upper limit is 23520 Hz.
            auto edge = [rate](double hz) { return juce::jlimit(20.0, 0.49 * rate, hz); };
            const double low = edge((b - a) * f), high = edge((b + a) * f);
            const double pi = juce::MathConstants<double>::pi;

            // Second-order low-pass at the upper edge, then high-pass at the lower one (k = 1.414).
            const SvfCoefficients lowPass =
                SvfCoefficients::fromPrototype(std::tan(pi * high / rate), 1.414, 0.0, 0.0, 1.0);
            const SvfCoefficients highPass =
                SvfCoefficients::fromPrototype(std::tan(pi * low / rate), 1.414, 1.0, -1.414, -1.0);
            // Each section has two state values of its own, kept in soloFilterStates so that the
            // filters carry on from one block to the next.
            const SectionCascade::Section sections[2] = { { &lowPass, &states[0], &states[1] },
                                                          { &highPass, &states[2], &states[3] } };
            SectionCascade::process(sections, 2, source.getWritePointer(0),
                                    source.getWritePointer(1), numSamples);

            // The detector hears the full-band source (or the external side chain), not the
            // band-passed one.
            dynamic.sideChain = context.sideChainBuffer != nullptr && Cache::on(band.sideChain) ? &delayedSide
                                                                                                : &dry;
            juce::dsp::AudioBlock<float> block(source);
            dynamic.process(juce::dsp::ProcessContextReplacing<float>(block));
            // The pointer was aimed at dry or delayedSide, which are local views, so it must not
            // outlive this call.
            dynamic.sideChain = nullptr;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            // The first band overwrites whatever an earlier block left in the sum; the later ones
            // add to it.
            if (anyContribution)
                sum.addFrom(ch, 0, source, ch, 0, numSamples);
            else
                sum.copyFrom(ch, 0, source, ch, 0, numSamples);
        }
        anyContribution = true;
    }

    // With no enabled band soloed among the active ones, the result is silence, not the
    // unprocessed input.
    if (anyContribution)
        copyAll(work, sum);
    else
        work.clear();
}
