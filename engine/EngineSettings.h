#pragma once

#include "dsp/BandShape.h"
#include "engine/ProcessingMode.h"

#include <array>
#include <cstddef>

// Everything the signal chain is set to for one block: a snapshot the host adapter takes of its
// parameters once per block, so every stage sees the same settings and nothing reads a parameter
// twice. Switches are bools, choices ints, in the parameters' own units; the defaults are a new
// instance's.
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
        float frequency = 1000.0f, gainDb = 0.0f, q = 0.71f; // q as the knob has it
        Routing routing = Routing::stereo;
        bool solo = false, pre = false;
        bool dynamicOn = false, sideChain = false;
        float thresholdDb = 0.0f, ratio = 2.0f, attackMs = 10.0f, releaseMs = 100.0f, rangeDb = -6.0f,
              lookaheadMs = 0.0f;
        bool spectral = false;
        float spectralDensity = 0.5f, spectralBlend = 0.5f;

        // Every field: a band compared equal is applied as it was.
        bool operator==(const Band& o) const noexcept
        {
            return enabled == o.enabled && type == o.type && frequency == o.frequency && gainDb == o.gainDb && q == o.q
                   && routing == o.routing && solo == o.solo && pre == o.pre && dynamicOn == o.dynamicOn
                   && sideChain == o.sideChain && thresholdDb == o.thresholdDb && ratio == o.ratio
                   && attackMs == o.attackMs && releaseMs == o.releaseMs && rangeDb == o.rangeDb
                   && lookaheadMs == o.lookaheadMs && spectral == o.spectral && spectralDensity == o.spectralDensity
                   && spectralBlend == o.spectralBlend;
        }
    };
    // A field added to Band belongs in its comparison too.
    static_assert(sizeof(Band) == 64, "compare the new field in Band::operator==");

    struct PassFilter
    {
        bool enabled = true;
        float frequency = 1000.0f;
        int slope = 1; // 0: 6 dB/octave, 1: 12 dB/octave
    };

    static constexpr std::array<Band, numBands> defaultBands()
    {
        std::array<Band, numBands> bands {};
        constexpr float frequencies[numBands] = { 80.0f, 400.0f, 1000.0f, 5000.0f, 200.0f, 800.0f, 3000.0f, 10000.0f };
        for (int b = 0; b < numBands; ++b)
            bands[size_t(b)].frequency = frequencies[b];
        return bands;
    }

    int activeBands = 4; // 1 .. numBands
    std::array<Band, numBands> bands = defaultBands();
    float inputGainDb = 0.0f, outputGainDb = 0.0f;
    PassFilter highPass { true, 20.0f, 1 }, lowPass { true, 20000.0f, 1 };
    ProcessingMode mode = ProcessingMode::zeroLatency;
    int oversampling = 0;    // 0 off, 1 .. 3: 2x, 4x, 8x (Zero Latency only)
    int phaseResolution = 0; // Linear Phase: low, medium, high, maximum
    BandShape bandShape = BandShape::analog;
    bool autoGain = false;
    bool bypassed = false;
    bool delta = false;      // the output is what the EQ changes: output minus the heard input
    bool analyzerOn = false; // someone is looking at the analyzer
    bool offline = false;    // a render: designs are made in step with the audio
};
