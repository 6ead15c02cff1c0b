/*
 * Filters one or two channels with linear phase, either through a short FIR per channel or through
 * a partitioned convolver whose filters are replaced while it runs. Band lists arrive in
 * setParameters, are flattened to an array of floats and are published only when they change. The
 * worker's designPending decodes them, designs into a slot it owns and swaps that slot into
 * middle; process runs the audio up to each block boundary, where atBoundary picks the new slot
 * up. prepare comes before all of this and makes the first design itself.
 */
#include "dsp/LinearPhaseEngine.h"

namespace
{
// Seconds of filter per resolution above "Low" (which is the 512-tap filter at any rate).
constexpr double filterSeconds[LinearPhaseEngine::numResolutions] = { 0.0, 0.17, 0.5, 2.0 };
// The heard response of the 512-tap filter is read off a grid this long.
constexpr int shortResponseGrid = 8192;
} // namespace

LinearPhaseEngine::LinearPhaseEngine()
{
    // With room for maxBands entries in every list, later refills of up to ten bands do not
    // allocate.
    for (auto* lists : { &pending, &workerLists, &displayLists })
        for (auto& list : *lists)
            list.reserve(maxBands);
    for (int i = 0; i < responsePoints; ++i)
        responseFrequencies[size_t(i)] = responseFrequency(i);
}

LinearPhaseEngine::~LinearPhaseEngine()
{
    if (worker != nullptr)
        worker->unsubscribe(*this);
}

float LinearPhaseEngine::responseFrequency(int point)
{
    // Neighbouring points are a factor of 3000^(1/511) apart, about 1.6 percent.
    return float(10.0 * std::pow(3000.0, double(point) / (responsePoints - 1)));
}

int LinearPhaseEngine::partitionSizeFor(double sampleRate)
{
    // About 43 ms at any rate, a power of two; at most 8192 so a transform never needs more
    // scratch space than JUCE takes from the stack.
    const int octaves = juce::roundToInt(std::log2(sampleRate / 48000.0));
    // The sign picks the shift direction, as a negative shift count is undefined. 44.1 kHz rounds
    // to 0 octaves and gives 2048, 96 kHz gives 4096, and 384 kHz would give 16384 but is held at
    // 8192.
    return juce::jlimit(512, 8192, octaves >= 0 ? 2048 << octaves : 2048 >> -octaves);
}

int LinearPhaseEngine::lengthFor(int resolution, double sampleRate)
{
    if (resolution <= low)
        return FirEngine::numTaps;
    const int partition = partitionSizeFor(sampleRate);
    // At 48 kHz, medium is 0.17 * 48000 / 2048 = 3.98, so 4 partitions or 8192 taps; maximum
    // rounds 46.9 to 47, or 96256 taps. The floor of 4 leaves room for non-zero taps, since the
    // designer keeps a partition's worth at each end at zero.
    const int partitions = std::max(4, juce::roundToInt(filterSeconds[std::min(resolution, int(maximum))] * sampleRate / partition));
    return partitions * partition;
}

