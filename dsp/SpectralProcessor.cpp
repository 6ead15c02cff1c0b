/*
 * Picks local maxima out of each magnitude frame, matches them to the peaks already followed, and
 * turns every followed peak into a bell cut. A frame passes through analyseFrame: tracking,
 * ageing, easing of the Qs, then the cut curve, which is published for a reader elsewhere.
 * applyCuts runs per audio block instead and only reads what the last frame left behind. Slot i of
 * peaks, peakQ and cutFilters is used together, so the order of peaks matters.
 */
#include "dsp/SpectralProcessor.h"
#include "dsp/BandCascade.h"

#include <algorithm>
#include <cmath>

SpectralProcessor::SpectralProcessor()
    : cutCurveDb(size_t(curveBins), 0.0f),
      smoothedSpectrumDb(size_t(curveBins), -120.0f)
{
    // Tracking adds peaks only while there are fewer than `keep`, at most five, so push_back never
    // has to allocate during a frame.
    peaks.reserve(size_t(maxPeaks + 1));
    log2OfBinIndex(); // made here, not on the audio thread
    peakQ.fill(1.0f);
    publishedCurve.fill(0.0f);
}

const std::array<float, SpectralProcessor::curveBins>& SpectralProcessor::log2OfBinIndex()
{
    static const auto table = []
    {
        std::array<float, curveBins> log2s {};
        // Index 0 has no logarithm and stays 0; the curve loop starts above it.
        for (int j = 1; j < curveBins; ++j)
            log2s[size_t(j)] = std::log2(float(j));
        return log2s;
    }();
    return table;
}

void SpectralProcessor::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = int(spec.numChannels);

    if (ownFrames != nullptr)
        ownFrames->reset();
    std::fill(smoothedSpectrumDb.begin(), smoothedSpectrumDb.end(), -120.0f);
    std::fill(cutCurveDb.begin(), cutCurveDb.end(), 0.0f);
    peaks.clear();
    peakQ.fill(1.0f);

    // Uses the input rate until prepareCutFilters is called again with another; sampleRate itself
    // stays the input's, since bin width and frame timing follow from it.
    prepareCutFilters(sampleRate, numChannels, params.shape);
    computeTimeConstants();
    publishCutCurve();
}

void SpectralProcessor::prepareCutFilters(double processingRate, int channels, BandShape shape)
{
    params.shape = shape;
    for (auto& filter : cutFilters)
    {
        filter.setShape(shape);
        filter.setGlidesBetweenDesigns(true); // a cut's depth moves with every frame, its frequency seldom
        // A cut follows the signal and never rests for long; forty of them arriving in one block must
        // not make forty resting fits there, so cuts keep the matched sections.
        filter.setFitsAtRest(false);
        filter.prepare({ processingRate, 512, juce::uint32(channels) });
        filter.setTargets(BandFilter::bell, 1000.0f, 0.0f, 1.0f);
    }
}

void SpectralProcessor::setParameters(const SpectralParameters& p)
{
    // Compared before params is overwritten; the coefficients are computed after, because they
    // read params.
    const bool timesChanged = p.attackMs != params.attackMs || p.releaseMs != params.releaseMs;
    params = p;
    if (timesChanged)
        computeTimeConstants();
    if (!params.enabled)
        clearTracking(); // switched off: no peaks, no curve, from this block on
}

void SpectralProcessor::computeTimeConstants()
{
    // Frames are as long as the hop, so the frame rate equals the bin spacing: 48000 / 2048 = 23.4
    // for both. A 100 ms release is then 2.34 frames and its coefficient exp(-1 / 2.34) = 0.65.
    // The lower limit of 0.001 frames keeps a time of 0 from dividing by zero and makes it act at
    // once.
    const float frameRate = binHz();
    attackCoeff = std::exp(-1.0f / std::max(params.attackMs * 0.001f * frameRate, 0.001f));
    releaseCoeff = std::exp(-1.0f / std::max(params.releaseMs * 0.001f * frameRate, 0.001f));
    spectrumSmoothing = 1.0f - std::exp(-62.831856f / frameRate);
}

void SpectralProcessor::copyRecentInput(float* destination) const noexcept
{
    if (ownFrames != nullptr)
        ownFrames->copyRecentInput(destination);
    else
        std::fill_n(destination, SpectrumFrames::size, 0.0f);
}

// Leaves the cut filters alone: with no peaks left, applyCuts sends their gains back to 0 dB.
void SpectralProcessor::clearTracking()
{
    if (peaks.empty() && curvePublishedEmpty)
        return; // already clear: a band that is not spectral costs nothing here
    std::fill(cutCurveDb.begin(), cutCurveDb.end(), 0.0f);
    peaks.clear();
    if (!curvePublishedEmpty)
        publishCutCurve();
}

