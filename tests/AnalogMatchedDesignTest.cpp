#include "DspReference.h"
#include "SectionResponse.h"
#include "dsp/AnalogMatchedDesign.h"
#include "dsp/BandFilter.h"
#include "dsp/PassFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace
{
SvfCoefficients realised(const AnalogMatchedDesign::Section& s)
{
    return SvfCoefficients::fromPrototype(s.g, s.k, s.m0, s.m1, s.m2);
}

// Stable (g, k > 0: both poles in the left half-plane before the transform) and minimum phase (the
// numerator m0 s^2 + (m0 k + m1) s + (m0 + m2) has no coefficient of the other sign, so no zero in
// the right half-plane), and stable as the float section runs it.
::testing::AssertionResult stableAndMinimumPhase(const AnalogMatchedDesign::Section& s)
{
    const double a = s.m0, b = s.m0 * s.k + s.m1, c = s.m0 + s.m2;
    const double tolerance = 1e-9 * std::max({ std::abs(a), std::abs(b), std::abs(c) });
    const bool samesign = (a >= -tolerance && b >= -tolerance && c >= -tolerance) || (a <= tolerance && b <= tolerance && c <= tolerance);
    if (!(s.g > 0.0 && s.k > 0.0))
        return ::testing::AssertionFailure() << "unstable prototype g " << s.g << " k " << s.k;
    if (!samesign)
        return ::testing::AssertionFailure() << "a zero in the right half-plane: " << a << " " << b << " " << c;
    if (!(reference::poleRadius(realised(s)) < 1.0))
        return ::testing::AssertionFailure() << "pole radius " << reference::poleRadius(realised(s));
    return ::testing::AssertionSuccess();
}

// The largest deviation in dB of the realised section from a reference over 20 Hz .. 20 kHz.
double worstDeviationDb(const AnalogMatchedDesign::Section& s, double fs, const std::function<double(double)>& referenceDb,
                        double& where, int points = 600)
{
    const auto section = realised(s);
    double worst = 0.0;
    for (int i = 0; i <= points; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, double(i) / points);
        const double expected = referenceDb(f);
        if (expected < -80.0)
            continue; // below what a float section resolves
        const double deviation = std::abs(reference::realisedDb(section, f, fs) - expected);
        if (deviation > worst)
        {
            worst = deviation;
            where = f;
        }
    }
    return worst;
}
} // namespace

// Every band type against its analogue prototype, evaluated with no frequency warping, at random
// settings on the parameters' own resolution (0.1 Hz, Q 0.01, 0.1 dB; gains over the whole range a
// dynamic band reaches), at 44.1 and 48 kHz. Every section is stable and minimum phase. Bells and
// notches are within 0.5 dB everywhere; so are shelves wherever the curve's features stay below a
// quarter of the rate. Above, sharp shelves reach further than any second-order section follows
// (how near the design comes to the best one is the next test's), and are held to the bounds
// measured for them.
TEST(AnalogMatchedDesign, BandsFollowTheirAnaloguePrototypesAtRandomSettings)
{
    const char* names[] = { "bell", "high shelf", "low shelf", "notch" };
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto onStep = [](double value, double step) { return std::round(value / step) * step; };
    for (double fs : { 44100.0, 48000.0 })
        for (int type : { 0, 1, 2, 3 })
        {
            double worstLow = 0.0, worstHigh = 0.0;
            int beyondHalfDb = 0;
            const int settings = 10000;
            for (int n = 0; n < settings; ++n)
            {
                const double f0 = onStep(20.0 * std::pow(1000.0, unit(random)), 0.1);
                const float knobQ = float(onStep(0.1 + 9.9 * unit(random), 0.01));
                const float gainDb = float(onStep(-36.0 + 72.0 * unit(random), 0.1));
                const double q = std::clamp(double(BandFilter::designQ(type, knobQ)), 0.05, 20.0);
                const auto section = AnalogMatchedDesign::bandSection(type, f0, gainDb, q, fs);
                ASSERT_TRUE(stableAndMinimumPhase(section)) << names[type] << " " << f0 << " Hz Q " << knobQ << " " << gainDb << " dB at " << fs;
                const int prototype = type == 3 ? 0 : type;
                double where = 0.0;
                const double worst = worstDeviationDb(section, fs, [&](double f) { return reference::analogPrototypeDb(prototype, f0, gainDb, q, f); },
                                                      where, 200);
                // The highest corner of the curve: a shelf's upper one lies 10^(|gain| / 80) above
                // the knob's frequency (its zeros' or poles' own frequency).
                const double upperCorner = type == 1 || type == 2 ? f0 * std::pow(10.0, std::abs(gainDb) / 80.0) : f0;
                const bool low = upperCorner * (1.0 + 1.0 / q) * std::pow(10.0, std::abs(gainDb) / 80.0) < 0.25 * fs;
                (low ? worstLow : worstHigh) = std::max(low ? worstLow : worstHigh, worst);
                beyondHalfDb += worst > 0.5 ? 1 : 0;
                const bool shelf = type == 1 || type == 2;
                if (low || !shelf)
                    EXPECT_LT(worst, 0.5) << names[type] << " " << f0 << " Hz Q " << knobQ << " " << gainDb << " dB at " << fs
                                          << ": " << worst << " dB off at " << where << " Hz";
            }
            std::printf("%s at %.0f Hz: worst %.2f dB below a quarter of the rate, %.2f dB above; %d of %d beyond 0.5 dB\n",
                        names[type], fs, worstLow, worstHigh, beyondHalfDb, settings);
            const bool shelf = type == 1 || type == 2;
            EXPECT_LT(worstHigh, shelf ? (fs < 46000.0 ? 2.2 : 1.3) : 0.5) << names[type] << " at " << fs;
            EXPECT_LE(beyondHalfDb, shelf ? settings * 7 / 100 : 0) << names[type] << " at " << fs;
        }
}

