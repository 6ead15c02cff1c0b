#pragma once

#include "dsp/PublishedArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// Feeds the spectrum analyzer: a mono mix of each block goes into a ring; every 4096 samples the
// capture windows them, transforms, converts to dB with a fall-only smoothing and publishes the
// spectrum for the editor.
class AnalyzerCapture
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int ringSize = 8192;
    static constexpr float floorDb = -120.0f;

    AnalyzerCapture();

    void prepare(double newSampleRate);
    void push(const juce::AudioBuffer<float>& buffer);
    // Called by the pushing thread when pushes resume after a pause: what waits in the ring is
    // old audio, so the next frame starts from the first new sample.
    void restart() noexcept { fifo.reset(); }

    // Frames computed since construction; lets callers see that a push produced a spectrum.
    int framesComputed() const noexcept { return frames; }

    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { size_t(fftSize), juce::dsp::WindowingFunction<float>::blackmanHarris,
                                                 true };
    std::atomic<double> sampleRate { 44100.0 };
    juce::AbstractFifo fifo { ringSize };
    std::vector<float> fifoBuffer;

    // The published spectra in dB (bin k at k x sampleRate / 4096 Hz) with their `readyIndex`.
    PublishedArray<numBins> outputs;

    std::vector<float> fftData;
    std::vector<float> smoothedDb;
    float displayRangeDb = 90.0f;          // written and read by the editor only
    std::atomic<float> smoothing { 0.85f }; // fall coefficient per frame, set by the editor

private:
    void computeFrame();

    int frames = 0;
};
