/*
 * Replaces the band stage's output with the sum of the soloed bands, each worked out from the
 * stage's input rather than from the band before it. `process` first records the input and side
 * chain in a ring, then reads them back for each soloed band, late enough that its result lines up
 * with the stage's full delay. The band's routing, filter or cuts act on that copy, and the
 * results are added up. `restart` has to supply the storage first; the ring and its two counters
 * carry over from block to block.
 */
#include "engine/SoloAudition.h"
#include "dsp/MidSide.h"

namespace
{
// A view of preallocated storage with the work buffer's shape.
juce::AudioBuffer<float> shapedLike(juce::AudioBuffer<float>& storage, const juce::AudioBuffer<float>& shape)
{
    // The view refers to the storage's own samples and copies nothing, so the storage needs at
    // least as many channels and samples as the shape.
    return juce::AudioBuffer<float>(storage.getArrayOfWritePointers(), shape.getNumChannels(), shape.getNumSamples());
}

void copyAll(juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
{
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
        destination.copyFrom(ch, 0, source, ch, 0, destination.getNumSamples());
}
} // namespace

void SoloAudition::restart(double rate, PathResources::Solo* buffers) noexcept
{
    storage = buffers;
    for (auto& bandPass : bandPasses)
        bandPass.prepare({ rate, 0, 2 });
    historyWrite = historyFilled = 0; // what the history holds from before is not played: silence instead
}

void SoloAudition::process(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>* sideChain,
                           const EngineSettings& settings, const std::array<bool, numBands>& soloed, int stageDelay,
                           const Bands& bands) noexcept
{
    const int numSamples = work.getNumSamples();
    const int channels = work.getNumChannels();
    // Without storage the work buffer is left as it came, not silenced.
    if (storage == nullptr)
        return;
    auto& scratch = storage->scratch;
    auto& history = storage->history;
    auto midSide = shapedLike(scratch[0], work), sum = shapedLike(scratch[1], work), source = shapedLike(scratch[2], work),
         dry = shapedLike(scratch[3], work), delayedWork = shapedLike(scratch[4], work),
         delayedSide = shapedLike(scratch[5], work);
    bool anyContribution = false;

    const bool withSideChain = sideChain != nullptr;
    const int historyLength = history.getNumSamples();
    // Both values are taken before this block moves them on: delays are counted back from the
    // block's first sample.
    const int start = historyWrite, filledBefore = historyFilled;
    for (int ch = 0; ch < (withSideChain ? 4 : 2); ++ch)
    {
        const float* from = ch < 2 ? work.getReadPointer(ch) : sideChain->getReadPointer(ch - 2);
        float* ring = history.getWritePointer(ch);
        for (int i = 0, w = start; i < numSamples; ++i, w = w + 1 == historyLength ? 0 : w + 1)
            ring[w] = from[i];
    }
    historyWrite = (start + numSamples) % historyLength;
    historyFilled = std::min(filledBefore + numSamples, historyLength);
    // Reads two history channels `delay` samples late. With 100 samples recorded before this block
    // and a delay of 164, the first 64 samples are silence and the next is the oldest one
    // recorded. The delay may be at most the history's length less the block, as anything older
    // has just been overwritten; callers clamp it to that.
    auto readDelayed = [&](juce::AudioBuffer<float>& destination, int firstChannel, int delay)
    {
        // Samples from before the audition started are silence.
        const int silent = juce::jlimit(0, numSamples, delay - filledBefore);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* ring = history.getReadPointer(firstChannel + ch);
            float* to = destination.getWritePointer(ch);
            std::fill(to, to + silent, 0.0f);
            // The remainder is taken twice because `start - delay` can be negative: start 10,
            // delay 50 and length 1000 give -40, which becomes 960.
            int r = ((start - delay + silent) % historyLength + historyLength) % historyLength;
            for (int i = silent; i < numSamples; ++i, r = r + 1 == historyLength ? 0 : r + 1)
                to[i] = ring[r];
        }
    };

