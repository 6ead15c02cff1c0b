/*
 * Checks the band and pass filters against independent references: cookbook and bilinear prototype
 * responses, sines measured through the running filter, and a plain model of the glide. Filters
 * get their settings before prepare, which jumps straight to them; a test that wants a glide sets
 * new targets afterwards. For a band, tick then advances the glide by one sample and processSample
 * filters with the coefficients it left, and block processing must give the same samples. A pass
 * filter is instead run in stretches of constant coefficients, with advance called after each one.
 */
#include "AllocationCounter.h"
#include "DspReference.h"
#include "SectionResponse.h"
#include "dsp/BandFilter.h"
#include "dsp/PassFilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

namespace
{
// The targets go in before prepare, so the filter starts at rest on them. Q reaches the design as
// given: for a notch, a caller that starts from a knob value has to map it with designQ first.
BandFilter preparedFilter(int type, float frequency, float gainDb, float q, double fs, int channels = 1)
{
    BandFilter filter;
    filter.setTargets(type, frequency, gainDb, q);
    filter.prepare({ fs, 512, juce::uint32(channels) });
    return filter;
}

double realisedDb(const BandFilter& f, double frequency)
{
    return reference::realisedDb(f.sectionCoefficients(), frequency, f.sampleRate());
}

// EXPECT_FLOAT_EQ tolerates four units in the last place, so two designs may differ by rounding
// but not by a setting.
void expectSameDesign(const BandFilter& a, const BandFilter& b)
{
    const auto &x = a.sectionCoefficients(), &y = b.sectionCoefficients();
    for (auto [p, q] : { std::pair { x.c0, y.c0 }, { x.c1, y.c1 }, { x.c2, y.c2 }, { x.g2, y.g2 }, { x.g3, y.g3 },
                         { x.d2, y.d2 } })
        EXPECT_FLOAT_EQ(p, q);
}

// The glide exactly as the product defines it, recomputing every step: the reference for the
// filter's shortcuts at rest.
struct NaiveGlide
{
    // The member order matters to the braced lists that fill this struct: the offset comes before
    // Q.
    struct Values
    {
        float frequency, gainDb, offsetDb, q;
    };
    double fs;
    int type;
    Values current, target;
    // The part of the remaining way covered by one step, for a time constant of 15 ms. Because the
    // step length is divided by fs, the glide takes the same time at any sample rate. The
    // initialisers here and for section read members declared above them, so the declaration order
    // has to stay.
    float coefficient = float(1.0 - std::exp(-(double(BandFilter::glideInterval) / fs) / 0.015));
    int counter = 0;
    SvfCoefficients section = BandFilter::designSection(type, current.frequency, current.gainDb + current.offsetDb,
                                                        current.q, fs);
    // The state runs on through every redesign; tick changes the coefficients only.
    std::array<float, 2> state {};

    // Call this once before each sample. The redesign falls on the call that completes the
    // interval, so the sample processed right after it already uses the new section.
    void tick()
    {
        if (++counter < BandFilter::glideInterval)
            return;
        counter = 0;
        // Each value moves a fixed part of the way (the frequency in octaves) and has arrived
        // within a millionth, or where a step no longer moves it.
        const auto arrive = [](float next, float value, float goal)
        { return next == value || std::abs(goal - next) <= 1e-6f * std::max(1.0f, std::abs(goal)) ? goal : next; };
        // The floor of 1 keeps the ratio and its logarithm finite for a zero or negative
        // frequency. The step multiplies instead of adding: half the way from 1000 to 4000 Hz is
        // 1000 * exp(ln(4) * 0.5) = 2000 Hz, not 2500.
        const float from = std::max(1.0f, current.frequency), to = std::max(1.0f, target.frequency);
        // On arrival the value becomes the goal itself, so no rounding remainder is left. The
        // tolerance is relative for goals above 1 and absolute below: 0.004 Hz for a goal of 4000
        // Hz, 1e-6 dB for a goal of 0 dB.
        current.frequency = arrive(from * std::exp(std::log(to / from) * coefficient), current.frequency, target.frequency);
        current.gainDb = arrive(current.gainDb + (target.gainDb - current.gainDb) * coefficient, current.gainDb, target.gainDb);
        current.offsetDb = arrive(current.offsetDb + (target.offsetDb - current.offsetDb) * coefficient, current.offsetDb, target.offsetDb);
        current.q = arrive(current.q + (target.q - current.q) * coefficient, current.q, target.q);
        // Gain and offset glide separately and meet only here, as a sum in dB.
        section = BandFilter::designSection(type, current.frequency, current.gainDb + current.offsetDb, current.q, fs);
    }
    float processSample(float x) { return section.process(x, state[0], state[1]); }
};
} // namespace

