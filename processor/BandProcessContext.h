#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What a band needs to render itself in one block.
struct BandProcessContext
{
    // Zero Latency runs everything; Natural Phase the bands' static curves (the IIR cascade is the
    // minimum-phase response of the curve); Linear Phase none, its FIR renders the curve.
    bool bandsRun = true;
    bool dynamicsRun = true; // dynamic, spectral and side-chain functions
    // The external detector signal at the work buffer's rate and length, or null.
    const juce::AudioBuffer<float>* sideChainBuffer = nullptr;
    // The band stage's signal: the output channels, at the host or the oversampled rate.
    juce::AudioBuffer<float>& workBuffer;
    double workRate = 44100.0;
};
