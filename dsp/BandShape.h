#pragma once

// How the bands and the HP/LP are designed. Digital: the bilinear transform of the analogue
// prototypes, whose curves squeeze towards Nyquist. Analog: sections matched to the prototypes'
// magnitude on the real frequency axis, keeping their shape up to Nyquist. The order is the
// parameter's.
enum class BandShape
{
    analog = 0,
    digital = 1
};