TEST(BandFilter, DesignMatchesTheCookbookForEveryType)
{
    struct Case
    {
        int type;
        float f0, gainDb, q;
    };
    const Case cases[] = {
        { BandFilter::bell, 1000, 6, 0.707f },    { BandFilter::bell, 100, -12, 4 },
        { BandFilter::bell, 8000, 18, 0.3f },     { BandFilter::highShelf, 5000, 6, 0.707f },
        { BandFilter::highShelf, 300, -9, 1.5f }, { BandFilter::lowShelf, 200, 6, 0.707f },
        { BandFilter::lowShelf, 2000, -15, 0.5f },
    };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " f0 " << c.f0 << " gain " << c.gainDb << " q "
                                            << c.q << " fs " << fs);
            const auto filter = preparedFilter(c.type, c.f0, c.gainDb, c.q, fs);
            const auto want = reference::cookbook(c.type, c.f0, c.gainDb, c.q, fs);
            const auto shared = BandFilter::design(c.type, c.f0, c.gainDb, c.q, fs);
            // The shared design carries no a0, so 1.0 takes its place; the coefficients are
            // already divided by it.
            const reference::Biquad biquad { shared.b0, shared.b1, shared.b2, 1.0, shared.a1, shared.a2 };
            // The points are tied to f0 so that they cover the centre, both flanks and the far
            // sides of each band, with 30 Hz and 15 kHz as fixed outer points.
            for (double f : { 30.0, c.f0 / 4.0, c.f0 / 1.5, double(c.f0), c.f0 * 1.5, c.f0 * 4.0, 15000.0 })
            {
                // The shared design and the running section both give the cookbook's response.
                EXPECT_NEAR(biquad.magnitudeDb(f, fs), want.magnitudeDb(f, fs), 0.001) << f << " Hz";
                EXPECT_NEAR(realisedDb(filter, f), want.magnitudeDb(f, fs), 0.01) << f << " Hz";
            }
        }
}

