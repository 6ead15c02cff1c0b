#include "dsp/AnalogSectionTable.h"

#include <cmath>

void AnalogSectionTable::setBand(int type, float frequency, float designQ, double sampleRate) noexcept
{
    const Key wanted { type, frequency, designQ, sampleRate };
    if (key == wanted)
        return;
    key = wanted;
    cellInSlot.fill(INT_MIN);
    lastIndex = INT_MIN;
}

AnalogSectionTable::Correction AnalogSectionTable::correctionAt(float gainDb, Fit fit) noexcept
{
    const float position = gainDb * (1.0f / cellDb);
    const float below = std::floor(position);
    const float t = position - below;
    const int index = int(below);
    if (index != lastIndex)
    {
        lastLow = cell(index, fit);
        lastHigh = cell(index + 1, fit);
        lastIndex = index;
    }
    if (t == 0.0f)
        return lastLow;
    const Correction &low = lastLow, &high = lastHigh;
    return { low.g + (high.g - low.g) * t, low.k + (high.k - low.k) * t, low.m0 + (high.m0 - low.m0) * t,
             low.m1 + (high.m1 - low.m1) * t, low.m2 + (high.m2 - low.m2) * t };
}

const AnalogSectionTable::Correction& AnalogSectionTable::cell(int index, Fit fit) noexcept
{
    const auto slot = size_t(((index % slots) + slots) % slots);
    if (cellInSlot[slot] != index)
    {
        corrections[slot] = fit(key.type, key.frequency, float(index) * cellDb, key.q, key.rate);
        cellInSlot[slot] = index;
    }
    return corrections[slot];
}
