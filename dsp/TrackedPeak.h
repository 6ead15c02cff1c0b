#pragma once

// A resonance the spectral processor follows from frame to frame.
struct TrackedPeak
{
    float frequency = 0.0f; // Hz
    float magnitude = 0.0f; // linear, bin magnitude / 2048
    float depthDb = 0.0f;   // how far it stands above the detection floor
    int age = 0;            // frames since it was last matched
    int id = -1;            // -1 for a fresh candidate
};