namespace
{
// A section in the bilinear form (n2 s^2 + n1 s + n0) / (s^2 + k s + 1), s = j tan(w / 2) / g, in
// double: every positive g, k, n0, n1, n2 is a stable, minimum-phase section, and every such
// section is one of these.
struct AnySection
{
    double g, k, n2, n1, n0;

    double db(double f, double fs) const
    {
        const double x = std::pow(std::tan(reference::pi * f / fs) / g, 2.0);
        const double a = n0 - n2 * x;
        return 10.0 * std::log10((a * a + n1 * n1 * x) / ((1.0 - x) * (1.0 - x) + k * k * x));
    }
};

double worstOffDb(const AnySection& s, double fs, const std::function<double(double)>& referenceDb)
{
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, i / 200.0);
        worst = std::max(worst, std::abs(s.db(f, fs) - referenceDb(f)));
    }
    return worst;
}

// The smallest largest deviation any second-order section with the prototype's DC gain (n0)
// reaches: Nelder-Mead over the logarithms of the other four numbers, restarted from its best with
// ever smaller simplices.
double bestAnySectionDb(AnySection start, double fs, const std::function<double(double)>& referenceDb)
{
    using Point = std::array<double, 4>;
    const auto section = [n0 = start.n0](const Point& p) { return AnySection { std::exp(p[0]), std::exp(p[1]), std::exp(p[2]), std::exp(p[3]), n0 }; };
    const auto cost = [&](const Point& p) { return worstOffDb(section(p), fs, referenceDb); };
    Point best = { std::log(start.g), std::log(start.k), std::log(start.n2), std::log(start.n1) };
    double bestCost = cost(best);
    for (double size : { 0.3, 0.1, 0.03 })
    {
        std::array<Point, 5> simplex;
        std::array<double, 5> costs;
        for (size_t i = 0; i < simplex.size(); ++i)
        {
            simplex[i] = best;
            if (i > 0)
                simplex[i][i - 1] += size;
            costs[i] = cost(simplex[i]);
        }
        for (int iteration = 0; iteration < 1500; ++iteration)
        {
            size_t worst = 0, next = 0, lowest = 0;
            for (size_t i = 1; i < simplex.size(); ++i)
            {
                if (costs[i] > costs[worst])
                    worst = i;
                if (costs[i] < costs[lowest])
                    lowest = i;
            }
            next = lowest;
            for (size_t i = 0; i < simplex.size(); ++i)
                if (i != worst && costs[i] > costs[next])
                    next = i;
            Point centre {};
            for (size_t i = 0; i < simplex.size(); ++i)
                if (i != worst)
                    for (size_t j = 0; j < 4; ++j)
                        centre[j] += simplex[i][j] / 4.0;
            const auto along = [&](double t)
            {
                Point p;
                for (size_t j = 0; j < 4; ++j)
                    p[j] = centre[j] + t * (simplex[worst][j] - centre[j]);
                return p;
            };
            const Point reflected = along(-1.0);
            const double reflectedCost = cost(reflected);
            if (reflectedCost < costs[lowest])
            {
                const Point expanded = along(-2.0);
                const double expandedCost = cost(expanded);
                simplex[worst] = expandedCost < reflectedCost ? expanded : reflected;
                costs[worst] = std::min(expandedCost, reflectedCost);
            }
            else if (reflectedCost < costs[next])
            {
                simplex[worst] = reflected;
                costs[worst] = reflectedCost;
            }
            else
            {
                const Point contracted = along(0.5);
                const double contractedCost = cost(contracted);
                if (contractedCost < costs[worst])
                {
                    simplex[worst] = contracted;
                    costs[worst] = contractedCost;
                }
                else
                    for (size_t i = 0; i < simplex.size(); ++i)
                        if (i != lowest)
                        {
                            for (size_t j = 0; j < 4; ++j)
                                simplex[i][j] = simplex[lowest][j] + 0.5 * (simplex[i][j] - simplex[lowest][j]);
                            costs[i] = cost(simplex[i]);
                        }
            }
        }
        for (size_t i = 0; i < simplex.size(); ++i)
            if (costs[i] < bestCost)
            {
                bestCost = costs[i];
                best = simplex[i];
            }
    }
    return bestCost;
}
} // namespace