    for (int L = 0; L < numBands; ++L)
    {
        const auto& band = settings.bands[size_t(L)];
        if (!soloed[size_t(L)])
            continue;

        auto& dynamic = bands.dynamic[size_t(L)];
        // An auditioned band delays its sound by its own look-ahead only; it hears the stage's
        // input delayed by the difference (its detector too, so the two stay in step).
        const int ownDelay = band.spectral ? 0 : dynamic.lookaheadSamples();
        // If the stage delays by 300 samples and this band by 100, its input is read 200 late, so
        // every soloed band comes out 300 late and they add up in time.
        const int compensation = juce::jlimit(0, historyLength - numSamples, stageDelay - ownDelay);
        readDelayed(delayedWork, 0, compensation);
        if (withSideChain)
            readDelayed(delayedSide, 2, compensation);
        // Encoding works in place, so it gets a copy: stereo bands still need the delayed left and
        // right.
        copyAll(midSide, delayedWork);
        MidSide::encode(midSide.getWritePointer(0), midSide.getWritePointer(1), numSamples);

        const auto routing = bands.routing[size_t(L)];
        // The chosen component goes to both channels alike, so a side band is heard in the middle
        // rather than with opposite signs left and right.
        if (routing == Routing::mid || routing == Routing::side)
            for (int ch = 0; ch < channels; ++ch)
                source.copyFrom(ch, 0, midSide, routing == Routing::mid ? 0 : 1, 0, numSamples);
        else
            copyAll(source, delayedWork);
        // The untouched source is kept because the processing below overwrites it: spectral bands
        // are subtracted from it, and dynamic bands listen to it.
        copyAll(dry, source);

        if (band.spectral)
        {
            // A spectral band is auditioned as what its cuts take away.
            juce::dsp::AudioBlock<float> block(source);
            bands.spectral[size_t(L)].applyCuts(juce::dsp::ProcessContextReplacing<float>(block));
            for (int ch = 0; ch < channels; ++ch)
            {
                float* s = source.getWritePointer(ch);
                const float* d = dry.getReadPointer(ch);
                // A sample of 0.5 that the cuts lower to 0.2 is heard as 0.3; where nothing is cut
                // the result is silence.
                for (int i = 0; i < numSamples; ++i)
                    s[i] = d[i] - s[i];
            }
        }
        else
        {
            // With Delta, the band's own change on its full-band signal; else its region, band-passed.
            auto& bandPass = bandPasses[size_t(L)];
            bandPass.setShape(settings.bandShape);
            bandPass.setParameters(band.frequency, BandFilter::designQ(band.type, band.q));
            if (!settings.delta)
                bandPass.process(source.getWritePointer(0), source.getWritePointer(1), numSamples);

            // The detector hears the full-band source (or the external side chain), not the
            // band-passed one.
            dynamic.setSideChain(withSideChain && band.sideChain ? &delayedSide : &dry);
            juce::dsp::AudioBlock<float> block(source);
            dynamic.process(juce::dsp::ProcessContextReplacing<float>(block));
            // The detector's buffer is a view that ends with this call, so the band must not keep
            // a pointer to it.
            dynamic.setSideChain(nullptr);

            if (settings.delta)
            {
                // What went in, as late as the band's look-ahead delays what comes out.
                auto& heard = midSide;
                // The band's output is late by the compensation and its own look-ahead together,
                // 200 + 100 in the example above. Without the same delay here the subtraction
                // would leave the whole signal instead of the change. The mid/side scratch is free
                // for reuse, as `source` already has its copy.
                readDelayed(heard, 0, juce::jlimit(0, historyLength - numSamples, compensation + ownDelay));
                if (routing == Routing::mid || routing == Routing::side)
                {
                    MidSide::encode(heard.getWritePointer(0), heard.getWritePointer(1), numSamples);
                    const int component = routing == Routing::mid ? 0 : 1;
                    // The reference has to look like `source` did, with the routed component in
                    // both channels, or the unused component would remain in the difference.
                    heard.copyFrom(1 - component, 0, heard, component, 0, numSamples);
                }
                for (int ch = 0; ch < channels; ++ch)
                    source.addFrom(ch, 0, heard, ch, 0, numSamples, -1.0f);
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            // The scratch still holds an earlier block's sum, so the first band overwrites it and
            // later ones add to it. The sum is not scaled by the number of bands.
            if (anyContribution)
                sum.addFrom(ch, 0, source, ch, 0, numSamples);
            else
                sum.copyFrom(ch, 0, source, ch, 0, numSamples);
        }
        anyContribution = true;
    }

    // With no band marked in `soloed` the output is silence, not the unsoloed signal.
    if (anyContribution)
        copyAll(work, sum);
    else
        work.clear();
}
