#pragma once

#include "dsp/BandShape.h"

// One band's spectral settings for a block.
struct SpectralParameters
{
    float frequency = 1000.0f;     // Hz
    float thresholdDb = -6.0f;
    float density = 0.5f;          // 0..1: wide and sparse .. narrow and dense
    float blend = 0.5f;            // 0..1: instantaneous .. smoothed detection floor
    float lowerNeighbourHz = 0.0f; // nearest active band below, 0 for none
    float upperNeighbourHz = 0.0f; // nearest active band above, 0 for none
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float ratio = 2.0f;
    float rangeDb = 6.0f;          // only its size matters: cuts always go down
    bool enabled = false;
    BandShape shape = BandShape::digital; // of the cut filters
};