// Where a curve reaches towards Nyquist, the design comes near the best any second-order section
// can do: within half a dB of the prototype from 20 Hz to 20 kHz, or, where no section gets that
// close, within a few tenths of the best (found here by a search of its own over all stable,
// minimum-phase sections that keep the level below the curve where the prototype has it, in
// double). The DC gain is held: a section that moved the whole band below a shelf to spread a
// sharp shelf's error near Nyquist would be nearer in dB and further from what a mix needs. The settings: the sharp shelves and top-octave bells once
// measured 0.8 to 3.4 dB off, and random ones in the top two octaves at the parameters' resolution.
TEST(AnalogMatchedDesign, ComesNearTheBestAnySectionCanDoNearNyquist)
{
    struct Case
    {
        int type;
        double f0;
        float knobQ, gainDb;
        double fs;
    };
    std::vector<Case> cases = { { 1, 10000.0, 4.0f, -13.5f, 44100.0 }, { 1, 7000.0, 3.0f, 18.0f, 44100.0 },
                                { 1, 14000.0, 9.0f, 13.5f, 48000.0 }, { 1, 17000.0, 10.0f, 12.0f, 44100.0 },
                                { 0, 15000.0, 2.0f, 12.0f, 44100.0 }, { 2, 5621.3f, 0.46f, 15.9f, 44100.0 } };
    std::mt19937 random(3101);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto onStep = [](double value, double step) { return std::round(value / step) * step; };
    for (int n = 0; n < 200; ++n)
    {
        const int type = n % 4;
        const double low = type == 1 || type == 2 ? 5000.0 : 8000.0;
        cases.push_back({ type, onStep(low * std::pow(18000.0 / low, unit(random)), 0.1), float(onStep(0.1 + 9.9 * unit(random), 0.01)),
                          float(onStep(-36.0 + 72.0 * unit(random), 0.1)), (n / 4) % 2 == 0 ? 44100.0 : 48000.0 });
    }
    double largestShortfall = -1.0;
    for (const auto& c : cases)
    {
        const int prototype = c.type == 3 ? 0 : c.type;
        const double q = std::clamp(double(BandFilter::designQ(c.type, c.knobQ)), 0.05, 20.0);
        const auto referenceDb = [&](double f) { return reference::analogPrototypeDb(prototype, c.f0, c.gainDb, q, f); };
        const auto s = AnalogMatchedDesign::bandSection(c.type, c.f0, c.gainDb, q, c.fs);
        const AnySection ours { s.g, s.k, s.m0, s.m1 + s.m0 * s.k, s.m2 + s.m0 };
        const double oursDb = worstOffDb(ours, c.fs, referenceDb);
        if (oursDb <= 0.5)
            continue;
        const double bestDb = bestAnySectionDb(ours, c.fs, referenceDb);
        largestShortfall = std::max(largestShortfall, oursDb - bestDb);
        EXPECT_LE(oursDb, bestDb + 0.3) << "type " << c.type << " " << c.f0 << " Hz Q " << c.knobQ << " " << c.gainDb << " dB at "
                                        << c.fs << ": " << oursDb << " dB off, the best section " << bestDb;
    }
    std::printf("largest shortfall from the best section where beyond 0.5 dB: %.2f dB\n", largestShortfall);
}

// The high- and low-pass prototypes, both slopes, at corners from 20 Hz to 20 kHz: within 0.5 dB
// wherever the prototype is above -60 dB, the low-pass near Nyquist included.
TEST(AnalogMatchedDesign, HighAndLowPassFollowTheirPrototypesUpToNyquist)
{
    for (bool highPass : { false, true })
        for (int slope : { 0, 1 })
            for (double fs : { 44100.0, 48000.0, 96000.0 })
                for (int step = 0; step <= 30; ++step)
                {
                    // Each filter over its parameter's range: HP 20 Hz-2 kHz, LP 200 Hz-20 kHz.
                    const double fc = (highPass ? 20.0 : 200.0) * std::pow(100.0, step / 30.0);
                    const auto section = AnalogMatchedDesign::passSection(highPass, slope, fc, fs);
                    EXPECT_TRUE(stableAndMinimumPhase(section));
                    double where = 0.0;
                    const double worst = worstDeviationDb(section, fs, [&](double f)
                                                          {
                                                              const double db = reference::analogPassDb(highPass, slope == 0, fc, f);
                                                              return db < -60.0 ? -1000.0 : db;
                                                          },
                                                          where);
                    EXPECT_LT(worst, 0.5) << (highPass ? "HP " : "LP ") << (slope == 0 ? "6" : "12") << " dB/oct at " << fc
                                          << " Hz, " << fs << " Hz: " << worst << " dB off at " << where << " Hz";
                }
}