// Every rate the band stage can run at (22.05-192 kHz times 1, 2, 4, 8), low and high bands,
// every type, narrow and wide, boost and cut: the section realises the prototype within 0.05 dB
// and stays stable. Sine measurements at the highest rates confirm that the running filter (its
// rounding of the states included) delivers it, and noise through the worst case stays bounded.
TEST(BandFilter, AccurateAtEveryRateAndFactor)
{
    const double hostRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    const int factors[] = { 1, 2, 4, 8 };
    const double frequencies[] = { 20, 30, 50, 80, 1000, 10000 };
    const int types[] = { BandFilter::bell, BandFilter::highShelf, BandFilter::lowShelf, BandFilter::notch };
    const float qs[] = { 0.1f, 0.707f, 10.0f };
    const float gains[] = { 12, -12, 18, -18 };

    std::map<double, double> worstPerRate;
    for (double hostRate : hostRates)
        for (int factor : factors)
        {
            const double fs = hostRate * factor;
            // The reference creates the entry at 0 on first use. Equal products share one entry,
            // for example 48000 x 4 and 96000 x 2, so the 16 combinations print 10 lines.
            double& worst = worstPerRate[fs];
            for (double f0 : frequencies)
                for (int type : types)
                    for (float knobQ : qs)
                        for (float gain : gains)
                        {
                            const float q = BandFilter::designQ(type, knobQ); // the notch's 10..40
                            const auto c = BandFilter::designSection(type, f0, gain, q, fs);
                            // Stability comes first, since a section with a pole on or outside the
                            // unit circle has no steady response to compare.
                            ASSERT_LT(reference::poleRadius(c), 1.0) << fs << " Hz " << f0 << " type " << type;
                            // A notch is compared with the bell prototype: in this design it is a
                            // bell with a Q range of its own.
                            const double prototypeType = type == BandFilter::notch ? 0 : type;
                            // The section's design caps Q at 20, so the prototype has to be given
                            // the same cap. A notch at knob Q 10 maps to 40 and is compared at 20.
                            const double designQ = std::min(double(q), 20.0);
                            for (double f : { f0 / 2, f0, f0 * 2 })
                            {
                                // Points close to Nyquist are left out: for f0 10 kHz, the point
                                // at 20 kHz is skipped at 44.1 kHz (limit 19845 Hz) but checked at
                                // 48 kHz (limit 21600 Hz).
                                if (f > 0.45 * fs)
                                    continue;
                                const double error = std::abs(
                                    reference::realisedDb(c, f, fs)
                                    - reference::bilinearPrototypeDb(int(prototypeType), f0, gain, designQ, fs, f));
                                worst = std::max(worst, error);
                                ASSERT_LT(error, 0.05) << "rate " << fs << " f0 " << f0 << " type " << type << " Q "
                                                       << q << " gain " << gain << " at " << f << " Hz";
                            }
                        }
        }
    for (const auto& [rate, worst] : worstPerRate)
        std::printf("worst realised error at %8.0f Hz: %.5f dB\n", rate, worst);

    struct SineCase
    {
        int type;
        float f0, gainDb, q;
    };
    const SineCase sineCases[] = { { BandFilter::bell, 30, 12, 10 },
                                   { BandFilter::bell, 20, -18, 10 },
                                   { BandFilter::lowShelf, 20, 12, 0.707f },
                                   { BandFilter::highShelf, 80, -12, 0.707f },
                                   { BandFilter::notch, 50, -18, 20 } };
    for (double fs : { 48000.0 * 8, 96000.0 * 8, 192000.0 * 8 })
        for (const auto& c : sineCases)
        {
            auto filter = preparedFilter(c.type, c.f0, c.gainDb, c.q, fs);
            // Half a second holds a whole number of periods of each tone in the table, from 10 at
            // 20 Hz to 40 at 80 Hz.
            const int total = int(2.0 * fs), measure = int(0.5 * fs);
            // No tick is needed: prepare has already put the filter on its targets, so there is no
            // glide to advance. The filter is captured by reference and its state runs on from
            // sample to sample.
            const double measured = reference::sineGainDb(c.f0, fs, total, measure, [&](std::vector<float>& x) {
                for (auto& v : x)
                    v = filter.processSample(v, 0);
            });
            const int prototypeType = c.type == BandFilter::notch ? 0 : c.type;
            EXPECT_NEAR(measured, reference::bilinearPrototypeDb(prototypeType, c.f0, c.gainDb, c.q, fs, c.f0), 0.05)
                << "sine through type " << c.type << " at " << c.f0 << " Hz, rate " << fs;
        }

    // Ten seconds of loud noise through the low shelf that once had a pole outside the unit circle.
    for (double fs : { 96000.0 * 8, 192000.0 * 8 })
    {
        auto filter = preparedFilter(BandFilter::lowShelf, 20, 18, 0.707f, fs);
        // The fixed seed repeats the same noise on every run, so a failure can be reproduced.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        float peak = 0;
        for (int i = 0; i < int(10 * fs); ++i)
            peak = std::max(peak, std::abs(filter.processSample(noise(rng), 0)));
        // 18 dB is a factor of 7.94, so a steady input at the noise's limit of 0.5 would come out
        // near 3.97. The bound of 8 leaves about twice that for transients, while a growing state
        // would pass it.
        EXPECT_LT(peak, 8.0f) << fs;
    }
}

TEST(BandFilter, ShelvesAndBellMeasuredWithSines)
{
    const double fs = 48000.0;
    // The filter is taken by value and the callable owns its copy, so each measurement starts from
    // a freshly prepared state. The lambda has to be mutable because tick and processSample change
    // that copy.
    auto throughFilter = [&](BandFilter filter)
    {
        return [filter](std::vector<float>& x) mutable
        {
            for (auto& s : x)
            {
                filter.tick();
                s = filter.processSample(s, 0);
            }
        };
    };

    EXPECT_NEAR(reference::sineGainDb(1000, fs, 48000, 4800, throughFilter(preparedFilter(0, 1000, 6, 1, fs))), 6.0, 0.05);
    // Shelves are measured far from their 1 kHz corner, where the plateau is reached: 18 kHz shows
    // the full 6 dB of the high shelf and 40 Hz shows 0 dB. The low shelf below is the mirror
    // image.
    EXPECT_NEAR(reference::sineGainDb(18000, fs, 48000, 4800, throughFilter(preparedFilter(1, 1000, 6, 0.707f, fs))), 6.0,
                0.1);
    // At 40 Hz a period is 1200 samples, so the longer measurement of 9600 samples takes in eight
    // of them.
    EXPECT_NEAR(reference::sineGainDb(40, fs, 48000, 9600, throughFilter(preparedFilter(1, 1000, 6, 0.707f, fs))), 0.0, 0.1);
    EXPECT_NEAR(reference::sineGainDb(40, fs, 48000, 9600, throughFilter(preparedFilter(2, 1000, 6, 0.707f, fs))), 6.0, 0.1);
    EXPECT_NEAR(reference::sineGainDb(18000, fs, 48000, 4800, throughFilter(preparedFilter(2, 1000, 6, 0.707f, fs))), 0.0,
                0.1);
}

