#pragma once

#include <array>
#include <climits>
#include <cmath>

// The Analog fits of one band, and what each changes in its digital design, at a fixed type,
// frequency, Q and rate, across its gain: cells every half dB, each fitted when first needed and kept in a few
// slots, with the gains in between interpolated. A band whose gain moves all the time (a dynamic
// band) fits only when its gain enters a cell it has not visited lately; a gain on the grid reads
// its own fit exactly.
class AnalogSectionTable
{
public:
    // The fit as factors of the digital section's g and k and additions to its mix: applied to any
    // digital section it leaves g and k positive, so the section stays stable.
    struct Correction // floats: an instance keeps many of them, and a float is finer than anyone hears
    {
        float g = 1.0f, k = 1.0f, m0 = 0.0f, m1 = 0.0f, m2 = 0.0f;
        bool operator==(const Correction& o) const noexcept
        {
            return g == o.g && k == o.k && m0 == o.m0 && m1 == o.m1 && m2 == o.m2;
        }
    };
    // A fitted section in the kernel's prototype form.
    struct Section
    {
        float g = 1.0f, k = 1.0f, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    };
    // A cell: the fit, and what it changes in the digital design.
    struct Cell
    {
        Section fit;
        Correction correction;
    };
    using Fit = Cell (*)(int type, float frequency, float gainDb, float designQ, double sampleRate);

    // The band the corrections are for; a different one forgets the cells.
    void setBand(int type, float frequency, float designQ, double sampleRate) noexcept;
    // At a gain: the correction, or the fitted section itself, interpolated between the cells.
    Correction correctionAt(float gainDb, Fit fit) noexcept
    {
        const float t = locate(gainDb, fit);
        const auto &low = lastLow.correction, &high = lastHigh.correction;
        return { low.g + (high.g - low.g) * t, low.k + (high.k - low.k) * t, low.m0 + (high.m0 - low.m0) * t,
                 low.m1 + (high.m1 - low.m1) * t, low.m2 + (high.m2 - low.m2) * t };
    }
    Section sectionAt(float gainDb, Fit fit) noexcept
    {
        const float t = locate(gainDb, fit);
        const auto &low = lastLow.fit, &high = lastHigh.fit;
        return { low.g + (high.g - low.g) * t, low.k + (high.k - low.k) * t, low.m0 + (high.m0 - low.m0) * t,
                 low.m1 + (high.m1 - low.m1) * t, low.m2 + (high.m2 - low.m2) * t };
    }

private:
    static constexpr float cellDb = 0.5f;
    static constexpr int slots = 16;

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

    // Makes the two cells around a gain the last read, and gives the position between them.
    float locate(float gainDb, Fit fit) noexcept
    {
        const float position = gainDb * (1.0f / cellDb);
        const float below = std::floor(position);
        const int index = int(below);
        if (index != lastIndex)
            readCells(index, fit);
        return position - below;
    }
    void readCells(int index, Fit fit) noexcept;
    const Cell& cell(int index, Fit fit) noexcept;

    Key key;
    std::array<int, slots> cellInSlot {};
    std::array<Cell, slots> cells {};
    // The pair of cells read last: a moving gain mostly stays between them from step to step.
    int lastIndex = INT_MIN;
    Cell lastLow, lastHigh;
};
