#include "AllocationCounter.h"
#include "dsp/BandCascade.h"
#include "dsp/SectionCascade.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using Path = SectionCascade::Path;

struct RandomCascade
{
    std::vector<SvfCoefficients> coefficients;
    std::vector<std::array<float, 2>> left, right;
    std::vector<int> leaves; // 0: filters both channels, 1: leaves the left, 2: the right

    // `leaving`: the sections leave one channel each, as mid and side bands do: 1 the left, 2 the
    // right, 3 either at random.
    RandomCascade(std::mt19937& rng, int count, double fs, int leaving = 0)
    {
        std::uniform_real_distribution<float> frequency(20, 20000), gain(-18, 18), q(0.1f, 10);
        for (int i = 0; i < count; ++i)
        {
            coefficients.push_back(BandFilter::designSection(int(rng() % 4), frequency(rng), gain(rng), q(rng), fs));
            leaves.push_back(leaving == 3 ? int(rng() % 3) : leaving);
        }
        left.assign(size_t(count), {});
        right.assign(size_t(count), {});
    }

    void process(float* l, float* r, int n, Path path)
    {
        std::vector<SectionCascade::Section> sections;
        for (size_t i = 0; i < coefficients.size(); ++i)
            sections.push_back({ &coefficients[i], leaves[i] == 1 ? nullptr : &left[i], leaves[i] == 2 ? nullptr : &right[i] });
        SectionCascade::process(sections.data(), int(sections.size()), l, r, n, path);
    }
};

float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}
} // namespace

// Every vector path the machine can run gives the scalar reference's samples: SSE2 the same bits
// (the same operations in the same order), AVX2 within the rounding of its fused multiply-adds.
// Random cascades of 1..12 sections, runs of 0..300 samples, states carried from run to run, every
// fourth run silent (the sections ring on: a silent run is skipped only once they have died out).
// Some cascades have sections that leave one channel as it is: a channel every section leaves
// comes out bit for bit as it went in.
TEST(SectionCascade, VectorPathsEqualTheScalarReference)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (Path path : { Path::sse2, Path::avx2 })
    {
        if (!SectionCascade::supports(path))
        {
            std::printf("path %d not supported here\n", int(path));
            continue;
        }
        for (int trial = 0; trial < 60; ++trial)
        {
            const int count = 1 + trial % SectionCascade::maxSections;
            const double fs = trial % 3 == 0 ? 44100.0 : trial % 3 == 1 ? 96000.0 : 384000.0;
            auto seed = rng();
            std::mt19937 a(seed), b(seed);
            const int leaving = trial % 7 == 1 ? 1 : trial % 7 == 2 ? 2 : trial % 7 == 3 ? 3 : 0;
            RandomCascade reference(a, count, fs, leaving), vector(b, count, fs, leaving);

            for (int run = 0; run < 12; ++run)
            {
                const int n = run == 0 ? 0 : int(rng() % 301);
                std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
                for (int i = 0; i < n && run % 4 != 3; ++i)
                {
                    l[size_t(i)] = noise(rng);
                    r[size_t(i)] = trial % 5 == 0 ? l[size_t(i)] : noise(rng);
                }
                auto expectedL = l, expectedR = r;
                const auto inputL = l, inputR = r;
                reference.process(expectedL.data(), expectedR.data(), n, Path::scalar);
                vector.process(l.data(), r.data(), n, path);
                if (leaving == 1 || leaving == 2)
                    ASSERT_EQ(leaving == 1 ? l : r, leaving == 1 ? inputL : inputR) << "trial " << trial << " run " << run;

                if (path == Path::sse2)
                {
                    ASSERT_EQ(l, expectedL) << "trial " << trial << " run " << run;
                    ASSERT_EQ(r, expectedR) << "trial " << trial << " run " << run;
                }
                else
                {
                    float scale = 1e-3f;
                    for (const auto* expected : { &expectedL, &expectedR })
                        for (float x : *expected)
                            scale = std::max(scale, std::abs(x));
                    ASSERT_LT(largestDifference(l, expectedL), 2e-5f * scale) << "trial " << trial << " run " << run;
                    ASSERT_LT(largestDifference(r, expectedR), 2e-5f * scale) << "trial " << trial << " run " << run;
                }
                if (trial % 5 == 0 && leaving == 0)
                    ASSERT_EQ(l, r) << "identical channels must stay identical";
            }
        }
    }
}

// The band cascade steps every band's glide exactly where each band filter on its own would:
// moving bands, settled bands and bands that start moving again, in runs of any length.
TEST(SectionCascade, BandCascadeFollowsEachBandsGlide)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> noise(-1, 1), frequency(30, 15000), gain(-12, 12);
    const juce::dsp::ProcessSpec spec { 48000, 512, 2 };
    std::array<BandFilter, 6> cascaded, alone;
    for (size_t i = 0; i < cascaded.size(); ++i)
        for (auto* f : { &cascaded[i], &alone[i] })
        {
            f->setTargets(BandFilter::bell, 100.0f * float(i + 1), 3, 0.707f);
            f->prepare(spec);
        }

    BandFilter* bands[6];
    for (size_t i = 0; i < 6; ++i)
        bands[i] = &cascaded[i];

    for (int round = 0; round < 120; ++round)
    {
        if (round % 15 == 0)
        {
            const size_t moved = rng() % 6;
            const float f = frequency(rng), g = gain(rng);
            cascaded[moved].setTargets(BandFilter::bell, f, g, 0.707f);
            alone[moved].setTargets(BandFilter::bell, f, g, 0.707f);
        }
        const int n = int(rng() % 200);
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        for (auto* x : { &l, &r })
            for (auto& v : *x)
                v = noise(rng);
        auto expectedL = l, expectedR = r;
        float* expected[] = { expectedL.data(), expectedR.data() };
        for (auto& band : alone)
            band.process(expected, 2, n);

        const long allocations = AllocationCounter::count([&] { BandCascade::process(bands, 6, l.data(), r.data(), n); });
        EXPECT_EQ(allocations, 0);
        ASSERT_LT(largestDifference(l, expectedL), 1e-4f) << "round " << round;
        ASSERT_LT(largestDifference(r, expectedR), 1e-4f) << "round " << round;
        for (size_t i = 0; i < 6; ++i)
            ASSERT_EQ(cascaded[i].frequency(), alone[i].frequency()) << "band " << i << " glided on another schedule";
    }
}