void SpectralProcessor::analyse(const juce::AudioBuffer<float>& buffer)
{
    // The history is fed whether or not the band is spectral, so that switching it on never
    // analyses audio from before.
    if (ownFrames == nullptr)
        ownFrames = std::make_unique<SpectrumFrames>();
    ownFrames->push(buffer, params.enabled, [this](const float* frame) { analyseFrame(frame); });
    if (!params.enabled)
        clearTracking();
}

void SpectralProcessor::analyseFrame(const float* frameMagnitudes)
{
    // Frames from a shared source can arrive while this band is off.
    if (!params.enabled)
    {
        clearTracking();
        return;
    }
    // Borrowed for this call; trackPeaks is its one reader.
    magnitudes = frameMagnitudes;

    trackPeaks();

    // trackPeaks has set matched peaks to age 0 and already aged the others by one, so a missed
    // frame adds two in all. At 48 kHz the limit is 23, and a peak is dropped at its twelfth
    // missed frame in a row.
    const int oldest = maxAge();
    for (auto& peak : peaks)
        ++peak.age;
    peaks.erase(std::remove_if(peaks.begin(), peaks.end(), [oldest](const TrackedPeak& p) { return p.age > oldest; }),
                peaks.end());

    // Attack and release shape the Q, not the depth. Density 0.5 aims at 8.5; a new peak starts at
    // 1 and, with a 10 ms attack at 48 kHz, reaches about 8.4 in its first frame.
    const float qTarget = params.density * 7.0f + 5.0f;
    for (size_t i = 0; i < std::min(peaks.size(), size_t(maxPeaks)); ++i)
    {
        const float c = qTarget > peakQ[i] ? attackCoeff : releaseCoeff;
        peakQ[i] = peakQ[i] + (qTarget - peakQ[i]) * (1.0f - c);
    }

    updateCutCurve();
    publishCutCurve();
}