// A gain at the floor silences the band, as the digital design does, and the design takes any
// frequency, Q and rate the plug-in can hand it without a non-finite number.
TEST(AnalogMatchedDesign, EdgesOfTheRangesGiveFiniteStableSections)
{
    const auto floor = AnalogMatchedDesign::bandSection(0, 1000.0, -100.0f, 1.0, 48000.0);
    EXPECT_EQ(floor.m0, 0.0);
    EXPECT_EQ(floor.m1, 0.0);
    EXPECT_EQ(floor.m2, 0.0);

    for (double fs : { 22050.0, 44100.0, 192000.0, 8.0 * 192000.0 })
        for (double f0 : { 1.0, 20.0, 0.499 * fs, fs })
            for (double q : { 0.05, 20.0 })
                for (float gainDb : { -30.0f, 0.0f, 30.0f })
                    for (int type : { 0, 1, 2 })
                    {
                        const auto s = AnalogMatchedDesign::bandSection(type, f0, gainDb, q, fs);
                        for (double v : { s.g, s.k, s.m0, s.m1, s.m2 })
                            ASSERT_TRUE(std::isfinite(v)) << type << " " << f0 << " " << q << " " << gainDb << " " << fs;
                        EXPECT_TRUE(stableAndMinimumPhase(s)) << type << " " << f0 << " " << q << " " << gainDb << " " << fs;
                    }
}

namespace
{
BandFilter analogFilter(int type, float frequency, float gainDb, float designQ, double fs)
{
    BandFilter filter;
    filter.setShape(BandShape::analog);
    filter.setTargets(type, frequency, gainDb, designQ);
    filter.prepare({ fs, 512, 2 });
    return filter;
}

// Runs a filter over silence for a while so that its glides take their steps.
void settle(BandFilter& filter, int samples)
{
    std::vector<float> left(static_cast<size_t>(samples)), right(static_cast<size_t>(samples));
    float* channels[] = { left.data(), right.data() };
    filter.process(channels, 2, samples);
}

// Glides a filter to rest a step at a time, watching its realised response at one frequency: the
// largest change from one step to the next, and (in `last`) where it ends.
double largestStepToRest(BandFilter& filter, double frequency, double& last)
{
    const double fs = filter.sampleRate();
    last = reference::realisedDb(filter.sectionCoefficients(), frequency, fs);
    double largest = 0.0;
    for (int step = 0; step < 2000 && !filter.atRest(); ++step)
    {
        settle(filter, BandFilter::glideInterval);
        const double now = reference::realisedDb(filter.sectionCoefficients(), frequency, fs);
        largest = std::max(largest, std::abs(now - last));
        last = now;
    }
    return largest;
}
} // namespace

// An Analog band plays its design at any gain, and a dynamic band's moving gain lands on the same
// sections.
TEST(AnalogBandFilter, PlaysTheAnaloguePrototypeAtAnyGain)
{
    const double fs = 44100.0;
    for (int type : { 0, 1, 2 })
        for (float gainDb : { 6.0f, 6.3f, -11.7f, 17.9f })
            for (float f0 : { 3000.0f, 9000.0f })
            {
                auto filter = analogFilter(type, f0, gainDb, 0.9f, fs);
                double where = 0.0;
                const auto within = [&](const BandFilter& f)
                {
                    const auto section = f.sectionCoefficients();
                    double worst = 0.0;
                    for (int i = 0; i <= 300; ++i)
                    {
                        const double f1 = 20.0 * std::pow(1000.0, i / 300.0);
                        const double d = std::abs(reference::realisedDb(section, f1, fs)
                                                  - reference::analogPrototypeDb(type, f0, gainDb, 0.9, f1));
                        if (d > worst)
                            worst = d, where = f1;
                    }
                    return worst;
                };
                EXPECT_LT(within(filter), 0.5) << type << " " << gainDb << " dB at " << f0 << " Hz, off at " << where;

                // The same gain reached as a dynamic movement from 0 dB.
                auto moving = analogFilter(type, f0, 0.0f, 0.9f, fs);
                moving.setTargets(type, f0, 0.0f, 0.9f);
                moving.setGainOffset(gainDb);
                settle(moving, int(fs));
                EXPECT_LT(within(moving), 0.5) << "moved to " << gainDb << " dB, type " << type << " at " << f0 << " Hz";
            }
}

