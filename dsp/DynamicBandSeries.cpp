/*
 * Runs a chain of stereo dynamic bands over one block in place, four bands to an SSE vector, by
 * letting band b lag b samples behind the first. In each step a lane filters what the lane before
 * it gave one step earlier, so bands that feed each other still compute side by side. The filter
 * states and envelopes are copied into lanes, carried through numSamples + count - 1 steps and
 * copied back. No look-ahead is applied here, so the bands passed in must have none, and each must
 * be prepared for at least two channels.
 */
#include "dsp/DynamicBandSeries.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>

namespace
{
constexpr int lanesPerGroup = 4;

// A section's coefficients for every lane: lane b is band b's.
struct LaneCoefficients
{
    // _mm_load_ps needs 16-byte alignment, which offsets of whole groups keep. Two groups read up
    // to index 7, so the arrays need at least eight entries.
    alignas(16) float c0[DynamicBandSeries::maxBands] {}, c1[DynamicBandSeries::maxBands] {}, c2[DynamicBandSeries::maxBands] {},
        g2[DynamicBandSeries::maxBands] {}, g3[DynamicBandSeries::maxBands] {}, d2[DynamicBandSeries::maxBands] {};

    void set(int lane, const SvfCoefficients& c) noexcept
    {
        c0[lane] = c.c0;
        c1[lane] = c.c1;
        c2[lane] = c.c2;
        g2[lane] = c.g2;
        g3[lane] = c.g3;
        d2[lane] = c.d2;
    }

