#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

// A change of processing path that cannot glide (a new processing mode or oversampling factor, a
// new look-ahead: the sound moves in time, and the new path starts from silence) is made at the
// bottom of a short dip: the old path fades out, the switch happens in silence, the new path is
// held silent until its first sound has come through, then fades in. Nothing jumps, so nothing
// clicks. A switch asked for and withdrawn before the bottom turns the dip round.
class SwitchDuck
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept
    {
        step = float(1.0 / std::max(1.0, fadeSeconds * spec.sampleRate));
        gain = 1.0f;
        falling = false;
        hold = 0;
    }

    // Call when the wanted path differs from the one running: the fade out starts (or goes on).
    void requestSwitch() noexcept { falling = true; }
    // The wanted path is the running one again: a fade out under way turns round.
    void withdrawSwitch() noexcept { falling = false; }
    // True once the fade out is complete: switch now, the fade in follows.
    bool readyToSwitch() const noexcept { return falling && gain <= 0.0f; }
    // The switch is made; the new path's output stays silent for `silentSamples` before it fades in.
    void switched(int silentSamples) noexcept
    {
        falling = false;
        hold = std::max(0, silentSamples);
    }

    bool isIdle() const noexcept { return !falling && hold == 0 && gain >= 1.0f; }
    bool isFalling() const noexcept { return falling; }
    // While fading out: the samples until silence, so the switch can fall on that very sample
    // whatever the host's blocks.
    int samplesUntilSilent() const noexcept
    {
        return falling && gain > 0.0f ? std::max(1, int(std::ceil(gain / step - 1e-4f))) : std::numeric_limits<int>::max();
    }

    // Applies the dip to a block of channels. The fades are raised cosines: they leave the sound
    // and come back to it without a corner.
    template <typename Channels>
    void apply(Channels&& channel, int channelCount, int numSamples) noexcept
    {
        if (isIdle())
            return;
        const float startGain = gain;
        const int startHold = hold;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            float g = startGain;
            int silent = startHold;
            float* x = channel(ch);
            for (int i = 0; i < numSamples; ++i)
            {
                if (falling)
                    g = std::max(0.0f, g - step);
                else if (silent > 0)
                    --silent;
                else
                    g = std::min(1.0f, g + step);
                x[i] *= shaped(g);
            }
            gain = g;
            hold = silent;
        }
    }

    // The fade's gain at a position from 0 (silent) to 1 (full).
    static float shaped(float position) noexcept { return 0.5f - 0.5f * std::cos(3.14159265f * position); }

    // Each fade's length: a raised cosine this long changes a 20 Hz sine's level slower than the
    // sine itself moves, so even the lowest bass dips without a step.
    static constexpr double fadeSeconds = 0.012;

private:
    float gain = 1.0f, step = 0.01f;
    bool falling = false;
    int hold = 0;
};
