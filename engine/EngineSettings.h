#pragma once

#include "engine/ProcessingMode.h"

#include <array>

// Everything the signal chain is set to for one block: a snapshot the host adapter takes of its
// parameters once per block, so every stage sees the same settings and nothing reads a parameter
// twice. Switches are bools, choices ints, in the parameters' own units.
struct EngineSettings
{
    static constexpr int numBands = 8;

    enum class Routing
    {
        stereo = 0,
        mid,
        side
    };

    struct Band
    {
        bool enabled = true;
        int type = 0; // 0 bell, 1 high shelf, 2 low shelf, 3 notch
        float frequency = 1000.0f, gainDb = 0.0f, q = 0.707f; // q as the knob has it
        Routing routing = Routing::stereo;
        bool solo = false, pre = false;
        bool dynamicOn = false, sideChain = false;
        float thresholdDb = -20.0f, ratio = 2.0f, attackMs = 10.0f, releaseMs = 100.0f, rangeDb = -6.0f,
              lookaheadMs = 0.0f;
        bool spectral = false;
        float spectralDensity = 0.5f, spectralBlend = 0.5f;
    };

    struct PassFilter
    {
        bool enabled = false;
        float frequency = 1000.0f;
        int slope = 1; // 0: 6 dB/octave, 1: 12 dB/octave
    };

    int activeBands = 4; // 1 .. numBands
    std::array<Band, numBands> bands {};
    float inputGainDb = 0.0f, outputGainDb = 0.0f;
    PassFilter highPass, lowPass;
    ProcessingMode mode = ProcessingMode::zeroLatency;
    int oversampling = 0;    // 0 off, 1 .. 3: 2x, 4x, 8x (Zero Latency only)
    int phaseResolution = 0; // Linear Phase: low, medium, high, maximum
    bool autoGain = false;
    bool bypassed = false;
    bool analyzerOn = false; // someone is looking at the analyzer
    bool offline = false;    // a render: designs are made in step with the audio
};