    // One sample of a group's sections with the operations of SvfCoefficients::process, in its
    // order, so each lane gives what the band's own section gives.
    __m128 process(int group, __m128 x, __m128& s1, __m128& s2) const noexcept
    {
        const int at = group * lanesPerGroup;
        const __m128 k0 = _mm_load_ps(c0 + at), k1 = _mm_load_ps(c1 + at), k2 = _mm_load_ps(c2 + at);
        const __m128 kg2 = _mm_load_ps(g2 + at), kg3 = _mm_load_ps(g3 + at), kd2 = _mm_load_ps(d2 + at);
        const __m128 y = _mm_add_ps(_mm_mul_ps(k0, x), _mm_add_ps(_mm_mul_ps(k1, s1), _mm_mul_ps(k2, s2)));
        // Both updates read the old s1 and s2, so the new s1 waits in next1 until s2 is done.
        // Regrouping the sums would change the rounding and part the lanes from the scalar
        // section.
        const __m128 next1 = _mm_add_ps(_mm_sub_ps(s1, _mm_mul_ps(kd2, s1)), _mm_mul_ps(kg2, _mm_sub_ps(x, s2)));
        s2 = _mm_add_ps(_mm_sub_ps(s2, _mm_mul_ps(kg3, s2)), _mm_add_ps(_mm_mul_ps(kg3, x), _mm_mul_ps(kg2, s1)));
        s1 = next1;
        return y;
    }
};

// Takes a where the mask's bits are set and b elsewhere; the masks come from comparisons, so a
// lane is all ones or all zeros.
inline __m128 select(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// [previous3, current0, current1, current2]: each lane takes what the lane before it gave.
inline __m128 shiftIn(__m128 current, __m128 previous) noexcept
{
    // With previous = [p0, p1, p2, p3] and current = [c0, c1, c2, c3], this gives [p3, p3, c0,
    // c0]; the second shuffle picks its elements 0 and 2, then c1 and c2: [p3, c0, c1, c2].
    const __m128 t = _mm_shuffle_ps(previous, current, _MM_SHUFFLE(0, 0, 3, 3));
    return _mm_shuffle_ps(t, current, _MM_SHUFFLE(2, 1, 2, 0));
}

float laneOf(__m128 v, int lane) noexcept
{
    alignas(16) float values[lanesPerGroup];
    _mm_store_ps(values, v);
    return values[lane];
}
} // namespace

// What each band carries through the block besides the lanes' states.
struct DynamicBandSeries::Band
{
    DynamicBand* band = nullptr;
    const float* key[2] {}; // the side chain's channels, or null: the band's own input
    int keySamples = 0;
    // Counted in the band's own samples, not in loop steps: band b reaches it at step stretchStart
    // + b.
    int stretchStart = 0; // the sample where the band's next stretch begins
    int stretchLength = 0;
    bool mainSteps = false;
    float sum = 0.0f;
    int changes = 0;
};

// G is the number of four-lane groups, so count must not exceed 4 * G. Coefficients live in the
// lanes and are refreshed only where a band's stretch begins; in between, the band objects are not
// touched.
template <std::size_t G>
void DynamicBandSeries::run(std::array<Band, maxBands>& bands, int count, float* left, float* right, int numSamples) noexcept
{
    LaneCoefficients detector, main;
    alignas(16) float attack[maxBands] {}, release[maxBands] {}, levels[maxBands] {};
    alignas(16) float states[2][4][maxBands] {}; // per channel: detector s1, s2, main s1, s2
    // Lets a chain without any side chain skip the store and reload of the detector inputs on
    // every sample.
    bool keyed = false;
    for (int b = 0; b < count; ++b)
    {
        auto& band = *bands[size_t(b)].band;
        detector.set(b, band.detectorFilter.sectionCoefficients());
        main.set(b, band.mainFilter.sectionCoefficients());
        attack[b] = band.attackCoeff;
        release[b] = band.releaseCoeff;
        levels[b] = band.envelope[0];
        for (int ch = 0; ch < 2; ++ch)
        {
            states[ch][0][b] = band.detectorFilter.channelState(ch)[0];
            states[ch][1][b] = band.detectorFilter.channelState(ch)[1];
            states[ch][2][b] = band.mainFilter.channelState(ch)[0];
            states[ch][3][b] = band.mainFilter.channelState(ch)[1];
        }
        keyed = keyed || bands[size_t(b)].key[0] != nullptr || bands[size_t(b)].key[1] != nullptr;
    }
    for (int b = count; b < int(G) * lanesPerGroup; ++b)
        main.set(b, SvfCoefficients {}); // lanes with no band pass their input on

    __m128 detectorS1[G][2], detectorS2[G][2], mainS1[G][2], mainS2[G][2], level[G], y[G][2], stage[G];
    __m128 attackV[G], releaseV[G], oneMinusAttack[G], oneMinusRelease[G];
    const __m128 one = _mm_set1_ps(1.0f), signBit = _mm_set1_ps(-0.0f);
    for (int g = 0; g < int(G); ++g)
    {
        const int at = g * lanesPerGroup;
        for (int ch = 0; ch < 2; ++ch)
        {
            detectorS1[g][ch] = _mm_load_ps(states[ch][0] + at);
            detectorS2[g][ch] = _mm_load_ps(states[ch][1] + at);
            mainS1[g][ch] = _mm_load_ps(states[ch][2] + at);
            mainS2[g][ch] = _mm_load_ps(states[ch][3] + at);
            y[g][ch] = _mm_setzero_ps();
        }
        level[g] = _mm_load_ps(levels + at);
        attackV[g] = _mm_load_ps(attack + at);
        releaseV[g] = _mm_load_ps(release + at);
        oneMinusAttack[g] = _mm_sub_ps(one, attackV[g]);
        oneMinusRelease[g] = _mm_sub_ps(one, releaseV[g]);
        const auto first = float(at);
        // Each lane holds its band's number as a float, so that one comparison with the step tells
        // which bands have a sample.
        stage[g] = _mm_setr_ps(first, first + 1.0f, first + 2.0f, first + 3.0f);
    }

    float* data[2] = { left, right };
    const int last = count - 1;
    int nextStep = 0; // the first step at which a band's stretch begins
    for (int t = 0; t < numSamples + last; ++t)
    {
        // Band b is on sample t - b; the bands whose stretch begins there step their filters.
        int stepping[maxBands];
        int steps = 0;
        // The bounds keep 0 <= t - b < numSamples, leaving out bands that have not begun or are
        // past the block. Nothing is scanned before nextStep.
        for (int b = std::max(0, t - numSamples + 1); t >= nextStep && b <= std::min(last, t); ++b)
        {
            auto& s = bands[size_t(b)];
            const int index = t - b;
            if (index != s.stretchStart)
                continue;
            auto& band = *s.band;
            band.detectorFilter.tick();
            s.mainSteps = band.mainFilter.quietTicks() == 0;
            const int mainQuietAfterTick = s.mainSteps ? BandFilter::glideInterval - 1 : band.mainFilter.quietTicks() - 1;
            // The stretch ends before either filter's next coefficient change, or with the block.
            // With 64 samples, index 60, 10 quiet detector ticks and 7 quiet main ticks, it is 1 +
            // min(3, 10, 7) = 4 samples, 60 to 63.
            s.stretchLength = 1 + std::min({ numSamples - index - 1, band.detectorFilter.quietTicks(), mainQuietAfterTick });
            detector.set(b, band.detectorFilter.sectionCoefficients());
            stepping[steps++] = b;
        }

        // At the ends of the block some lanes have no sample: they hold their states.
        const bool edge = t < last || t >= numSamples;
        // True where 0 <= t - b < numSamples. With 64 samples and three bands, step 65 leaves only
        // band 2 active, on its sample 63; bands 0 and 1 are done. It is set and read only at the
        // edges.
        __m128 active[G];
        if (edge)
            for (int g = 0; g < int(G); ++g)
                active[g] = _mm_and_ps(_mm_cmple_ps(stage[g], _mm_set1_ps(float(t))),
                                       _mm_cmpgt_ps(stage[g], _mm_set1_ps(float(t - numSamples))));

        // Each band's input: what the band before it gave at the last step; the first band's, the
        // block's sample.
        __m128 x[G][2];
        // All inputs are gathered before any y is overwritten, because the second group's first
        // lane needs the first group's last output from the previous step, not from this one.
        for (int ch = 0; ch < 2; ++ch)
        {
            const __m128 input = _mm_set1_ps(t < numSamples ? data[ch][t] : 0.0f);
            for (int g = 0; g < int(G); ++g)
                x[g][ch] = shiftIn(y[g][ch], g == 0 ? input : y[g - 1][ch]);
        }

        // The detectors (on a side chain where a band listens to one) and the envelopes.
        for (int g = 0; g < int(G); ++g)
        {
            __m128 heard[2] = { x[g][0], x[g][1] };
            if (keyed)
                for (int ch = 0; ch < 2; ++ch)
                {
                    alignas(16) float values[lanesPerGroup];
                    _mm_store_ps(values, heard[ch]);
                    for (int k = 0; k < lanesPerGroup; ++k)
                    {
                        // A key is read at the band's own lagging sample, not at t. Where the key
                        // has no such channel or ends early, the lane keeps the band's own input.
                        const int b = g * lanesPerGroup + k, index = t - b;
                        if (b <= last && index >= 0 && index < numSamples)
                        {
                            const auto& s = bands[size_t(b)];
                            if (s.key[ch] != nullptr && index < s.keySamples)
                                values[k] = s.key[ch][index];
                        }
                    }
                    heard[ch] = _mm_load_ps(values);
                }
            __m128 s1[2] = { detectorS1[g][0], detectorS1[g][1] }, s2[2] = { detectorS2[g][0], detectorS2[g][1] };
            const __m128 d0 = detector.process(g, heard[0], s1[0], s2[0]);
            const __m128 d1 = detector.process(g, heard[1], s1[1], s2[1]);
            // Clearing the sign bit gives the absolute value; the larger of the two channels is
            // the linked peak.
            const __m128 peak = _mm_max_ps(_mm_andnot_ps(signBit, d0), _mm_andnot_ps(signBit, d1));
            // The same envelope for both channels: they follow the linked peak.
            const __m128 up = _mm_add_ps(_mm_mul_ps(attackV[g], level[g]), _mm_mul_ps(oneMinusAttack[g], peak));
            const __m128 down = _mm_add_ps(_mm_mul_ps(releaseV[g], level[g]), _mm_mul_ps(oneMinusRelease[g], peak));
            const __m128 next = select(_mm_cmpgt_ps(peak, level[g]), up, down);
            if (edge)
            {
                level[g] = select(active[g], next, level[g]);
                for (int ch = 0; ch < 2; ++ch)
                {
                    detectorS1[g][ch] = select(active[g], s1[ch], detectorS1[g][ch]);
                    detectorS2[g][ch] = select(active[g], s2[ch], detectorS2[g][ch]);
                }
            }
            else
            {
                level[g] = next;
                for (int ch = 0; ch < 2; ++ch)
                {
                    detectorS1[g][ch] = s1[ch];
                    detectorS2[g][ch] = s2[ch];
                }
            }
        }

        // The gain computer of the bands that step, on the level they have just reached.
        for (int i = 0; i < steps; ++i)
        {
            const int b = stepping[i];
            auto& s = bands[size_t(b)];
            auto& band = *s.band;
            if (s.mainSteps)
            {
                // This must follow the detector pass and precede the main filter's tick: the level
                // then includes the stretch's first sample, and the tick that steps the filter
                // reads the new gain target.
                const float change = band.gainChangeForLevel(laneOf(level[b / lanesPerGroup], b % lanesPerGroup));
                band.mainFilter.setGainOffset(change);
                s.sum += change;
                ++s.changes;
            }
            band.mainFilter.tick();
            // The rest of the stretch is counted off at once, as neither filter's coefficients
            // change within it. The new main coefficients already apply to this step's sample.
            band.detectorFilter.passTicks(s.stretchLength - 1);
            band.mainFilter.passTicks(s.stretchLength - 1);
            main.set(b, band.mainFilter.sectionCoefficients());
            s.stretchStart += s.stretchLength;
        }
        if (t >= nextStep)
        {
            // Band b's next stretch starts at step stretchStart + b. If band 0 is due at sample 16
            // and band 1 at sample 8, the next scan is at min(16, 9) = 9.
            nextStep = numSamples + last;
            for (int b = 0; b < count; ++b)
                nextStep = std::min(nextStep, bands[size_t(b)].stretchStart + b);
        }

        // The bands' filters.
        for (int g = 0; g < int(G); ++g)
            for (int ch = 0; ch < 2; ++ch)
            {
                __m128 s1 = mainS1[g][ch], s2 = mainS2[g][ch];
                // The output is not masked at the edges. An inactive band's output reaches the
                // next band one step later, when that band is inactive too, so it never enters a
                // state that is kept.
                y[g][ch] = main.process(g, x[g][ch], s1, s2);
                mainS1[g][ch] = edge ? select(active[g], s1, mainS1[g][ch]) : s1;
                mainS2[g][ch] = edge ? select(active[g], s2, mainS2[g][ch]) : s2;
            }
        // The last band lags `last` samples: with three bands, step 2 yields sample 0. Writing
        // trails reading, or follows it in the same step for a single band, so the block can be
        // processed in place.
        if (t >= last)
            for (int ch = 0; ch < 2; ++ch)
                data[ch][t - last] = laneOf(y[last / lanesPerGroup][ch], last % lanesPerGroup);
    }

    for (int g = 0; g < int(G); ++g)
    {
        const int at = g * lanesPerGroup;
        _mm_store_ps(levels + at, level[g]);
        for (int ch = 0; ch < 2; ++ch)
        {
            _mm_store_ps(states[ch][0] + at, detectorS1[g][ch]);
            _mm_store_ps(states[ch][1] + at, detectorS2[g][ch]);
            _mm_store_ps(states[ch][2] + at, mainS1[g][ch]);
            _mm_store_ps(states[ch][3] + at, mainS2[g][ch]);
        }
    }
    // Only lanes with a band are written back. Both channels' envelopes get the one linked level,
    // of which the next block reads channel 0.
    for (int b = 0; b < count; ++b)
    {
        auto& s = bands[size_t(b)];
        auto& band = *s.band;
        for (int ch = 0; ch < 2; ++ch)
        {
            band.detectorFilter.channelState(ch) = { states[ch][0][b], states[ch][1][b] };
            band.mainFilter.channelState(ch) = { states[ch][2][b], states[ch][3][b] };
            band.envelope[size_t(ch)] = levels[b];
        }
        // The average over the gain changes the band followed; a block too short to step any
        // keeps the last reading.
        if (s.changes > 0)
            band.gainChange.store(s.sum / float(s.changes), std::memory_order_relaxed);
    }
}

void DynamicBandSeries::process(DynamicBand* const* bands, int count, float* left, float* right, int numSamples) noexcept
{
    // Bands beyond maxBands are left out. An empty block returns before any state or gain reading
    // changes.
    count = std::min(count, maxBands);
    if (numSamples <= 0 || count <= 0)
        return;
    std::array<Band, maxBands> series;
    for (int b = 0; b < count; ++b)
    {
        auto& s = series[size_t(b)];
        s.band = bands[b];
        if (const auto* sideChain = bands[b]->sideChain)
        {
            s.keySamples = sideChain->getNumSamples();
            // A mono side chain fills only key[0], so the right channel's detector goes on hearing
            // the band's own input.
            for (int ch = 0; ch < std::min(2, sideChain->getNumChannels()); ++ch)
                s.key[ch] = sideChain->getReadPointer(ch);
        }
    }
    // Up to four bands fit one vector; a fifth needs the second, whose unused lanes are computed
    // but not stored.
    if (count <= lanesPerGroup)
        run<1>(series, count, left, right, numSamples);
    else
        run<2>(series, count, left, right, numSamples);
}
