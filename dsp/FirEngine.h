#pragma once

#include "dsp/FirBandSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// Renders the whole equaliser curve as one 512-tap FIR per channel: minimum phase (no latency)
// or linear phase (256 samples of latency), designed from the product of the bands' responses.
class FirEngine
{
public:
    enum class Phase
    {
        natural,
        linear
    };

    static constexpr int numTaps = 512;
    static constexpr int historyLength = numTaps - 1;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numResponseBins = fftSize / 2 + 1;
    static constexpr int linearPhaseDelay = 256;

    explicit FirEngine(Phase phaseToUse) : phase(phaseToUse) {}

    void prepare(double newSampleRate, int channels, int maximumBlockSize);

    // Redesigns only when the list differs from the one the taps were made from. Returns whether
    // it designed.
    bool setParameters(const std::vector<FirBandSpec>& newBands);
    void design(const std::vector<FirBandSpec>& bandList);
    void process(juce::AudioBuffer<float>& buffer);
    void reset();

    // |H|^2 of the whole band list at bin k of the design grid (k x rate / 2048 Hz).
    const std::vector<double>& squaredMagnitude() const noexcept { return response; }

    const Phase phase;
    double sampleRate = 44100.0;
    int numChannels = 2;
    bool bypassed = true;
    std::vector<FirBandSpec> bands;
    std::vector<float> taps = std::vector<float>(numTaps, 0.0f);
    std::vector<std::vector<float>> history;
    std::unique_ptr<juce::dsp::FFT> fft;

private:
    void computeResponse(const std::vector<FirBandSpec>& bandList);
    void designMinimumPhase();
    void designLinearPhase();
    void filterChannel(float* samples, int numSamples, std::vector<float>& channelHistory) noexcept;

    static constexpr int chunkSize = 1024;

    std::vector<double> response;                 // |H|^2 per design bin
    std::vector<double> cos1, cos2;               // 2 cos w and 2 cos 2w per design bin
    std::vector<float> work, spectrum;            // 4096-float design buffers
    std::vector<double> reversedTaps;             // taps[511 - j], for a forward dot product
    std::vector<double> window;                   // history then the new samples, in double
};