TEST(BandFilter, ClampsFrequencyQAndGain)
{
    // 10 Hz is designed at 20 Hz; at 32 kHz a 20 kHz target is designed at 0.499 x 32000.
    expectSameDesign(preparedFilter(0, 10, 6, 1, 48000), preparedFilter(0, 20, 6, 1, 48000));
    expectSameDesign(preparedFilter(0, 20000, 6, 1, 32000), preparedFilter(0, 15968, 6, 1, 32000));

    // Q below 0.05 is 0.05; a notch with Q 10 (Q' 40) is designed like Q 3.4 (Q' 20).
    expectSameDesign(preparedFilter(0, 1000, 6, 0.01f, 48000), preparedFilter(0, 1000, 6, 0.05f, 48000));
    EXPECT_FLOAT_EQ(BandFilter::designQ(BandFilter::notch, 10.0f), 40.0f);
    // The mapping is a straight line from knob 0.1..10 to 10..40: 10 + (3.4 - 0.1) * 30 / 9.9 =
    // 20. It does not cap; the limit of 20 is applied later, in the design, which is why the two
    // notches below come out alike.
    EXPECT_FLOAT_EQ(BandFilter::designQ(BandFilter::notch, 3.4f), 20.0f);
    EXPECT_FLOAT_EQ(BandFilter::designQ(BandFilter::bell, 3.4f), 3.4f);
    expectSameDesign(preparedFilter(3, 1000, -20, BandFilter::designQ(3, 10.0f), 48000),
                     preparedFilter(3, 1000, -20, BandFilter::designQ(3, 3.4f), 48000));

    // A total gain at or below -100 dB passes nothing, for every type, and never yields NaN.
    for (int type : { 0, 1, 2, 3 })
    {
        auto filter = preparedFilter(type, 1000, -100.0f, 1, 48000);
        for (int i = 0; i < 64; ++i)
        {
            const float y = filter.processSample(i == 0 ? 1.0f : 0.3f, 0);
            ASSERT_TRUE(std::isfinite(y));
            // The tolerance tells silence from a very small gain: -100 dB is a factor of 1e-5, so
            // a first sample of 1.0 merely scaled by it would be ten times too large to pass.
            EXPECT_NEAR(y, 0.0f, 1e-6f) << "type " << type;
        }
    }
    // Just above the floor the design still follows the formulas.
    auto quiet = preparedFilter(2, 1000, -99.0f, 0.707f, 48000);
    EXPECT_NEAR(realisedDb(quiet, 20), -99.0, 0.1);

    // A bell at 0 dB is exactly flat: the output is the input.
    for (float q : { 0.1f, 0.707f, 10.0f })
        for (float f : { 20.0f, 1000.0f, 20000.0f })
        {
            auto flat = preparedFilter(0, f, 0, q, 48000);
            // These are exact comparisons, because a coefficient that is only nearly 1 or 0 would
            // already change samples. With c1 and c2 at zero, Q and frequency have no influence
            // left.
            EXPECT_EQ(flat.sectionCoefficients().c0, 1.0f);
            EXPECT_EQ(flat.sectionCoefficients().c1, 0.0f);
            EXPECT_EQ(flat.sectionCoefficients().c2, 0.0f);
        }
}