void LinearPhaseEngine::prepare(const juce::dsp::ProcessSpec& spec, int resolution, const Lists& lists, bool offlineNow)
{
    // The worker must be detached before the slots, lists and lengths it designs with are rebuilt.
    if (worker != nullptr)
        worker->unsubscribe(*this);
    rate = spec.sampleRate;
    chosenResolution = juce::jlimit(0, numResolutions - 1, resolution);
    length = lengthFor(chosenResolution, rate);
    latency = isLong() ? length / 2 : FirEngine::linearPhaseDelay;
    fadeLength = std::max(1, juce::roundToInt(0.02 * rate));
    offline.store(offlineNow);
    for (size_t c = 0; c < 2; ++c)
        pending[c].assign(lists[c].begin(), lists[c].end());

    if (!isLong())
    {
        const juce::dsp::ProcessSpec mono { rate, spec.maximumBlockSize, 1 };
        for (size_t c = 0; c < 2; ++c)
        {
            // Each channel has its own band list and so its own one-channel engine, which is why
            // process passes channel index 0 to both.
            shortFilters[c].prepare(mono);
            shortFilters[c].setParameters(lists[c]);
        }
        displayShortFilter.prepare(mono);
        designer = SharedFirDesigner::forShape(rate, FirEngine::numTaps, shortResponseGrid);
    }
    else
    {
        // The convolver's blocks are half a partition: its filters start two of them in, where
        // the filter's first partition's worth of zero taps ends.
        const int blockSize = partitionSizeFor(rate) / 2;
        // Medium at 48 kHz has blocks of 1024, so 8192 / 1024 - 2 = 6 partitions are stored.
        convolver.prepare(blockSize, length / blockSize - 2);
        slots.resize(offlineNow ? 5 : 4);
        for (auto& slot : slots)
            convolver.prepareFilter(slot);
        designer = SharedFirDesigner::forShape(rate, blockSize, length);
        hasOfflineDesigner = offlineNow;
        if (hasOfflineDesigner)
            offlineDesigner.prepare(rate, blockSize, length);
        designer->use([&](LongFirDesigner& d) { d.design(lists, length, chosenResolution, slots[0]); });
        // Each of slots 0 to 3 has exactly one holder: front, middle, writer or held. Every later
        // handover is a swap that keeps it so. The 1 in middle carries no freshFlag, so nothing is
        // taken over until the worker delivers.
        frontSlot = 0;
        middle.store(1);
        writerSlot = 2;
        heldSlot = 3;
        spareSlot = 4;
    }

    // Marks these lists as already designed on both paths, so neither the worker nor an offline
    // boundary repeats the work.
    published = designedOffline = designedInBackground = encode(lists);
    for (size_t k = 0; k < published.size(); ++k)
        request.write(k, published[k]);
    request.publish();
    // Uses the worker's display lists on the calling thread, so it has to run before the
    // subscription below.
    publishHeardResponse(lists);

    worker = DesignWorker::get();
    worker->subscribe(*this);
}

void LinearPhaseEngine::reset() noexcept
{
    if (isLong())
        convolver.reset();
    else
        for (auto& filter : shortFilters)
            filter.reset();
}

LinearPhaseEngine::Request LinearPhaseEngine::encode(const Lists& lists) noexcept
{
    // Zeroed first, so unused entries read as disabled bands and two requests compare equal
    // whenever their bands do. Bands past the tenth are dropped. Band 2 of list 1 starts at (10 +
    // 2) * 6 = 72.
    Request r {};
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < std::min(lists[c].size(), size_t(maxBands)); ++i)
        {
            const auto& band = lists[c][i];
            float* entry = r.data() + (c * maxBands + i) * fieldsPerBand;
            entry[0] = band.enabled ? 1.0f : 0.0f;
            entry[1] = band.frequency;
            entry[2] = band.gainDb;
            entry[3] = band.q;
            entry[4] = float(band.type);
            entry[5] = float(band.shape);
        }
    return r;
}

void LinearPhaseEngine::decode(const Request& r, Lists& lists)
{
    for (size_t c = 0; c < 2; ++c)
    {
        // Yields ten entries per list whatever length was encoded; the extra ones are disabled.
        lists[c].clear();
        for (size_t i = 0; i < size_t(maxBands); ++i)
        {
            const float* entry = r.data() + (c * maxBands + i) * fieldsPerBand;
            lists[c].push_back({ entry[0] > 0.5f, entry[1], entry[2], entry[3], int(entry[4]), BandShape(int(entry[5])) });
        }
    }
}

void LinearPhaseEngine::setParameters(const Lists& lists, bool offlineNow) noexcept
{
    offline.store(offlineNow);
    if (!isLong())
        for (size_t c = 0; c < 2; ++c)
            shortFilters[c].setParameters(lists[c]);

    // Done for the short filters too, because the worker makes the displayed response from this
    // request.
    const auto latest = encode(lists);
    if (latest != published)
    {
        published = latest;
        for (size_t k = 0; k < published.size(); ++k)
            request.write(k, published[k]);
        request.publish();
        for (size_t c = 0; c < 2; ++c)
            pending[c].assign(lists[c].begin(), lists[c].end()); // within the reserved capacity
    }
}

