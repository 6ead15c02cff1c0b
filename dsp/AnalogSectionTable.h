#pragma once

#include <array>
#include <climits>
#include <cmath>

// The Analog fits of one band at a fixed type, frequency, Q and rate, across its gain: cells every
// half dB, each fitted when first needed and kept in a few slots, with the gains in between
// interpolated. A band whose gain moves all the time (a dynamic band) fits only when its gain
// enters a cell it has not visited lately; a gain on the grid reads its own fit exactly. An
// instance keeps dozens of these, so the cells are few and in floats (finer than anyone hears).
class AnalogSectionTable
{
public:
    // A fitted section in the kernel's prototype form.
    struct Section
    {
        float g = 1.0f, k = 1.0f, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    };
    using Fit = Section (*)(int type, float frequency, float gainDb, float designQ, double sampleRate);

    // The band the fits are for; a different one forgets the cells.
    void setBand(int type, float frequency, float designQ, double sampleRate) noexcept;

    // The fit at a gain, interpolated between the cells around it.
    Section sectionAt(float gainDb, Fit fit) noexcept
    {
        const float position = gainDb * (1.0f / cellDb);
        const float below = std::floor(position);
        const int index = int(below);
        if (index != lastIndex)
            readCells(index, fit);
        const float t = position - below;
        const auto &low = lastLow, &high = lastHigh;
        return { low.g + (high.g - low.g) * t, low.k + (high.k - low.k) * t, low.m0 + (high.m0 - low.m0) * t,
                 low.m1 + (high.m1 - low.m1) * t, low.m2 + (high.m2 - low.m2) * t };
    }

private:
    static constexpr float cellDb = 0.5f;
    static constexpr int slots = 8;

    struct Key
    {
        int type = -1;
        float frequency = 0.0f, q = 0.0f;
        double rate = 0.0;
        bool operator==(const Key& o) const noexcept
        {
            return type == o.type && frequency == o.frequency && q == o.q && rate == o.rate;
        }
    };

    void readCells(int index, Fit fit) noexcept;
    const Section& cell(int index, Fit fit) noexcept;

    Key key;
    std::array<int, slots> cellInSlot {};
    std::array<Section, slots> cells {};
    // The pair of cells read last: a moving gain mostly stays between them from step to step.
    int lastIndex = INT_MIN;
    Section lastLow, lastHigh;
};