TEST(BandFilter, GlideReachesHalfwayInOctavesAfterAbout10Ms)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(fs);
        auto filter = preparedFilter(0, 1000, 6, 1, fs);
        filter.setTargets(BandFilter::bell, 4000.0f, 6, 1); // two octaves up: halfway is 2000 Hz

        int halfway = -1, coefficientChanges = 0;
        // Comparing with the last section seen shows each redesign, whatever value it lands on.
        SvfCoefficients last = filter.sectionCoefficients();
        for (int i = 0; i < int(fs * 0.05); ++i)
        {
            filter.tick();
            if (filter.sectionCoefficients() != last)
            {
                ++coefficientChanges;
                // tick has already run for this sample, so i + 1 is the number of ticks so far.
                EXPECT_EQ((i + 1) % BandFilter::glideInterval, 0) << "coefficients changed between glide steps";
                last = filter.sectionCoefficients();
            }
            if (halfway < 0 && filter.frequency() >= 2000.0f)
                halfway = i + 1;
        }
        // The remaining distance shrinks as exp(-t / 15 ms) and is halved at 15 * ln(2) = 10.4 ms.
        // The tolerance allows 16 samples, 0.33 ms at 48 kHz, because the value moves in steps and
        // the crossing shows only at the next one. If it is never crossed, halfway stays at -1 and
        // the check fails.
        const double expectedMs = 15.0 * std::log(2.0);
        EXPECT_NEAR(1000.0 * halfway / fs, expectedMs, 1000.0 * 16 / fs + 0.05);
        EXPECT_GT(coefficientChanges, 10);

        // The gain glides on the same time constant, linearly in dB: 0 -> 12 dB is at 6 dB then.
        auto gain = preparedFilter(0, 1000, 0, 1, fs);
        gain.setTargets(BandFilter::bell, 1000, 12.0f, 1);
        int gainHalfway = -1;
        for (int i = 0; i < int(fs * 0.05) && gainHalfway < 0; ++i)
        {
            gain.tick();
            if (gain.gainDb() >= 6.0f)
                gainHalfway = i + 1;
        }
        EXPECT_NEAR(1000.0 * gainHalfway / fs, expectedMs, 1000.0 * 16 / fs + 0.05);
    }
}

TEST(BandFilter, PrepareSnapsToTheTargets)
{
    auto filter = preparedFilter(1, 1000, 0, 0.707f, 48000);
    // Without the second prepare these targets would be approached by a glide. Exact equality then
    // shows that prepare lands on the values themselves, also on a filter that has run before.
    filter.setTargets(1, 3000, -4, 2);
    filter.prepare({ 48000, 512, 1 });
    EXPECT_EQ(filter.frequency(), 3000.0f);
    EXPECT_EQ(filter.gainDb(), -4.0f);
    EXPECT_EQ(filter.q(), 2.0f);
    expectSameDesign(filter, preparedFilter(1, 3000, -4, 2, 48000));
}

TEST(BandFilter, ShortcutsAtRestChangeNoOutputSample)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> frequency(20, 20000), gain(-18, 18), q(0.1f, 10), offset(-6, 6),
        noise(-1, 1);

    BandFilter filter = preparedFilter(0, 1000, 0, 0.707f, 48000);
    // Target equals current, so the model starts at rest like the prepared filter. Both also start
    // counting at zero, and their glide steps have to stay on the same samples for the outputs to
    // match.
    NaiveGlide naive { 48000.0, 0, { 1000, 0, 0, 0.707f }, { 1000, 0, 0, 0.707f } };

    for (int block = 0; block < 400; ++block)
    {
        // Alternate between moving targets and long rests so the filter settles between moves.
        if (block % 20 == 0)
        {
            // The draws happen in this order, which together with the fixed seed decides the whole
            // sequence. Reordering them gives a different test run.
            const float f = frequency(rng), g = gain(rng), qq = q(rng), o = offset(rng);
            const int type = int(rng() % 4);
            filter.setTargets(type, f, g, qq);
            filter.setGainOffset(o);
            // The type does not glide. The model keeps its old section until the next glide step
            // and only then redesigns with the new type, so the filter has to delay the change in
            // the same way.
            naive.type = type;
            naive.target = { f, g, o, qq };
        }
        for (int i = 0; i < 256; ++i)
        {
            const float x = noise(rng);
            filter.tick();
            naive.tick();
            // The comparison is exact, so the model has to do the same float operations in the
            // same order as the filter. Even a harmless-looking rearrangement of a formula on one
            // side can change the last bit and fail here.
            ASSERT_EQ(filter.processSample(x, 0), naive.processSample(x)) << "block " << block;
        }
    }
}

