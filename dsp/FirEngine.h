#pragma once

#include "dsp/FirBandSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// Renders the whole equaliser curve as one linear-phase 512-tap FIR per channel (256 samples of
// latency), designed from the product of the bands' responses.
class FirEngine
{
public:
    static constexpr int numTaps = 512;
    static constexpr int historyLength = numTaps - 1;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numResponseBins = fftSize / 2 + 1;
    static constexpr int linearPhaseDelay = 256;

    void prepare(const juce::dsp::ProcessSpec& spec);

    // Redesigns only when the list differs from the one the taps were made from. Returns whether
    // it designed.
    bool setParameters(const std::vector<FirBandSpec>& newBands);
    void design(const std::vector<FirBandSpec>& bandList);
    void process(juce::AudioBuffer<float>& buffer);
    // One channel in place, or its history only: an engine that is fed stays ready to take over.
    void filterChannel(float* samples, int numSamples, int channel) noexcept;
    void feedChannel(const float* samples, int numSamples, int channel) noexcept;
    void reset();

    // |H|^2 of the whole band list at bin k of the design grid (k x rate / 2048 Hz).
    const std::vector<double>& squaredMagnitude() const noexcept { return response; }

    double sampleRate = 44100.0;
    int numChannels = 2;
    bool bypassed = true;
    std::vector<FirBandSpec> bands;
    std::vector<float> taps = std::vector<float>(numTaps, 0.0f);
    std::unique_ptr<juce::dsp::FFT> fft;

    // The last 511 input samples of a channel, oldest first.
    std::vector<float> history(int channel) const;

private:
    void computeResponse(const std::vector<FirBandSpec>& bandList);
    void designLinearPhase();
    // Appends samples to a channel's line, handing `each` the window of inputs each one completes.
    template <typename Each>
    void pushThroughLine(int channel, const float* samples, int numSamples, Each&& each) noexcept;

    // Each channel's input: the 511 samples before the newest, then room to append.
    // Only when the line is full are its last 511 samples moved to the front, so the history
    // costs nothing per sample.
    static constexpr int lineLength = historyLength + 4096;

    std::vector<double> response;                 // |H|^2 per design bin
    std::vector<double> cos1, cos2;               // 2 cos w and 2 cos 2w per design bin
    std::vector<float> work, spectrum;            // 4096-float design buffers
    std::vector<float> reversedTaps;              // taps[511 - j], for a forward dot product
    std::vector<std::vector<float>> lines;
    std::vector<int> lineEnds;                    // index after the newest sample of each line
};
