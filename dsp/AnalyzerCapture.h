#pragma once

#include "dsp/PublishedArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// Feeds the spectrum analyzer: a mono mix of each block goes into a ring; every 4096 samples the
// capture windows them, transforms, converts to dB and publishes the spectrum for the window, which
// smooths it as its own speed setting says.
class AnalyzerCapture
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int ringSize = 8192;
    static constexpr float floorDb = -120.0f;
    // Frame numbers count modulo this, so that they stay exact as floats.
    static constexpr int frameNumberModulus = 1 << 20;

    AnalyzerCapture();

    void prepare(const juce::dsp::ProcessSpec& spec);
    // Forgets the audio waiting in the ring: when pushes resume after a pause it is old, so the
    // next frame starts from the first new sample. The pushing thread only.
    void reset() noexcept { fifo.reset(); }
    void push(const juce::AudioBuffer<float>& buffer);

    // Frames computed since construction; lets callers see that a push produced a spectrum.
    int framesComputed() const noexcept { return frames; }
    int samplesWaiting() const noexcept { return fifo.getNumReady(); }
    double sampleRate() const noexcept { return rate.load(); }

    // Reader side, any thread: the latest spectrum in dB (bin k at k x sampleRate / 4096 Hz) and
    // the number of the frame it is (modulo frameNumberModulus). False if the audio thread
    // overtook every attempt.
    bool readSpectrum(float* destination, int& frameNumber) const noexcept;

private:
    void computeFrame();

    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { size_t(fftSize), juce::dsp::WindowingFunction<float>::blackmanHarris,
                                                 true };
    std::atomic<double> rate { 44100.0 };
    juce::AbstractFifo fifo { ringSize };
    std::vector<float> fifoBuffer;
    std::vector<float> fftData;
    int frames = 0;

    // The spectrum in dB followed by its frame number, published together.
    PublishedArray<numBins + 1> outputs;
};