TEST(BandFilter, ProcessingAllocatesNothing)
{
    auto filter = preparedFilter(0, 1000, 6, 1, 48000, 2);
    // The new target starts a glide from 1000 to 5000 Hz, so the counted calls include redesigns
    // and not just filtering at rest.
    filter.setTargets(BandFilter::bell, 5000, 6, 1);
    const long allocations = AllocationCounter::count([&] {
        for (int i = 0; i < 4096; ++i)
        {
            // One tick serves both channels; a tick per channel would run the glide at twice its
            // speed.
            filter.tick();
            filter.processSample(0.1f, 0);
            filter.processSample(0.1f, 1);
        }
    });
    EXPECT_EQ(allocations, 0);
}

namespace
{
// A pass filter settled on its setting, and its section's response in dB.
double settledPassDb(bool highPass, bool enabled, float fc, int slope, double fs, double f)
{
    PassFilter filter(highPass);
    filter.setParameters(enabled, fc, slope);
    filter.prepare({ fs, 512, 2 });
    return reference::realisedDb(*filter.section().coefficients, f, fs);
}
} // namespace

TEST(PassFilter, SlopesFollowTheirPrototypesAndOffPassesAll)
{
    for (double fs : { 44100.0, 96000.0, 384000.0 })
        for (int slope : { 0, 1 })
            for (float fc : { 20.0f, 40.0f, 1000.0f, 8000.0f })
            {
                SCOPED_TRACE(testing::Message() << fs << " Hz, slope " << slope << ", fc " << fc);
                for (double f : { fc / 8.0, fc / 2.0, double(fc), fc * 2.0, fc * 8.0 })
                {
                    // For fc 8 kHz, the point at 64 kHz is checked only at the 384 kHz rate.
                    if (f >= 0.45 * fs)
                        continue;
                    for (bool highPass : { true, false })
                    {
                        EXPECT_NEAR(settledPassDb(highPass, true, fc, slope, fs, f),
                                    reference::bilinearPassDb(highPass, slope == 0, fc, fs, f), 0.01)
                            << f << " Hz";
                        EXPECT_NEAR(settledPassDb(highPass, false, fc, slope, fs, f), 0.0, 1e-5) << "off";
                    }
                }
                // Both slopes pass half the power at the cutoff, 10 * log10(0.5) = -3.0103 dB, so
                // changing the slope does not move fc.
                EXPECT_NEAR(settledPassDb(true, true, fc, slope, fs, fc), -3.0103, 0.01);
            }
}