namespace
{
// The largest gain of a section anywhere from 10 Hz to Nyquist, in dB.
double peakDb(const SvfCoefficients& c, double fs)
{
    double peak = -1000.0;
    for (int i = 0; i <= 400; ++i)
        peak = std::max(peak, reference::realisedDb(c, 10.0 * std::pow(0.5 * fs / 10.0, i / 400.0), fs));
    return peak;
}

struct Setting
{
    int type;
    float frequency, gainDb, q;
    BandShape shape = BandShape::analog;
};

BandFilter filterAt(const Setting& s, double fs)
{
    BandFilter filter;
    filter.setShape(s.shape);
    filter.setTargets(s.type, s.frequency, s.gainDb, BandFilter::designQ(s.type, s.q));
    filter.prepare({ fs, 512, 2 });
    return filter;
}

// Moves a filter from one setting to another in one step and glides it to rest, checking every
// section on the way: stable, minimum phase, its peak never more than 1 dB over the larger of the
// two ends' peaks (or of the design of the values on the way). Also runs `input` through it
// meanwhile and returns the output's peak.
float glideChecked(const Setting& from, const Setting& to, double fs, const std::vector<float>& input = {}, bool betweenDesigns = false)
{
    auto filter = filterAt(from, fs);
    filter.setGlidesBetweenDesigns(betweenDesigns);
    const double bound = std::max(peakDb(filterAt(from, fs).sectionCoefficients(), fs),
                                  peakDb(filterAt(to, fs).sectionCoefficients(), fs)) + 1.0;
    filter.setShape(to.shape);
    filter.setTargets(to.type, to.frequency, to.gainDb, BandFilter::designQ(to.type, to.q));
    std::vector<float> left(BandFilter::glideInterval), right(BandFilter::glideInterval);
    float peak = 0.0f;
    size_t played = 0;
    for (int step = 0; step < 4000 && !filter.atRest(); ++step)
    {
        for (size_t i = 0; i < left.size(); ++i, ++played)
            left[i] = right[i] = input.empty() ? 0.0f : input[played % input.size()];
        float* channels[] = { left.data(), right.data() };
        filter.process(channels, 2, BandFilter::glideInterval);
        for (float y : left)
            peak = std::max(peak, std::abs(y));
        const auto& c = filter.sectionCoefficients();
        EXPECT_LT(reference::poleRadius(c), 1.0) << "step " << step;
        EXPECT_LE(reference::zeroRadius(c), 1.0 + 1e-6) << "step " << step;
        // Where the values on the way make the prototype itself peak higher (a sharp shelf's Q
        // and gain from different ends), the bound is that design's peak.
        double designPeak = -1000.0;
        for (auto shape : { from.shape, to.shape })
        {
            BandFilter here;
            here.setShape(shape);
            here.setTargets(filter.type(), filter.frequency(), filter.gainDb() + filter.gainOffsetDb(), filter.q());
            here.prepare({ fs, 512, 2 });
            designPeak = std::max(designPeak, peakDb(here.sectionCoefficients(), fs) + 1.0);
        }
        const double stepPeak = peakDb(c, fs);
        EXPECT_LE(stepPeak, std::max(bound, designPeak)) << "step " << step;
        if (stepPeak > std::max(bound, designPeak) || !(reference::zeroRadius(c) <= 1.0 + 1e-6))
            break;
    }
    EXPECT_TRUE(filter.atRest());
    return peak;
}
} // namespace

// Every section on a glide is a design of the values on the way, or (a static band's glides)
// between the designs at its ends: the moves that once swelled or left minimum phase, and random
// one-step jumps across the whole range, in both shapes.
TEST(AnalogBandFilter, GlidesStayStableMinimumPhaseAndWithinTheirEnds)
{
    for (bool betweenDesigns : { false, true })
    {
        SCOPED_TRACE(betweenDesigns ? "gliding between the designs at the ends" : "designing every step");
        const double fs = 48000.0;
        std::vector<float> sine960(50);
        for (size_t i = 0; i < sine960.size(); ++i) // 960 Hz: 50 samples hold one period
            sine960[i] = float(0.1 * std::sin(2.0 * reference::pi * double(i) / 50.0));
        {
            SCOPED_TRACE("Bell -10 dB 1 kHz, Q 0.1 to 10, a 960 Hz sine at 0.1 playing");
            const float peak = glideChecked({ 0, 1000.0f, -10.0f, 0.1f }, { 0, 1000.0f, -10.0f, 10.0f }, fs,
                                            sine960, betweenDesigns);
            EXPECT_LT(peak, 0.1f * 1.12f) << "the output swelled over the input";
        }
        {
            SCOPED_TRACE("Bell -10 dB 5.6 kHz, Q 0.13 to 7.5");
            glideChecked({ 0, 5600.0f, -10.0f, 0.13f }, { 0, 5600.0f, -10.0f, 7.5f }, fs, {}, betweenDesigns);
        }
        for (double rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE("High shelf Q 10 +18 dB, 12 to 12.6 kHz");
            glideChecked({ 1, 12000.0f, 18.0f, 10.0f }, { 1, 12600.0f, 18.0f, 10.0f }, rate, {}, betweenDesigns);
        }

        std::mt19937 random(31);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto randomSetting = [&](int type)
        {
            return Setting { type, 20.0f * std::pow(1000.0f, unit(random)), -18.0f + 36.0f * unit(random),
                           0.1f + 9.9f * unit(random),
                           unit(random) < 0.5f ? BandShape::analog : BandShape::digital };
        };
        for (int move = 0; move < 120; ++move)
        {
            const int type = move % 4;
            const auto from = randomSetting(type), to = randomSetting(type);
            SCOPED_TRACE(::testing::Message()
                         << "type " << type << " from " << from.frequency << " Hz " << from.gainDb << " dB Q "
                         << from.q << " to " << to.frequency << " Hz " << to.gainDb << " dB Q " << to.q);
            glideChecked(from, to, move % 2 == 0 ? 44100.0 : 48000.0, {}, betweenDesigns);
        }
    }
}