void LinearPhaseEngine::process(float* channel0, float* channel1, int numSamples) noexcept
{
    if (!isLong())
    {
        shortFilters[0].filterChannel(channel0, numSamples, 0);
        if (channel1 != nullptr)
            shortFilters[1].filterChannel(channel1, numSamples, 0);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        // No chunk crosses a boundary: with blocks of 1024, a second call of 600 samples is split
        // into 424 and 176.
        const int chunk = std::min(numSamples - done, convolver.samplesToBoundary());
        convolver.exchange(channel0 + done, channel1 != nullptr ? channel1 + done : nullptr, chunk);
        done += chunk;
        if (convolver.samplesToBoundary() == 0)
            atBoundary();
    }
}

void LinearPhaseEngine::atBoundary() noexcept
{
    // The block worked on meanwhile plays; the filter for the next one is chosen. A new filter is
    // crossfaded in from the outgoing one, which the audio thread keeps (it is read until the next
    // boundary) and gives back to the worker one boundary later.
    convolver.finishBlock();
    const PartitionedConvolver::Filter* outgoing = nullptr;
    if (offline.load() && hasOfflineDesigner)
    {
        if (published != designedOffline)
        {
            // The spare was the outgoing filter of the last crossfade at the latest, and
            // finishBlock has ended that, so it can be overwritten. After the swap the old front
            // is the spare and stays untouched until the next boundary.
            offlineDesigner.design(pending, length, chosenResolution, slots[size_t(spareSlot)]);
            designedOffline = published;
            outgoing = &slots[size_t(frontSlot)];
            std::swap(frontSlot, spareSlot);
        }
    }
    else if ((middle.load() & freshFlag) != 0)
    {
        // Only this thread clears the flag, so after the check the worker can at most have put a
        // newer filter there. From the initial state the worker leaves 2 | 4 = 6; this takes slot
        // 2, hands back slot 3 and holds slot 0 for the fade.
        const int fresh = middle.exchange(heldSlot) & 3;
        outgoing = &slots[size_t(frontSlot)];
        heldSlot = frontSlot;
        frontSlot = fresh;
    }
    convolver.startBlock(slots[size_t(frontSlot)], outgoing, fadeLength);
}

void LinearPhaseEngine::designPending()
{
    Request latest {};
    // An offline engine designs at its boundaries instead. An unchanged request ends here as well.
    if ((offline.load() && hasOfflineDesigner) || !request.read(latest.data()) || latest == designedInBackground)
        return;
    designedInBackground = latest;
    decode(latest, workerLists);
    if (isLong())
    {
        designer->use([&](LongFirDesigner& d) { d.design(workerLists, length, chosenResolution, slots[size_t(writerSlot)]); });
        // If the audio thread has not taken the previous design, that slot comes back and is
        // overwritten next time, so the newest design wins.
        writerSlot = middle.exchange(writerSlot | freshFlag) & 3;
    }
    publishHeardResponse(workerLists);
}

void LinearPhaseEngine::publishHeardResponse(const Lists& lists)
{
    // One curve of every band, wherever it is routed (as the display draws the bands), through the
    // filter the resolution plays.
    displayLists[0].clear();
    for (size_t i = 0; i < lists[0].size(); ++i)
    {
        auto band = lists[0][i];
        // A band counts as on if either list enables it; its other settings come from list 0.
        band.enabled = band.enabled || (i < lists[1].size() && lists[1][i].enabled);
        displayLists[0].push_back(band);
    }
    if (!isLong())
    {
        displayShortFilter.setParameters(displayLists[0]);
        designer->use([&](LongFirDesigner& d)
                      { d.realisedResponse(displayShortFilter.taps, responseFrequencies.data(), responseGains.data(), responsePoints); });
    }
    else
        designer->use([&](LongFirDesigner& d)
                      { d.realisedResponse(displayLists[0], length, responseFrequencies.data(), responseGains.data(), responsePoints); });
    for (size_t i = 0; i < responseGains.size(); ++i)
        heardResponse.write(i, responseGains[i]);
    heardResponse.publish();
}
