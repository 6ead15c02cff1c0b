#include "DspReference.h"
#include "SectionResponse.h"
#include "dsp/AnalogMatchedDesign.h"
#include "dsp/BandFilter.h"
#include "dsp/PassFilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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
                        double& where)
{
    const auto section = realised(s);
    double worst = 0.0;
    for (int i = 0; i <= 600; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, i / 600.0);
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

// Every band type against its analogue prototype, evaluated with no frequency warping, from the
// bottom of the range to the top of the band at 44.1, 48 and 96 kHz: within 0.5 dB. The one corner
// a second-order section does not reach is the cookbook shelf at Q 10 with its corner from 5 kHz up
// at 44.1 and 48 kHz (a peak and a dip an octave apart, the upper one near Nyquist); it is measured
// and held to a bound of its own.
TEST(AnalogMatchedDesign, BandsFollowTheirAnaloguePrototypesUpToNyquist)
{
    const char* names[] = { "bell", "high shelf", "low shelf", "notch" };
    double worstOutOfReach = 0.0;
    for (int type : { 0, 1, 2, 3 })
        for (double fs : { 44100.0, 48000.0, 96000.0 })
            for (double f0 : { 30.0, 200.0, 1000.0, 5000.0, 10000.0, 12000.0, 15000.0, 18000.0, 20000.0 })
                for (double knobQ : { 0.1, 0.707, 2.0, 10.0 })
                    for (float gainDb : { -18.0f, -6.0f, 6.0f, 18.0f })
                    {
                        const double q = std::clamp(double(BandFilter::designQ(type, float(knobQ))), 0.05, 20.0);
                        const auto section = AnalogMatchedDesign::bandSection(type, f0, gainDb, q, fs);
                        const int prototype = type == 3 ? 0 : type;
                        double where = 0.0;
                        const double worst = worstDeviationDb(section, fs, [&](double f)
                                                              { return reference::analogPrototypeDb(prototype, f0, gainDb, q, f); },
                                                              where);
                        EXPECT_TRUE(stableAndMinimumPhase(section)) << names[type] << " " << f0 << " Hz Q " << knobQ << " " << gainDb << " dB at " << fs;
                        const bool outOfReach = (type == 1 || type == 2) && knobQ == 10.0 && f0 >= 5000.0;
                        if (outOfReach)
                            worstOutOfReach = std::max(worstOutOfReach, worst);
                        else
                            EXPECT_LT(worst, 0.5) << names[type] << " " << f0 << " Hz Q " << knobQ << " " << gainDb << " dB at "
                                                  << fs << " Hz: " << worst << " dB off at " << where << " Hz";
                    }
    std::printf("shelves at Q 10 from 5 kHz: worst %.2f dB\n", worstOutOfReach);
    EXPECT_LT(worstOutOfReach, 3.0); // the best fit found for them is 2.2 dB off
}

// The high- and low-pass prototypes, both slopes, at corners from 20 Hz to 20 kHz: within 0.5 dB
// wherever the prototype is above -80 dB (below that the float section's own rounding speaks).
TEST(AnalogMatchedDesign, HighAndLowPassFollowTheirPrototypesUpToNyquist)
{
    for (bool highPass : { false, true })
        for (int slope : { 0, 1 })
            for (double fs : { 44100.0, 48000.0, 96000.0 })
                for (int step = 0; step <= 30; ++step)
                {
                    const double fc = 20.0 * std::pow(1000.0, step / 30.0);
                    const auto section = AnalogMatchedDesign::passSection(highPass, slope, fc, fs);
                    EXPECT_TRUE(stableAndMinimumPhase(section));
                    double where = 0.0;
                    const double worst = worstDeviationDb(section, fs, [&](double f) { return reference::analogPassDb(highPass, slope == 0, fc, f); },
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

// An Analog band plays its fit at any gain, on the half-dB grid of its fits or between them, and a
// dynamic band's moving gain lands on the same sections.
TEST(AnalogBandFilter, PlaysTheAnaloguePrototypeAtAnyGain)
{
    const double fs = 44100.0;
    for (int type : { 0, 1, 2 })
        for (float gainDb : { 6.0f, 6.3f, -11.7f, 17.9f })
            for (float f0 : { 3000.0f, 15000.0f })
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
                    EXPECT_LT(worst, 0.5) << (highPass ? "HP " : "LP ") << slope << " at " << fc << " Hz, " << fs;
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
    EXPECT_NEAR(previous, reference::analogPassDb(false, false, 16000.0, 20000.0), 0.5);
}