void SpectralProcessor::trackPeaks()
{
    const auto& p = params;
    const float bin = binHz();

    // Search region: the band's half-width in octaves, kept 45 % of the way (in log frequency)
    // short of each neighbouring band.
    const float lowHz = p.lowerNeighbourHz > 0.0f ? p.frequency * std::pow(p.lowerNeighbourHz / p.frequency, 0.45f)
                                                  : 20.0f;
    // With bands at 1000 and 2000 Hz, the lower one searches up to 1366 Hz and the upper one down
    // to 1464 Hz, so their regions do not meet.
    const float highHz = p.upperNeighbourHz > 0.0f ? p.frequency * std::pow(p.upperNeighbourHz / p.frequency, 0.45f)
                                                   : 20000.0f;
    // 10 octaves at density 0, 0.53 at 0.5 and 0.1 at 1.
    const float halfWidth = 10.0f * std::pow(0.01f, std::pow(p.density, 0.65f));
    // Starting at bin 1 leaves out DC. The region may come out empty when neighbours or limits
    // squeeze it, which the loops below allow for.
    const int firstBin = std::max(1, int(std::max(p.frequency * std::exp2(-halfWidth), std::max(lowHz, 20.0f)) / bin));
    const int lastBin = std::min(curveBins - 1,
                                 int(std::min(p.frequency * std::exp2(halfWidth), std::min(highHz, 20000.0f)) / bin));

    auto levelDb = [](float linear) { return std::max(20.0f * std::log10(linear), -100.0f); };

    float instantaneousMean = -120.0f, smoothedMean = -120.0f;
    if (firstBin <= lastBin)
    {
        float sum = 0.0f, smoothedSum = 0.0f;
        for (int k = firstBin; k <= lastBin; ++k)
        {
            const float level = levelDb(magnitudes[size_t(k)] + 1e-10f);
            sum += level;
            // Only bins inside the region are smoothed; the rest keep their last value until the
            // region covers them again.
            auto& smoothed = smoothedSpectrumDb[size_t(k)];
            smoothed += (level - smoothed) * spectrumSmoothing;
            smoothedSum += smoothed;
        }
        const float count = float(lastBin - firstBin + 1);
        instantaneousMean = sum / count;
        smoothedMean = smoothedSum / count;
    }
    const float floorDb = instantaneousMean + (smoothedMean - instantaneousMean) * p.blend;
    // A peak must clear both limits. With a floor of -60 dB and a threshold of -6 dB the limits
    // are -57 and -36, so -36 counts, and a peak at -30 dB has a depth of 6 dB.
    const float required = std::max(floorDb + 3.0f, p.thresholdDb - 30.0f);

    // The `keep` largest local maxima above the floor, largest first (equal magnitudes in frequency
    // order, so the choice is repeatable), kept in order as they are found.
    const auto keep = std::min(size_t(std::lround(p.density * 3.0f + 2.0f)), size_t(maxPeaks));
    const auto comesFirst = [](const TrackedPeak& a, const TrackedPeak& b)
    { return a.magnitude > b.magnitude || (a.magnitude == b.magnitude && a.frequency < b.frequency); };
    std::array<TrackedPeak, maxPeaks> candidates;
    size_t kept = 0;
    for (int k = firstBin + 1; k < lastBin; ++k)
    {
        const float j = magnitudes[size_t(k)];
        // Strictly above both neighbours: a flat top of equal bins yields no peak, and the negated
        // test also rejects NaN.
        if (!(j > magnitudes[size_t(k - 1)] && j > magnitudes[size_t(k + 1)]))
            continue;
        const float h = levelDb(std::max(1e-10f, j));
        if (!(h > required))
            continue;
        const TrackedPeak found { float(k) * bin, j, h - required, 0, -1 };
        // When the list is full, a new find replaces the last entry only if it ranks higher. At
        // density 0.5, lround(3.5) keeps four.
        if (kept < keep)
            candidates[kept++] = found;
        else if (kept > 0 && comesFirst(found, candidates[kept - 1]))
            candidates[kept - 1] = found;
        else
            continue;
        // Moves the new entry up to its place; the entries before it are already in order.
        for (size_t i = kept - 1; i > 0 && comesFirst(candidates[i], candidates[i - 1]); --i)
            std::swap(candidates[i], candidates[i - 1]);
    }

    std::array<bool, maxPeaks + 1> trackedMatched {};
    std::array<bool, maxPeaks + 1> candidateMatched {};
    // In octaves: a third at density 0, a twelfth at density 1.
    const float tolerance = 1.0f / 3.0f - p.density * 0.25f;

    // The largest candidate chooses first and takes the nearest free peak, so no peak is matched
    // twice.
    for (size_t c = 0; c < kept; ++c)
    {
        int best = -1;
        float bestDistance = tolerance;
        for (size_t t = 0; t < peaks.size(); ++t)
        {
            if (trackedMatched[t])
                continue;
            const float distance = std::abs(std::log2(candidates[c].frequency / peaks[t].frequency));
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = int(t);
            }
        }
        if (best >= 0)
        {
            // The id and the slot stay, so the peak goes on with the same Q and filter.
            auto& peak = peaks[size_t(best)];
            peak.frequency = candidates[c].frequency;
            peak.magnitude = candidates[c].magnitude;
            peak.depthDb = candidates[c].depthDb;
            peak.age = 0;
            trackedMatched[size_t(best)] = true;
            candidateMatched[c] = true;
        }
    }

    // The unmatched age; those gone too long give up their slot and later slots move down.
    const int oldest = maxAge();
    size_t write = 0;
    for (size_t t = 0; t < peaks.size(); ++t)
    {
        // The age rises only for unmatched peaks, because the && stops before the increment for
        // the others.
        if (!trackedMatched[t] && ++peaks[t].age > oldest)
            continue;
        peaks[write++] = peaks[t];
    }
    peaks.resize(write);

    // New peaks fill free places only; a followed peak is never pushed out by a louder newcomer.
    for (size_t c = 0; c < kept && peaks.size() < keep; ++c)
    {
        if (candidateMatched[c])
            continue;
        auto peak = candidates[c];
        peak.id = nextPeakId++;
        peak.age = 0;
        const size_t slot = peaks.size();
        peaks.push_back(peak);
        if (slot < size_t(maxPeaks))
        {
            // The slot may still hold the Q and filter state of an earlier peak.
            peakQ[slot] = 1.0f;
            cutFilters[slot].reset();
        }
    }
}

