#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

// A change of processing path that cannot glide (a new processing mode or oversampling factor:
// the sound moves in time, and the new path starts from silence) is made at the bottom of a short
// dip: the old path fades out, the switch happens in silence, the new path fades in. Nothing jumps,
// so nothing clicks.
class SwitchDuck
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept
    {
        step = float(1.0 / std::max(1.0, fadeSeconds * spec.sampleRate));
        gain = 1.0f;
        falling = false;
    }

    // Call when the wanted path differs from the one running: the fade out starts (or goes on).
    void requestSwitch() noexcept { falling = true; }
    // True once the fade out is complete: switch now, the fade in follows.
    bool readyToSwitch() const noexcept { return falling && gain <= 0.0f; }
    void switched() noexcept { falling = false; }

    bool isIdle() const noexcept { return !falling && gain >= 1.0f; }
    // While fading out: the samples until silence, so the switch can fall on that very sample
    // whatever the host's blocks.
    int samplesUntilSilent() const noexcept
    {
        return falling ? std::max(1, int(std::ceil(gain / step - 1e-4f))) : std::numeric_limits<int>::max();
    }

    // Applies the dip to a block of channels.
    template <typename Channels>
    void apply(Channels&& channel, int channelCount, int numSamples) noexcept
    {
        if (isIdle())
            return;
        const float start = gain;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            float g = start;
            float* x = channel(ch);
            for (int i = 0; i < numSamples; ++i)
            {
                g = falling ? std::max(0.0f, g - step) : std::min(1.0f, g + step);
                x[i] *= g;
            }
            gain = g;
        }
    }

private:
    static constexpr double fadeSeconds = 0.005;
    float gain = 1.0f, step = 0.01f;
    bool falling = false;
};
