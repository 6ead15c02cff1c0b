#pragma once

#include "dsp/BandShape.h"

// One band's settings for a block, as the processor reads them from its parameters.
struct BandParameters
{
    float frequency = 1000.0f; // Hz
    float gainDb = 0.0f;
    float q = 0.707f;          // for a notch already mapped to 10..40
    int type = 0;              // 0 bell, 1 high shelf, 2 low shelf, 3 notch
    BandShape shape = BandShape::digital;
    bool dynamicOn = false;
    float thresholdDb = -20.0f;
    float ratio = 2.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float rangeDb = -6.0f;     // signed: negative cuts above the threshold, positive boosts
    float lookaheadMs = 0.0f;  // the audio waits this long, dynamic or not (the detector does not)
};