// A spectral cut glides between the designs at the ends of each move instead of designing every
// step: retargeted in the middle of its glides (depth, frequency and Q, as a followed peak moves),
// every section on the way is stable and minimum phase, moves by a glide's step (under 1 dB at the
// cut's frequency) and peaks no more than 1 dB over the larger of the section it left and the
// design it goes to; once settled it plays exactly a fresh filter's design of its targets.
TEST(AnalogBandFilter, ACutGlidesBetweenTheDesignsAtItsEnds)
{
    std::mt19937 random(12);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (double fs : {44100.0, 48000.0})
    {
        BandFilter cut;
        cut.setShape(BandShape::analog);
        cut.setGlidesBetweenDesigns(true);
        cut.setTargets(BandFilter::bell, 3000.0f, 0.0f, 1.0f);
        cut.prepare({ fs, 512, 2 });
        float frequency = 3000.0f;
        for (int move = 0; move < 60; ++move)
        {
            frequency = std::clamp(frequency * (0.9f + 0.2f * unit(random)), 40.0f, 20000.0f);
            const float depth = -18.0f * unit(random), q = 1.0f + 7.0f * unit(random);
            const double bound = std::max(peakDb(cut.sectionCoefficients(), fs),
                                          peakDb(realised(AnalogMatchedDesign::bandSection(BandFilter::bell, frequency, depth, q, fs)), fs))
                                 + 1.0;
            cut.setTargets(BandFilter::bell, frequency, depth, q);
            const int steps = move % 5 == 4 ? 2000 : 1 + int(random() % 40); // now and then to rest
            double before = reference::realisedDb(cut.sectionCoefficients(), frequency, fs);
            for (int step = 0; step < steps && !cut.atRest(); ++step)
            {
                settle(cut, BandFilter::glideInterval);
                const auto& c = cut.sectionCoefficients();
                const double now = reference::realisedDb(c, frequency, fs);
                ASSERT_LT(std::abs(now - before), 1.0) << "a jump at move " << move << ", step " << step;
                before = now;
                ASSERT_LT(reference::poleRadius(c), 1.0) << "move " << move << ", step " << step;
                ASSERT_LE(reference::zeroRadius(c), 1.0 + 1e-6) << "move " << move << ", step " << step;
                ASSERT_LE(peakDb(c, fs), bound) << "move " << move << ", step " << step;
            }
        }
        settle(cut, 4000 * BandFilter::glideInterval);
        ASSERT_TRUE(cut.atRest());
        BandFilter fresh;
        fresh.setShape(BandShape::analog);
        fresh.setTargets(BandFilter::bell, cut.targetFrequency(), cut.targetGainDb(), cut.q());
        fresh.prepare({ fs, 512, 2 });
        EXPECT_EQ(cut.sectionCoefficients(), fresh.sectionCoefficients()) << fs;
    }
}

// Nearby settings give nearby curves: a tenth of a dB, a tenth of a hertz or a hundredth of Q
// further, the section's curve moves as its prototype's does, to within a quarter of a dB at the
// sharpest shelves near Nyquist and hundredths elsewhere, wherever the setting is (the settings
// where separately fitted cells once disagreed by up to 18 dB included).
TEST(AnalogMatchedDesign, NearbySettingsGiveNearbyCurves)
{
    struct Case
    {
        int type;
        double f0, q;
        float gainDb;
        double fs;
    };
    std::vector<Case> cases = { { 1, 4446.5, 0.45, 16.9f, 48000.0 }, { 2, 5621.3, 0.46, 15.9f, 44100.0 },
                                { 1, 17544.8, 9.9, 6.3f, 44100.0 }, { 1, 11100.0, 0.4, 24.9f, 384000.0 } };
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 400; ++n)
        cases.push_back({ n % 4, 20.0 * std::pow(1000.0, unit(random)), 0.1 + 9.9 * unit(random), float(-36.0 + 72.0 * unit(random)),
                          n % 2 == 0 ? 44100.0 : 48000.0 });
    for (const auto& c : cases)
    {
        const int prototype = c.type == 3 ? 0 : c.type;
        const double q = std::clamp(double(BandFilter::designQ(c.type, float(c.q))), 0.05, 20.0);
        const auto curve = [&](double f0, double designQ, float gainDb, double f)
        {
            return reference::realisedDb(realised(AnalogMatchedDesign::bandSection(c.type, f0, gainDb, designQ, c.fs)), f, c.fs)
                   - reference::analogPrototypeDb(prototype, f0, gainDb, designQ, f);
        };
        double worst = 0.0;
        for (int i = 0; i <= 200; ++i)
        {
            const double f = 20.0 * std::pow(1000.0, i / 200.0);
            const double here = curve(c.f0, q, c.gainDb, f);
            for (double moved : { curve(c.f0, q, c.gainDb + 0.1f, f), curve(c.f0 + 0.1, q, c.gainDb, f), curve(c.f0, q + 0.01, c.gainDb, f) })
                worst = std::max(worst, std::abs(moved - here));
        }
        EXPECT_LT(worst, 0.25) << "type " << c.type << " " << c.f0 << " Hz Q " << c.q << " " << c.gainDb << " dB at " << c.fs;
    }
}