void SpectralProcessor::updateCutCurve()
{
    std::fill(cutCurveDb.begin(), cutCurveDb.end(), 0.0f);
    const float range = std::abs(params.rangeDb);
    int firstAudibleBin = 0; // the curve starts at 20 Hz
    while (firstAudibleBin < curveBins && float(firstAudibleBin) * binHz() < 20.0f)
        ++firstAudibleBin;
    for (size_t i = 0; i < std::min(peaks.size(), size_t(maxPeaks)); ++i)
    {
        // Must stay the same rule as in applyCuts, or the curve shown departs from the sound.
        // Depth 6 dB at ratio 2 cuts 3 dB; depth 20 would cut 10 but stops at a range of 6. A
        // ratio below 1 counts as 1.
        const float e = peaks[i].depthDb / std::max(1.0f, params.ratio);
        const float cut = -(e < 0.0f ? 0.0f : std::min(range, e));
        if (std::abs(cut) < 0.01f)
            continue;
        // From a table of the bins' log indices: no logarithm per bin.
        const float centre = std::log2(peaks[i].frequency) - std::log2(binHz()), width = 2.0f * peakQ[i];
        const auto& log2Index = log2OfBinIndex();
        for (int j = firstAudibleBin; j < curveBins; ++j)
        {
            // At x = 1 the cut is halved: with Q 8.5 that is 1/17 octave from the centre. Cuts add
            // up in dB because the filters run in series.
            const float x = (log2Index[size_t(j)] - centre) * width;
            cutCurveDb[size_t(j)] += cut / (x * x + 1.0f);
        }
    }
}

void SpectralProcessor::publishCutCurve()
{
    for (int j = 0; j < curveBins; ++j)
        publishedCurve.write(size_t(j), cutCurveDb[size_t(j)]);
    // The count travels with the curve so that a reader gets both from the same frame.
    publishedCurve.write(size_t(curveBins), float(peaks.size()));
    publishedCurve.publish();
    curvePublishedEmpty = peaks.empty() && std::all_of(cutCurveDb.begin(), cutCurveDb.end(), [](float v) { return v == 0.0f; });
}

// The destination is filled even when the result is false, but its values may then come from
// different frames.
bool SpectralProcessor::readCutCurve(float* destination, bool& hasPeaks) const noexcept
{
    std::array<float, curveBins + 1> copy;
    const bool complete = publishedCurve.read(copy.data());
    std::copy_n(copy.begin(), curveBins, destination);
    hasPeaks = copy[size_t(curveBins)] > 0.0f;
    return complete;
}

void SpectralProcessor::applyCuts(const juce::dsp::ProcessContextReplacing<float>& context, BandFilter* then)
{
    // Each followed peak has its cut; a cut whose peak is gone (or the band switched off) glides
    // back to flat before it stops, and starts from silence when a new peak takes it.
    const size_t n = params.enabled ? std::min(peaks.size(), size_t(maxPeaks)) : 0;
    const float range = std::abs(params.rangeDb);
    // One place more than the peaks, for `then`.
    BandFilter* running[maxPeaks + 1] = {};
    int count = 0;
    for (size_t i = 0; i < size_t(maxPeaks); ++i)
    {
        auto& filter = cutFilters[i];
        filter.setShape(params.shape);
        // A slot without a peak keeps its own frequency and Q while only its gain returns to 0 dB.
        if (i < n)
            filter.setTargets(BandFilter::bell, peaks[i].frequency,
                              -juce::jlimit(0.0f, range, peaks[i].depthDb / std::max(1.0f, params.ratio)), peakQ[i]);
        else
            filter.setTargets(filter.type(), filter.targetFrequency(), 0.0f, filter.q());
        if (i < n || !filter.atRest() || filter.gainDb() != 0.0f)
            running[count++] = &filter;
        else
            filter.reset();
    }
    // Added last so that it hears the signal after the cuts, and run even when no cut is active.
    if (then != nullptr)
        running[count++] = then;
    if (count == 0)
        return;

    // The cuts run in series, as one cascade.
    auto& block = context.getOutputBlock();
    const int channels = std::min({ int(block.getNumChannels()), cutFilters[0].numChannels(), BandFilter::maxChannels });
    const int numSamples = int(block.getNumSamples());
    float* data[BandFilter::maxChannels] = {};
    for (int ch = 0; ch < channels; ++ch)
        data[ch] = block.getChannelPointer(size_t(ch));

    // The joint cascade takes exactly two channels; other counts run filter by filter in the same
    // order.
    if (channels == 2)
    {
        BandCascade::process(running, count, data[0], data[1], numSamples);
        return;
    }
    for (int i = 0; i < count; ++i)
        running[i]->process(data, channels, numSamples);
}

void SpectralProcessor::reset()
{
    if (ownFrames != nullptr)
        ownFrames->reset();
    std::fill(smoothedSpectrumDb.begin(), smoothedSpectrumDb.end(), -120.0f);
    peaks.clear();
    peakQ.fill(1.0f);
    for (auto& filter : cutFilters)
        filter.reset();
    std::fill(cutCurveDb.begin(), cutCurveDb.end(), 0.0f);
    // Publishes the flat curve at once, so a reader does not keep the old one until the next
    // frame.
    publishCutCurve();
}
