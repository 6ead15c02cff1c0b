#pragma once

#include <atomic>

// Level readings of one stereo signal, published by the audio thread once per block.
// Amplitudes are linear (1.0 = full scale); correlation runs from -1 to +1.
struct MeterStats
{
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> correlation { 0.0f };
};
