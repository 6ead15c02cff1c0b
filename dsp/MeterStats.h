#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// Level readings of one stereo signal, published by the audio thread once per block.
// Amplitudes are linear (1.0 = full scale); correlation runs from -1 to +1.
struct MeterStats
{
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> correlation { 0.0f };

    // Silence.
    void clear() noexcept
    {
        for (auto* value : { &rmsLeft, &rmsRight, &peakLeft, &peakRight, &correlation })
            value->store(0.0f, std::memory_order_relaxed);
    }

    // Measures channels 0 and 1 of a block (channel 0 twice for a mono block) and publishes the
    // five values; a block without samples reads as silence.
    void measure(const juce::AudioBuffer<float>& buffer) noexcept
    {
        const int n = buffer.getNumSamples();
        if (n == 0 || buffer.getNumChannels() == 0)
        {
            clear();
            return;
        }

        const float* left = buffer.getReadPointer(0);
        const float* right = buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0);

        // Eight independent float lanes per sum, as two vectors of four (the compiler does not
        // turn a per-lane loop into vectors by itself); each stretch of 256 samples is added into
        // double sums so long blocks keep their precision.
        using Quad = float __attribute__((vector_size(16)));
        using QuadBits = std::int32_t __attribute__((vector_size(16)));
        constexpr int lanes = 8, stretch = 256;
        double sumLeft = 0, sumRight = 0, sumProduct = 0;
        float maxLeft = 0, maxRight = 0;
        for (int start = 0; start < n; start += stretch)
        {
            const int end = std::min(n, start + stretch);
            Quad sl[2] {}, sr[2] {}, sp[2] {}, ml[2] {}, mr[2] {};
            int i = start;
            for (; i + lanes <= end; i += lanes)
                for (int h = 0; h < 2; ++h)
                {
                    Quad l, r;
                    std::memcpy(&l, left + i + 4 * h, sizeof l);
                    std::memcpy(&r, right + i + 4 * h, sizeof r);
                    sl[h] += l * l;
                    sr[h] += r * r;
                    sp[h] += l * r;
                    const Quad al = Quad(QuadBits(l) & 0x7fffffff), ar = Quad(QuadBits(r) & 0x7fffffff);
                    ml[h] = ml[h] > al ? ml[h] : al;
                    mr[h] = mr[h] > ar ? mr[h] : ar;
                }
            for (int k = 0; k < lanes; ++k)
            {
                sumLeft += double(sl[k / 4][k % 4]);
                sumRight += double(sr[k / 4][k % 4]);
                sumProduct += double(sp[k / 4][k % 4]);
                maxLeft = std::max(maxLeft, ml[k / 4][k % 4]);
                maxRight = std::max(maxRight, mr[k / 4][k % 4]);
            }
            for (; i < end; ++i)
            {
                const float l = left[i], r = right[i];
                sumLeft += double(l * l);
                sumRight += double(r * r);
                sumProduct += double(l * r);
                maxLeft = std::max(maxLeft, std::abs(l));
                maxRight = std::max(maxRight, std::abs(r));
            }
        }
        const double meanLeft = sumLeft / n, meanRight = sumRight / n;
        const double norm = std::sqrt(meanLeft * meanRight);
        const double corr = norm > 1e-10 ? juce::jlimit(-1.0, 1.0, (sumProduct / n) / norm) : 0.0;

        // Each value stands alone for the window: no ordering is needed (and plain stores are
        // cheaper on the audio thread).
        rmsLeft.store(float(std::sqrt(meanLeft)), std::memory_order_relaxed);
        rmsRight.store(float(std::sqrt(meanRight)), std::memory_order_relaxed);
        peakLeft.store(maxLeft, std::memory_order_relaxed);
        peakRight.store(maxRight, std::memory_order_relaxed);
        correlation.store(float(corr), std::memory_order_relaxed);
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