// A change of shape glides from the section playing to the other shape's, and back: no step in the
// response is larger than a glide's, and Digital ends on exactly its own design.
TEST(AnalogBandFilter, AChangeOfShapeGlidesBothWays)
{
    const double fs = 48000.0;
    BandFilter filter;
    filter.setTargets(BandFilter::bell, 15000.0f, 12.0f, 2.0f);
    filter.prepare({ fs, 512, 2 });
    const auto digital = filter.sectionCoefficients();
    EXPECT_EQ(digital, BandFilter::designSection(BandFilter::bell, 15000.0, 12.0f, 2.0, fs));

    for (BandShape to : { BandShape::analog, BandShape::digital })
    {
        filter.setShape(to);
        double last = 0.0;
        const double largestStep = largestStepToRest(filter, 17000.0, last);
        EXPECT_TRUE(filter.atRest());
        EXPECT_GT(largestStep, 0.0);  // it moved: the shapes differ by dB at 17 kHz
        EXPECT_LT(largestStep, 0.25); // and no step jumped
    }
    EXPECT_EQ(filter.sectionCoefficients(), digital);

    // Flipped to Analog and back three steps later, in the middle of the glide.
    filter.setShape(BandShape::analog);
    settle(filter, 3 * BandFilter::glideInterval);
    filter.setShape(BandShape::digital);
    double last = 0.0;
    EXPECT_LT(largestStepToRest(filter, 17000.0, last), 0.25);
    EXPECT_EQ(filter.sectionCoefficients(), digital);
}

// A dynamic Analog band near the top, its gain moved far from where it started, then retuned: the
// response moves by glide-sized steps only, from the fits it was playing.
TEST(AnalogBandFilter, RetuningAMovedBandGlidesFromWhereItWas)
{
    const double fs = 44100.0;
    auto filter = analogFilter(BandFilter::bell, 15000.0f, 12.0f, 2.0f, fs);
    filter.setGainOffset(-10.0f);
    settle(filter, int(fs));
    filter.setTargets(BandFilter::bell, 14000.0f, 12.0f, 2.0f);
    double last = 0.0;
    EXPECT_LT(largestStepToRest(filter, 17500.0, last), 0.25);
    EXPECT_TRUE(filter.atRest());
    EXPECT_NEAR(last, reference::analogPrototypeDb(0, 14000.0, 2.0, 2.0, 17500.0), 0.5);

    // Retuned with its gain untouched, a band ends on exactly the section a fresh one plays.
    for (bool moveQ : { false, true })
    {
        auto retuned = analogFilter(BandFilter::bell, 15000.0f, 12.0f, 2.0f, fs);
        retuned.setTargets(BandFilter::bell, moveQ ? 15000.0f : 9000.0f, 12.0f, moveQ ? 5.0f : 2.0f);
        largestStepToRest(retuned, 17500.0, last);
        EXPECT_EQ(retuned.sectionCoefficients(), analogFilter(BandFilter::bell, moveQ ? 15000.0f : 9000.0f, 12.0f, moveQ ? 5.0f : 2.0f, fs)
                                                     .sectionCoefficients());
    }
}

// On the way a glide plays matched sections; once the values have arrived it glides on to the
// resting fit, and from there it sets off again by a glide: a sharp high shelf near Nyquist (one of
// the cells, 1.7 dB off when matched), whose matched section and resting fit differ by more
// than half a dB, moved a little in frequency and by its
// dynamic gain, in both kinds of glide. No step moves the response anywhere from 5 to 20 kHz by
// more than a part of what a jump between the two would, and at rest the band plays exactly the
// resting fit, which follows the prototype where the matched section does not.
TEST(AnalogBandFilter, ArrivesOnTheRestingFitAndSetsOffFromItByGlides)
{
    const double fs = 48000.0;
    const auto fitOf = [fs](float frequency, float gainDb, AnalogMatchedDesign::Fit fit)
    { return realised(AnalogMatchedDesign::bandSection(BandFilter::highShelf, frequency, gainDb, 9.0, fs, fit)); };
    const auto offDb = [fs](const SvfCoefficients& c, float frequency, float gainDb)
    {
        double worst = 0.0;
        for (int i = 0; i <= 200; ++i)
        {
            const double f = 20.0 * std::pow(1000.0, i / 200.0);
            worst = std::max(worst, std::abs(reference::realisedDb(c, f, fs) - reference::analogPrototypeDb(1, frequency, gainDb, 9.0, f)));
        }
        return worst;
    };
    // The largest change of the response from one step to the next, over 5 to 20 kHz, to rest.
    const auto largestStep = [fs](BandFilter& filter)
    {
        const auto responseOf = [fs](const SvfCoefficients& c)
        {
            std::array<double, 31> db {};
            for (size_t i = 0; i < db.size(); ++i)
                db[i] = reference::realisedDb(c, 5000.0 * std::pow(4.0, double(i) / 30.0), fs);
            return db;
        };
        auto before = responseOf(filter.sectionCoefficients());
        double largest = 0.0;
        for (int step = 0; step < 4000 && !filter.atRest(); ++step)
        {
            settle(filter, BandFilter::glideInterval);
            const auto now = responseOf(filter.sectionCoefficients());
            for (size_t i = 0; i < now.size(); ++i)
                largest = std::max(largest, std::abs(now[i] - before[i]));
            before = now;
        }
        return largest;
    };

    const double matchedOff = offDb(fitOf(14000.0f, 13.5f, AnalogMatchedDesign::Fit::moving), 14000.0f, 13.5f);
    const double restingOff = offDb(fitOf(14000.0f, 13.5f, AnalogMatchedDesign::Fit::resting), 14000.0f, 13.5f);
    EXPECT_LT(restingOff, 0.9);
    EXPECT_GT(matchedOff, restingOff + 0.25);
    // What a jump between the two would move the response by, somewhere from 5 to 20 kHz.
    double jump = 0.0;
    for (int i = 0; i <= 30; ++i)
    {
        const double f = 5000.0 * std::pow(4.0, i / 30.0);
        jump = std::max(jump, std::abs(reference::realisedDb(fitOf(14000.0f, 13.5f, AnalogMatchedDesign::Fit::moving), f, fs)
                                       - reference::realisedDb(fitOf(14000.0f, 13.5f, AnalogMatchedDesign::Fit::resting), f, fs)));
    }
    ASSERT_GT(jump, 0.5);
    for (bool betweenDesigns : { true, false })
    {
        SCOPED_TRACE(betweenDesigns ? "gliding between designs" : "designing every step");
        auto filter = analogFilter(BandFilter::highShelf, 13900.0f, 13.5f, 9.0f, fs);
        filter.setGlidesBetweenDesigns(betweenDesigns);
        EXPECT_EQ(filter.sectionCoefficients(), fitOf(13900.0f, 13.5f, AnalogMatchedDesign::Fit::resting));

        filter.setTargets(BandFilter::highShelf, 14000.0f, 13.5f, 9.0f);
        EXPECT_LT(largestStep(filter), 0.4 * jump);
        ASSERT_TRUE(filter.atRest());
        EXPECT_EQ(filter.sectionCoefficients(), fitOf(14000.0f, 13.5f, AnalogMatchedDesign::Fit::resting));

        filter.setGainOffset(-0.5f);
        EXPECT_LT(largestStep(filter), 0.4 * jump);
        ASSERT_TRUE(filter.atRest());
        EXPECT_EQ(filter.sectionCoefficients(), fitOf(14000.0f, 13.0f, AnalogMatchedDesign::Fit::resting));
    }
}

