#include "dsp/LinearPhaseEngine.h"

namespace
{
// Seconds of filter per resolution above "Low" (which is the 512-tap filter at any rate).
constexpr double filterSeconds[LinearPhaseEngine::numResolutions] = { 0.0, 0.17, 0.5, 2.0 };
} // namespace

LinearPhaseEngine::LinearPhaseEngine() : juce::Thread("Orvane Tessel linear-phase design")
{
    for (auto& list : pending)
        list.reserve(maxBands);
    for (int i = 0; i < responsePoints; ++i)
        responseFrequencies[size_t(i)] = responseFrequency(i);
}

float LinearPhaseEngine::responseFrequency(int point)
{
    return float(10.0 * std::pow(3000.0, double(point) / (responsePoints - 1)));
}

void LinearPhaseEngine::publishHeardResponse(const Lists& lists, int resolution)
{
    // One curve of every band, wherever it is routed (as the display draws the bands), through the
    // filter the resolution plays.
    displayLists[0].clear();
    for (size_t i = 0; i < lists[0].size(); ++i)
    {
        auto band = lists[0][i];
        band.enabled = band.enabled || (i < lists[1].size() && lists[1][i].enabled);
        displayLists[0].push_back(band);
    }
    if (resolution == low)
    {
        displayShortFilter.setParameters(displayLists[0]);
        backgroundDesigner.realisedResponse(displayShortFilter.taps, responseFrequencies.data(), responseGains.data(),
                                            responsePoints);
    }
    else
        backgroundDesigner.realisedResponse(displayLists[0], lengthFor(resolution, rate), responseFrequencies.data(),
                                            responseGains.data(), responsePoints);
    for (size_t i = 0; i < responseGains.size(); ++i)
        heardResponse.write(i, responseGains[i]);
    heardResponse.publish();
}

LinearPhaseEngine::~LinearPhaseEngine()
{
    stopThread(4000);
}

int LinearPhaseEngine::partitionSizeFor(double sampleRate)
{
    // About 43 ms at any rate, a power of two; at most 8192 so a transform never needs more
    // scratch space than JUCE takes from the stack.
    const int octaves = juce::roundToInt(std::log2(sampleRate / 48000.0));
    return juce::jlimit(512, 8192, octaves >= 0 ? 2048 << octaves : 2048 >> -octaves);
}

int LinearPhaseEngine::lengthFor(int resolution, double sampleRate)
{
    if (resolution <= low)
        return FirEngine::numTaps;
    const int partition = partitionSizeFor(sampleRate);
    const int partitions = std::max(4, juce::roundToInt(filterSeconds[std::min(resolution, int(maximum))] * sampleRate / partition));
    return partitions * partition;
}

void LinearPhaseEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    stopThread(4000);
    const double sampleRate = spec.sampleRate;
    const int maximumBlockSize = std::max(1, int(spec.maximumBlockSize));
    const Lists& lists = pending;
    const int resolution = requestedResolution;
    rate = sampleRate;
    fadeLength = std::max(1, juce::roundToInt(0.02 * sampleRate));
    const int partition = partitionSizeFor(sampleRate);
    const int longest = lengthFor(maximum, sampleRate);
    convolver.prepare(partition, longest / partition - 1);
    for (auto& slot : slots)
        convolver.prepareFilter(slot);
    backgroundDesigner.prepare(sampleRate, partition, longest);
    displayShortFilter.prepare({ sampleRate, juce::uint32(maximumBlockSize), 1 });
    for (auto& list : displayLists)
        list.reserve(maxBands);
    offlineDesigner.prepare(sampleRate, partition, longest);
    for (int c = 0; c < 2; ++c)
    {
        shortFilters[size_t(c)].prepare({ sampleRate, juce::uint32(maximumBlockSize), 1 });
        shortFilters[size_t(c)].setParameters(lists[size_t(c)]);
        input[c].assign(size_t(maximumBlockSize), 0.0f);
        shortOutput[c].assign(size_t(maximumBlockSize), 0.0f);
    }

    frontSlot = 0;
    middle.store(1);
    writerSlot = 2;
    spareSlot = 3;
    longPlaying = resolution != low;
    if (longPlaying)
        backgroundDesigner.design(lists, lengthFor(resolution, sampleRate), resolution, slots[0]);
    published = designedOffline = designedInBackground = encode(lists, resolution);
    for (size_t k = 0; k < published.size(); ++k)
        request.write(k, published[k]);
    request.publish();
    fadeRemaining = 0;
    updateLatency();
    publishHeardResponse(lists, resolution);
    prepared = true;
    startThread(juce::Thread::Priority::low);
}

void LinearPhaseEngine::reset() noexcept
{
    convolver.reset();
    for (auto& filter : shortFilters)
        filter.reset();
}

LinearPhaseEngine::Request LinearPhaseEngine::encode(const Lists& lists, int resolution) noexcept
{
    Request r {};
    r[0] = float(resolution);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < std::min(lists[c].size(), size_t(maxBands)); ++i)
        {
            const auto& band = lists[c][i];
            float* entry = r.data() + 1 + (c * maxBands + i) * 5;
            entry[0] = band.enabled ? 1.0f : 0.0f;
            entry[1] = band.frequency;
            entry[2] = band.gainDb;
            entry[3] = band.q;
            entry[4] = float(band.type);
        }
    return r;
}

int LinearPhaseEngine::decode(const Request& r, Lists& lists)
{
    for (size_t c = 0; c < 2; ++c)
    {
        lists[c].clear();
        for (size_t i = 0; i < size_t(maxBands); ++i)
        {
            const float* entry = r.data() + 1 + (c * maxBands + i) * 5;
            lists[c].push_back({ entry[0] > 0.5f, entry[1], entry[2], entry[3], int(entry[4]) });
        }
    }
    return int(r[0]);
}