// Switching on, off or the slope glides: the filter moves from one response to the other over a
// few tens of milliseconds, its state carried through, with no step in a low sine's output, and
// settles exactly on the new setting.
TEST(PassFilter, SwitchesGlideAndSettle)
{
    const double fs = 48000.0;
    struct Case
    {
        bool highPass;
        bool fromOn, toOn;
        int fromSlope, toSlope;
    };
    const Case cases[] = { { true, true, false, 1, 1 }, { true, false, true, 1, 1 }, { true, true, true, 1, 0 },
                           { false, false, true, 1, 1 }, { false, true, true, 0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.highPass ? "HP " : "LP ") << c.fromOn << "->" << c.toOn << ", slope "
                                        << c.fromSlope << "->" << c.toSlope);
        // The tone lies on the side that the filter cuts, 60 Hz below the high pass and 400 Hz
        // above the low pass, so each switch clearly changes its level.
        const float fc = c.highPass ? 100.0f : 200.0f, f = c.highPass ? 60.0f : 400.0f;
        PassFilter filter(c.highPass);
        filter.setParameters(c.fromOn, fc, c.fromSlope);
        filter.prepare({ fs, 512, 2 });
        std::vector<float> y(static_cast<size_t>(fs));
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = float(0.5 * std::sin(2.0 * reference::pi * f * double(i) / fs));
        auto right = y; // the second channel the section runs
        long allocations = 0;
        for (int start = 0; start < int(y.size());)
        {
            // The switch needs a run to begin exactly at sample 24000. It does, because prepare
            // leaves the filter at rest and 240 runs of 100 lead up to it; another run length has
            // to divide 24000 as well.
            if (start == int(fs / 2))
                filter.setParameters(c.toOn, fc, c.toSlope);
            int run = std::min(int(y.size()) - start, 100);
            // During a glide a run may not go past the next step, so one set of coefficients holds
            // for the whole run.
            if (!filter.atRest())
                run = std::min(run, filter.samplesToStep());
            // The section is fetched anew for each run, since advance may have changed the
            // coefficients after the last one. Processing comes before advance for the same
            // reason: the run belongs to the setting it started with. A transparent filter runs
            // zero sections and leaves the samples alone.
            auto section = filter.section();
            allocations += AllocationCounter::count([&] {
                SectionCascade::process(&section, filter.isTransparent() ? 0 : 1, y.data() + start, right.data() + start, run);
                filter.advance(run);
            });
            start += run;
        }
        EXPECT_EQ(allocations, 0);
        float steady = 0.0f, around = 0.0f;
        // The largest difference between neighbouring samples stands for the slope: first over the
        // quarter second before the switch, then over the 50 ms after it, the pair that straddles
        // the switch included.
        for (size_t i = size_t(fs / 4); i < size_t(fs / 2); ++i)
            steady = std::max(steady, std::abs(y[i] - y[i - 1]));
        for (size_t i = size_t(fs / 2); i < size_t(fs / 2 + fs / 20); ++i)
            around = std::max(around, std::abs(y[i] - y[i - 1]));
        // A tone that was cut before the switch has a small slope, and one that is let through
        // afterwards rightly gets steeper. The limit therefore also admits the unfiltered sine's
        // slope, 0.5 * 2 * pi * 60 / 48000 = 0.0039 at 60 Hz, and half as much again for the
        // transition.
        EXPECT_LE(around, 1.5f * std::max(steady, float(0.5 * 2 * reference::pi * f / fs))) << "a step at the switch";
        EXPECT_TRUE(filter.atRest()) << "settled within the half second after the switch";
        EXPECT_NEAR(reference::realisedDb(*filter.section().coefficients, f, fs),
                    c.toOn ? reference::bilinearPassDb(c.highPass, c.toSlope == 0, fc, fs, f) : 0.0, 0.01);
    }
}

TEST(BandFilter, BlockProcessingEqualsPerSampleCalls)
{
    // Both channels follow the same coefficients sample for sample, whatever the run lengths.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1), frequency(30, 15000);
    BandFilter block = preparedFilter(1, 500, 4, 0.7f, 44100, 2);
    BandFilter perSample = preparedFilter(1, 500, 4, 0.7f, 44100, 2);

    for (int round = 0; round < 200; ++round)
    {
        const int n = int(rng() % 100); // odd sizes, zero included, across glide steps
        // Both filters get the new target at the same sample, and a glide is often still under way
        // when a round ends, so the position within the glide interval has to carry over between
        // calls of process.
        if (round % 7 == 0)
        {
            const float f = frequency(rng);
            block.setTargets(1, f, 4, 0.7f);
            perSample.setTargets(1, f, 4, 0.7f);
        }
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            left[size_t(i)] = noise(rng);
            right[size_t(i)] = noise(rng);
        }
        // process works in place, so the expected output needs copies taken before it runs.
        auto expectedLeft = left, expectedRight = right;
        for (size_t i = 0; i < size_t(n); ++i)
        {
            perSample.tick();
            expectedLeft[i] = perSample.processSample(expectedLeft[i], 0);
            expectedRight[i] = perSample.processSample(expectedRight[i], 1);
        }

        float* channels[] = { left.data(), right.data() };
        // With n = 0 the pointers come from empty vectors and may be null; the call must then
        // leave the glide where it was, or later rounds differ.
        block.process(channels, 2, n);
        ASSERT_EQ(left, expectedLeft) << "round " << round;
        ASSERT_EQ(right, expectedRight) << "round " << round;
    }
}

TEST(PassFilter, FrequenciesPastNyquistStayStable)
{
    // The LP's range reaches 20 kHz, past Nyquist at 22.05 kHz.
    for (int slope : { 0, 1 })
    {
        PassFilter filter(false);
        filter.setParameters(true, 20000, slope);
        filter.prepare({ 22050, 512, 2 });
        const auto& lp = *filter.section().coefficients;
        // Nyquist is 11025 Hz here, so the cutoff of 20000 Hz cannot be designed as it stands. The
        // section still has to be stable for both slopes.
        EXPECT_LT(reference::poleRadius(lp), 1.0);
        EXPECT_NEAR(reference::realisedDb(lp, 5000, 22050), 0.0, 0.1) << "transparent well below Nyquist";
    }
}
