#include "dsp/SectionCascade.h"
#include "dsp/CascadeLanes.h"
#include "dsp/ProcessorFeatures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// Zero states and zero input give exactly zero out and leave the states at zero, whatever the
// coefficients: an idle track's filters need not run. States reach zero once a tail has decayed
// below the smallest normal float (denormals are flushed while the engine runs).
bool restsInSilence(const SectionCascade::Section* sections, int count, const float* left, const float* right,
                    int numSamples) noexcept
{
    for (int i = 0; i < count; ++i)
        for (const auto* state : { sections[i].left, sections[i].right })
            if (state != nullptr && ((*state)[0] != 0.0f || (*state)[1] != 0.0f))
                return false;
    // The bits of every sample but their signs, or-ed: an integer reduction, which vectorises.
    std::uint32_t bits = 0;
    for (const float* x : { left, right })
        for (int n = 0; n < numSamples; ++n)
        {
            std::uint32_t sample;
            std::memcpy(&sample, x + n, sizeof sample);
            bits |= sample << 1;
        }
    return bits == 0;
}
} // namespace

bool SectionCascade::supports(Path path) noexcept
{
    if (path == Path::avx2)
        return ProcessorFeatures::avx2WithFma();
    return true; // SSE2 is part of x86-64
}

SectionCascade::Path SectionCascade::fastestPath() noexcept
{
    return supports(Path::avx2) ? Path::avx2 : Path::sse2;
}

void SectionCascade::process(const Section* sections, int count, float* left, float* right, int numSamples) noexcept
{
    process(sections, count, left, right, numSamples, fastestPath());
}

void SectionCascade::process(const Section* sections, int count, float* left, float* right, int numSamples,
                             Path path) noexcept
{
    count = std::min(count, maxSections);
    if (count <= 0 || numSamples <= 0)
        return;

    if (path == Path::scalar)
    {
        for (int i = 0; i < count; ++i)
        {
            const SvfCoefficients c = *sections[i].coefficients;
            for (auto [x, state] : { std::pair { left, sections[i].left }, std::pair { right, sections[i].right } })
            {
                if (state == nullptr)
                    continue;
                float s1 = (*state)[0], s2 = (*state)[1];
                for (int n = 0; n < numSamples; ++n)
                    x[n] = c.process(x[n], s1, s2);
                *state = { s1, s2 };
            }
        }
        return;
    }
    if (restsInSilence(sections, count, left, right, numSamples))
        return;

    CascadeLanes lanes;
    const int groups = (count + 3) / 4;
    for (int i = 0; i < 4 * groups; ++i)
    {
        const int g = i / 4;
        for (int channel = 0; channel < 2; ++channel)
        {
            const int lane = 4 * channel + i % 4;
            // A lane with no section (past the last, or a channel the section leaves) passes its
            // input: unit gain and states that stay zero.
            const auto* states = i < count ? (channel == 0 ? sections[i].left : sections[i].right) : nullptr;
            const SvfCoefficients c = states != nullptr ? *sections[i].coefficients : SvfCoefficients {};
            const std::array<float, 2> state = states != nullptr ? *states : std::array<float, 2> {};
            lanes.c0[g][lane] = c.c0;
            lanes.c1[g][lane] = c.c1;
            lanes.c2[g][lane] = c.c2;
            lanes.g2[g][lane] = c.g2;
            lanes.g3[g][lane] = c.g3;
            lanes.d2[g][lane] = c.d2;
            lanes.s1[g][lane] = state[0];
            lanes.s2[g][lane] = state[1];
        }
    }

    if (path == Path::avx2)
        runCascadeAvx2(lanes, groups, left, right, numSamples);
    else
        runCascadeSse2(lanes, groups, left, right, numSamples);

    for (int i = 0; i < count; ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (auto* states = channel == 0 ? sections[i].left : sections[i].right)
            {
                const int lane = 4 * channel + i % 4;
                *states = { lanes.s1[i / 4][lane], lanes.s2[i / 4][lane] };
            }
}
