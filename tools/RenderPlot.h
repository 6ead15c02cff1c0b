#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <complex>
#include <vector>

// A picture of what a render did: the curve that played, measured from the input and the output
// themselves (their cross spectrum over the input's, so it shows dynamic bands as they moved on
// average and Linear Phase as its filter realised it), over the two long-term spectra. Sixth-octave
// bands from 20 Hz to 20 kHz (or the rate's top); where the input has nothing to measure with, the
// curve is left out rather than guessed.
class RenderPlot
{
public:
    RenderPlot(double sampleRate, int numChannels);

    // The input and the output as they go by, in step: sample n of the output (latency removed)
    // is what sample n of the input became.
    void addInput(const juce::AudioBuffer<float>& buffer, int start, int count);
    void addOutput(const juce::AudioBuffer<float>& buffer, int start, int count);

    juce::Image draw(const juce::String& title);

    // The PNG of `image`, marked as this program's, so a later plot may replace it.
    static juce::MemoryBlock encode(const juce::Image& image);
    static bool isEarlierPlot(const juce::File& file);

    // Where things are drawn: frequency left to right on a log scale, the curve's gain on the left
    // axis (+/-24 dB), the spectra's level on the right (dBFS of a full-scale sine, 0 to -120).
    static constexpr int width = 1200, height = 640;
    static constexpr float left = 70.0f, right = 1130.0f, top = 60.0f, bottom = 580.0f;
    static constexpr float curveRangeDb = 24.0f, levelFloorDb = -120.0f;
    static float frequencyToX(double hz);
    static float curveDbToY(double dB);
    static float levelDbToY(double dBFS);

    // The measured curve, the input's and the output's levels of each band, in dB; the curve is
    // NaN where the input is too quiet to measure it.
    struct Band
    {
        double frequency, curveDb, inputDb, outputDb;
    };
    std::vector<Band> bands();

private:
    void analyseFrame();

    static constexpr int order = 13, size = 1 << order, hop = size / 2;
    const double sampleRate;
    const int channels;
    juce::dsp::FFT fft { order };
    std::vector<float> window;
    std::vector<std::vector<float>> input, output; // samples from `first` on, per channel
    juce::int64 first = 0, inputEnd = 0, outputEnd = 0;
    int frames = 0;
    std::vector<double> inputPower, outputPower; // per bin, summed over channels and frames
    std::vector<std::complex<double>> cross;     // conj(input) x output, per bin
    std::vector<float> scratchIn, scratchOut;
};
