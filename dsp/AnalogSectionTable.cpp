#include "dsp/AnalogSectionTable.h"

#include <cmath>

AnalogSectionTable::Entry AnalogSectionTable::entryOf(const AnalogMatchedDesign::Section& s) noexcept
{
    return { std::log(s.g), s.k, s.m0, s.m1, s.m2 };
}

AnalogSectionTable::Entry AnalogSectionTable::sectionFor(int type, float frequency, float gainDb, float designQ,
                                                         double sampleRate) noexcept
{
    const Key wanted { type, frequency, designQ, sampleRate };
    if (!(key == wanted))
    {
        key = wanted;
        cellInSlot.fill(INT_MIN);
    }

    const float position = gainDb / cellDb;
    const float below = std::floor(position);
    const float t = position - below;
    const int index = int(below);
    const Entry low = cell(index);
    if (t == 0.0f)
        return low;
    const Entry& high = cell(index + 1);
    const double u = t;
    return { low.logG + (high.logG - low.logG) * u, low.k + (high.k - low.k) * u, low.m0 + (high.m0 - low.m0) * u,
             low.m1 + (high.m1 - low.m1) * u, low.m2 + (high.m2 - low.m2) * u };
}

const AnalogSectionTable::Entry& AnalogSectionTable::cell(int index) noexcept
{
    const auto slot = size_t(((index % slots) + slots) % slots);
    if (cellInSlot[slot] != index)
    {
        entries[slot] = entryOf(AnalogMatchedDesign::bandSection(key.type, key.frequency, float(index) * cellDb, key.q, key.rate));
        cellInSlot[slot] = index;
    }
    return entries[slot];
}