void LinearPhaseEngine::setParameters(const Lists& lists, int resolution, bool offlineNow) noexcept
{
    offline.store(offlineNow);
    if (!prepared)
    {
        for (size_t c = 0; c < 2; ++c)
            pending[c].assign(lists[c].begin(), lists[c].end());
        requestedResolution = resolution;
        return;
    }
    for (size_t c = 0; c < 2; ++c)
        shortFilters[c].setParameters(lists[c]);
    requestedResolution = resolution;

    const auto latest = encode(lists, resolution);
    if (latest != published)
    {
        published = latest;
        for (size_t k = 0; k < published.size(); ++k)
            request.write(k, published[k]);
        request.publish();
        for (size_t c = 0; c < 2; ++c)
            pending[c].assign(lists[c].begin(), lists[c].end()); // within the reserved capacity
    }

    if (longPlaying && fadeRemaining == 0 && resolution == low)
    {
        fadingToLong = false;
        fadeRemaining = fadeLength;
        updateLatency();
    }
}

void LinearPhaseEngine::process(float* channel0, float* channel1, int numSamples) noexcept
{
    const int channels = channel1 != nullptr ? 2 : 1;
    float* io[2] = { channel0, channel1 };
    int done = 0;
    while (done < numSamples)
    {
        const int chunk = std::min(numSamples - done, convolver.samplesToBoundary());
        const bool shortHeard = !longPlaying || fadeRemaining > 0;
        for (int c = 0; c < channels; ++c)
        {
            auto& filter = shortFilters[size_t(c)];
            if (shortHeard)
            {
                std::copy_n(io[c] + done, chunk, shortOutput[c].data());
                filter.filterChannel(shortOutput[c].data(), chunk, 0);
            }
            else
                filter.feedChannel(io[c] + done, chunk, 0);
        }

        convolver.exchange(channel0 + done, channel1 != nullptr ? channel1 + done : nullptr, chunk);

        if (fadeRemaining > 0)
        {
            for (int i = 0; i < chunk; ++i)
            {
                const float toNew = fadeRemaining > 0 ? 1.0f - (float(fadeRemaining) - 0.5f) / float(fadeLength) : 1.0f;
                const float longGain = fadingToLong ? toNew : 1.0f - toNew;
                for (int c = 0; c < channels; ++c)
                    io[c][done + i] = longGain * io[c][done + i] + (1.0f - longGain) * shortOutput[c][size_t(i)];
                if (fadeRemaining > 0 && --fadeRemaining == 0)
                    longPlaying = fadingToLong;
            }
        }
        else if (!longPlaying)
            for (int c = 0; c < channels; ++c)
                std::copy_n(shortOutput[c].data(), chunk, io[c] + done);

        done += chunk;
        if (convolver.samplesToBoundary() == 0)
            atBoundary();
    }
}

void LinearPhaseEngine::takeFilter(bool fromThread) noexcept
{
    // The outgoing filter's output is made before the slot can go back to the design thread.
    const bool fade = longPlaying && slots[size_t(frontSlot)].partitions > 0;
    if (fade)
        convolver.renderAlternative(slots[size_t(frontSlot)]);
    if (fromThread)
        frontSlot = middle.exchange(frontSlot) & 3;
    else
        std::swap(frontSlot, spareSlot);
    convolver.render(slots[size_t(frontSlot)]);
    if (fade)
        convolver.crossfadeFromAlternative(fadeLength);
    updateLatency();
}

void LinearPhaseEngine::atBoundary() noexcept
{
    convolver.transformInput();
    const bool wantLong = requestedResolution != low;

    if (offline.load())
    {
        if (wantLong && published != designedOffline)
        {
            offlineDesigner.design(pending, lengthFor(requestedResolution, rate), requestedResolution, slots[size_t(spareSlot)]);
            designedOffline = published;
            takeFilter(false);
        }
        else if (wantLong || longPlaying)
            convolver.render(slots[size_t(frontSlot)]);
        else
            convolver.renderSilence();
    }
    else if ((middle.load() & freshFlag) != 0)
        takeFilter(true);
    else if (wantLong || longPlaying)
        convolver.render(slots[size_t(frontSlot)]);
    else
        convolver.renderSilence();

    const auto& front = slots[size_t(frontSlot)];
    if (!longPlaying && fadeRemaining == 0 && wantLong && front.partitions > 0 && front.resolution == requestedResolution)
    {
        fadingToLong = true;
        fadeRemaining = fadeLength;
        updateLatency();
    }
}

void LinearPhaseEngine::updateLatency() noexcept
{
    const bool longHeard = fadeRemaining > 0 ? fadingToLong : longPlaying;
    latency.store(longHeard ? slots[size_t(frontSlot)].latency : FirEngine::linearPhaseDelay);
}

void LinearPhaseEngine::run()
{
    Request latest {};
    Lists lists;
    while (!threadShouldExit())
    {
        wait(10);
        if (offline.load() || !request.read(latest.data()) || latest == designedInBackground)
            continue;
        designedInBackground = latest;
        const int resolution = decode(latest, lists);
        if (resolution != low)
        {
            backgroundDesigner.design(lists, lengthFor(resolution, rate), resolution, slots[size_t(writerSlot)]);
            writerSlot = middle.exchange(writerSlot | freshFlag) & 3;
        }
        publishHeardResponse(lists, resolution);
    }
}
