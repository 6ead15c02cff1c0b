/*
 * Fits are made lazily: setBand empties the slots when the band changes, and the next gain lookup
 * refits just the two cells around it.
 */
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

void AnalogSectionTable::readCells(int index, Fit fit) noexcept
{
    lastLow = cell(index, fit);
    lastHigh = cell(index + 1, fit);
    lastIndex = index;
}

const AnalogSectionTable::Section& AnalogSectionTable::cell(int index, Fit fit) noexcept
{
    // The second remainder keeps negative indices in range: -3 gives (-3 + 8) % 8 = 5, a slot it
    // shares with 5 and 13.
    const auto slot = size_t(((index % slots) + slots) % slots);
    if (cellInSlot[slot] != index)
    {
        cells[slot] = fit(key.type, key.frequency, float(index) * cellDb, key.q, key.rate);
        cellInSlot[slot] = index;
    }
    return cells[slot];
}
