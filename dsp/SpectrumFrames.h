#pragma once

#include "dsp/SpectrumTransform.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The input spectrum the spectral bands search: the latest 2048 samples of a signal's mono mix,
// Hann-windowed and transformed once every 2048 input samples, counted from `prepare` whatever
// the block size, so that the spectral bands' frame rate (and every time constant expressed
// in frames) is the same at any buffer size. While nobody needs frames the blocks are only
// counted; the first frame after that waits for a full history. One instance serves all the bands.
class SpectrumFrames
{
public:
    static constexpr int size = SpectrumTransform::size;
    static constexpr int hop = size;
    static constexpr int numBins = SpectrumTransform::numBins;

    // With the transform of the owner's other spectra, or one of its own.
    explicit SpectrumFrames(SpectrumTransform* shared = nullptr);

    void reset();

    // Feeds a block. At each hop boundary inside it (once 2048 samples have arrived), computes the
    // frame if `computeFrames` and calls onFrame(magnitudes), magnitudes[k] = |X_k| / 2048.
    template <typename OnFrame>
    void push(const juce::AudioBuffer<float>& buffer, bool computeFrames, OnFrame&& onFrame)
    {
        const int channels = buffer.getNumChannels();
        const float scale = 1.0f / float(std::max(1, channels));
        // In runs that end at the ring's end or at a frame, so the inner loops stay plain.
        for (int start = 0; start < buffer.getNumSamples();)
        {
            const int run = std::min({ buffer.getNumSamples() - start, size - writeIndex, hop - sinceFrame });
            float* to = history.data() + writeIndex;
            if (channels == 0)
                std::fill(to, to + run, 0.0f);
            else
            {
                const float* first = buffer.getReadPointer(0, start);
                for (int i = 0; i < run; ++i)
                    to[i] = first[i];
                for (int ch = 1; ch < channels; ++ch)
                {
                    const float* more = buffer.getReadPointer(ch, start);
                    for (int i = 0; i < run; ++i)
                        to[i] += more[i];
                }
                for (int i = 0; i < run; ++i)
                    to[i] *= scale;
            }
            writeIndex = (writeIndex + run) % size;
            count = std::min(count + run, size);
            sinceFrame += run;
            start += run;
            if (sinceFrame < hop)
                continue;
            sinceFrame = 0;
            if (computeFrames && count == size)
            {
                computeFrame();
                onFrame(magnitudes.data());
            }
        }
    }

    // Counts a block without keeping it, for while nobody needs the frames: the schedule goes on
    // (frames stay on the same samples), and the history starts again from silence.
    void skip(int numSamples) noexcept
    {
        sinceFrame = (sinceFrame + numSamples) % hop;
        if (count > 0)
        {
            std::fill(history.begin(), history.end(), 0.0f);
            count = 0;
        }
    }

    // The latest 2048 input samples, oldest first.
    void copyRecentInput(float* destination) const noexcept;
    // Samples to come before the next frame is due: an owner that splits its blocks there has
    // each frame's consequences begin on the same sample at any block size.
    int samplesUntilFrame() const noexcept { return hop - sinceFrame; }
    // The spectrum of the last frame computed: |X_k| / 2048, k <= 1024.
    const float* latestMagnitudes() const noexcept { return magnitudes.data(); }

private:
    void computeFrame();

    std::unique_ptr<SpectrumTransform> ownTransform;
    SpectrumTransform* transform;
    std::vector<float> history, magnitudes;
    int writeIndex = 0; // a ring: the oldest sample sits here once full
    int count = 0;
    int sinceFrame = 0;
};
