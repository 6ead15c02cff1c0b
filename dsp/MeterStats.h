#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

// Level readings of one stereo signal, published by the audio thread once per block.
// Amplitudes are linear (1.0 = full scale); correlation runs from -1 to +1.
struct MeterStats
{
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> correlation { 0.0f };

    // Measures channels 0 and 1 of a block (channel 0 twice for a mono block) and publishes the
    // five values; a block without samples reads as silence.
    void measure(const juce::AudioBuffer<float>& buffer) noexcept
    {
        const int n = buffer.getNumSamples();
        if (n == 0 || buffer.getNumChannels() == 0)
        {
            for (auto* value : { &rmsLeft, &rmsRight, &peakLeft, &peakRight, &correlation })
                value->store(0.0f);
            return;
        }

        const float* left = buffer.getReadPointer(0);
        const float* right = buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0);

        // Eight independent float lanes per sum, so the loop vectorises; each stretch of 256
        // samples is added into double sums so long blocks keep their precision.
        double sumLeft = 0, sumRight = 0, sumProduct = 0;
        float maxLeft = 0, maxRight = 0;
        constexpr int lanes = 8, stretch = 256;
        for (int start = 0; start < n; start += stretch)
        {
            const int end = std::min(n, start + stretch);
            float sl[lanes] = {}, sr[lanes] = {}, sp[lanes] = {}, ml[lanes] = {}, mr[lanes] = {};
            int i = start;
            for (; i + lanes <= end; i += lanes)
                for (int k = 0; k < lanes; ++k)
                {
                    const float l = left[i + k], r = right[i + k];
                    sl[k] += l * l;
                    sr[k] += r * r;
                    sp[k] += l * r;
                    ml[k] = std::max(ml[k], std::abs(l));
                    mr[k] = std::max(mr[k], std::abs(r));
                }
            for (int k = 0; i < end; ++i, ++k)
            {
                const float l = left[i], r = right[i];
                sl[k] += l * l;
                sr[k] += r * r;
                sp[k] += l * r;
                ml[k] = std::max(ml[k], std::abs(l));
                mr[k] = std::max(mr[k], std::abs(r));
            }
            for (int k = 0; k < lanes; ++k)
            {
                sumLeft += double(sl[k]);
                sumRight += double(sr[k]);
                sumProduct += double(sp[k]);
                maxLeft = std::max(maxLeft, ml[k]);
                maxRight = std::max(maxRight, mr[k]);
            }
        }
        const double meanLeft = sumLeft / n, meanRight = sumRight / n;
        const double norm = std::sqrt(meanLeft * meanRight);
        const double corr = norm > 1e-10 ? juce::jlimit(-1.0, 1.0, (sumProduct / n) / norm) : 0.0;

        rmsLeft.store(float(std::sqrt(meanLeft)));
        rmsRight.store(float(std::sqrt(meanRight)));
        peakLeft.store(maxLeft);
        peakRight.store(maxRight);
        correlation.store(float(corr));
    }

    // RMS over every channel and sample; 0 for an empty block.
    static float measureRms(const juce::AudioBuffer<float>& buffer) noexcept
    {
        const int channels = buffer.getNumChannels(), n = buffer.getNumSamples();
        if (channels == 0 || n == 0)
            return 0.0f;
        double sum = 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buffer.getReadPointer(ch);
            for (int i = 0; i < n; ++i)
                sum += double(x[i]) * x[i];
        }
        return float(std::sqrt(sum / (double(channels) * n)));
    }
};