// The HP and LP in the Analog shape play their fits, and a change of shape during playback glides.
TEST(AnalogPassFilter, PlaysTheFitAndGlidesBetweenShapes)
{
    for (double fs : { 44100.0, 96000.0 })
        for (bool highPass : { false, true })
            for (int slope : { 0, 1 })
                for (float fc : { 40.0f, 2000.0f, 16000.0f })
                {
                    PassFilter filter(highPass);
                    filter.setShape(BandShape::analog);
                    filter.setParameters(true, fc, slope);
                    filter.prepare({ fs, 512, 2 });
                    double worst = 0.0;
                    for (int i = 0; i <= 300; ++i)
                    {
                        const double f = 20.0 * std::pow(1000.0, i / 300.0), expected = reference::analogPassDb(highPass, slope == 0, fc, f);
                        if (expected > -80.0)
                            worst = std::max(worst, std::abs(reference::realisedDb(*filter.section().coefficients, f, fs) - expected));
                    }
                    EXPECT_LT(worst, 0.75) << (highPass ? "HP " : "LP ") << slope << " at " << fc << " Hz, " << fs;
                }

    // LP 12 dB/oct at 16 kHz at 44.1 kHz: the shapes differ by 14 dB at 20 kHz. The shape flipped,
    // flipped back at once and flipped again: the response moves by small steps only.
    const double fs = 44100.0;
    PassFilter filter(false);
    filter.setParameters(true, 16000.0f, 1);
    filter.prepare({ fs, 512, 2 });
    double previous = reference::realisedDb(*filter.section().coefficients, 20000.0, fs), largestStep = 0.0;
    for (int i = 0; i < 22050; ++i)
    {
        if (i == 100 || i == 11025)
            filter.setShape(BandShape::analog);
        if (i == 400)
            filter.setShape(BandShape::digital);
        filter.advance(1);
        const double now = reference::realisedDb(*filter.section().coefficients, 20000.0, fs);
        largestStep = std::max(largestStep, std::abs(now - previous));
        previous = now;
    }
    EXPECT_LT(largestStep, 0.25);
    EXPECT_TRUE(filter.atRest());
    EXPECT_NEAR(previous, reference::analogPassDb(false, false, 16000.0, 20000.0), 0.75);

    // Random moves of everything a host can automate, a few milliseconds apart: every section on
    // the way is stable and minimum phase.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (bool highPass : { false, true })
    {
        PassFilter moving(highPass);
        moving.prepare({ fs, 512, 2 });
        double worstZero = 0.0, worstPole = 0.0;
        for (int i = 0; i < 44100; ++i)
        {
            if (i % 200 == 0)
            {
                moving.setShape(unit(random) < 0.5f ? BandShape::analog : BandShape::digital);
                moving.setParameters(unit(random) < 0.7f, (highPass ? 20.0f : 200.0f) * std::pow(100.0f, unit(random)), unit(random) < 0.5f ? 0 : 1);
            }
            moving.advance(1);
            worstZero = std::max(worstZero, reference::zeroRadius(*moving.section().coefficients));
            worstPole = std::max(worstPole, reference::poleRadius(*moving.section().coefficients));
        }
        EXPECT_LE(worstZero, 1.0 + 1e-6) << (highPass ? "HP" : "LP");
        EXPECT_LT(worstPole, 1.0) << (highPass ? "HP" : "LP");
    }
}
