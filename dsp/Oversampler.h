#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// 2x, 4x or 8x oversampling of two channels with half-band equiripple FIR stages: the filters,
// delays and integer-latency compensation of JUCE's maximum-quality FIR oversampler, computed
// without moving any history (each stage keeps a line of past inputs in front of the new ones)
// and with loops over whole runs of samples that the compiler vectorises.
class Oversampler
{
public:
    static constexpr int numChannels = 2;

    explicit Oversampler(int numStages);

    // Sizes the lines for blocks of up to the spec's maximum (host samples) and clears them.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();

    // Upsamples a block (at most the prepared size) into the oversampler's own buffer.
    juce::dsp::AudioBlock<float> processUp(const juce::dsp::AudioBlock<const float>& input) noexcept;
    // Downsamples what `processUp` returned (possibly changed in place) into `output`.
    void processDown(juce::dsp::AudioBlock<float>& output) noexcept;

    int factor() const noexcept { return 1 << int(stages.size()); }
    // The delay the round trip adds, in host samples: a whole number.
    int latencySamples() const noexcept { return latency; }
    // The same for an oversampler of `numStages` stages, without making one.
    static int latencyOf(int numStages);

private:
    // A half-band filter of length 4m + 3 as its non-zero even taps (one of each symmetric pair)
    // and its centre tap.
    struct HalfBand
    {
        std::vector<float> taps;
        float centre = 0.0f;
        int halfOrder = 0; // (length - 1) / 2, odd

        void design(float transitionWidth, float stopbandDb);
    };

    struct Stage
    {
        HalfBand up, down;
        // Per channel: history in front of the new samples. The up line holds the inputs
        // (doubled), the down lines the even and odd inputs of the high rate.
        std::array<std::vector<float>, numChannels> upLine, downEven, downOdd;
        std::vector<float> evenOutputs; // the up filter's even outputs, before they are spread out
        juce::AudioBuffer<float> output; // the stage's high-rate samples
        int maxInput = 0;
    };

    static void addSymmetricTaps(const HalfBand& filter, const float* line, float* output, int count) noexcept;
    static void upsample(const HalfBand& filter, std::vector<float>& line, float* evenOutputs, const float* input,
                         float* output, int numInput) noexcept;
    static void downsample(const HalfBand& filter, std::vector<float>& even, std::vector<float>& odd,
                           const float* input, float* output, int numOutput) noexcept;

    // The fraction of a host sample that makes the latency whole: a first-order Thiran all-pass
    // behind a delay of 0 or 1 samples, the arithmetic of JUCE's Thiran delay line in a loop of
    // its own.
    struct FractionalDelay
    {
        float alpha = 0.0f;
        int whole = 0;
        std::array<std::array<float, 2>, numChannels> inputs {}; // x[n - 1], x[n - 2]
        std::array<float, numChannels> output {};                 // y[n - 1]

        void setDelay(float samples) noexcept;
        void reset() noexcept;
        void process(float* left, float* right, int count) noexcept;
    };

    std::vector<Stage> stages;
    FractionalDelay fractionalDelay;
    float fractionalDelaySamples = 0.0f;
    int latency = 0;
};
