#pragma once

#include "dsp/AnalogMatchedDesign.h"

#include <array>
#include <climits>

// The Analog designs of one band at a fixed type, frequency, Q and rate across its gain: cells every
// half dB, each fitted when first needed and kept in a few slots, with the sections in between
// interpolated. A band whose gain moves all the time (a dynamic band) fits a section only when its
// gain enters a cell it has not visited lately; gains on the grid get their own fit exactly.
class AnalogSectionTable
{
public:
    // The section with log g in place of g, the form the glides move in.
    struct Entry
    {
        double logG = 0.0, k = 1.0, m0 = 1.0, m1 = 0.0, m2 = 0.0;
        bool operator==(const Entry& o) const noexcept
        {
            return logG == o.logG && k == o.k && m0 == o.m0 && m1 == o.m1 && m2 == o.m2;
        }
    };

    static Entry entryOf(const AnalogMatchedDesign::Section& s) noexcept;

    Entry sectionFor(int type, float frequency, float gainDb, float designQ, double sampleRate) noexcept;
    void clear() noexcept { key = {}; }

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

    const Entry& cell(int index) noexcept;

    Key key;
    std::array<int, slots> cellInSlot {};
    std::array<Entry, slots> entries {};
};
