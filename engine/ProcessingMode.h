#pragma once

// How the bands are rendered, in the order of the "Processing Mode" choices.
enum class ProcessingMode
{
    zeroLatency = 0, // gliding IIR sections, optionally oversampled; dynamics, spectral, mid/side and solo act
    naturalPhase,    // the bands' static curves as the same sections: no latency, no dynamics
    linearPhase      // the static curve as a linear-phase FIR
};
