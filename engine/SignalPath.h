#pragma once

#include "engine/ProcessingMode.h"

// The processing path that runs: a mode and, in Zero Latency, an oversampling choice (0 off,
// 1 .. 3 for 2x, 4x, 8x). A change of path waits for the bottom of a dip (see PathSwitch).
struct SignalPath
{
    ProcessingMode mode = ProcessingMode::zeroLatency;
    int oversampling = 0;

    bool operator==(const SignalPath& o) const noexcept { return mode == o.mode && oversampling == o.oversampling; }
    bool operator!=(const SignalPath& o) const noexcept { return !(*this == o); }
};
