#pragma once

#include <cmath>
#include <vector>

// The analyzer's trace as the window shows it: a louder frame shows at once, a quieter one is
// fallen towards by the chosen speed's coefficient per frame, however many frames went by between
// two looks (each missed frame counts as one like the latest).
class SpectrumSmoother
{
public:
    explicit SpectrumSmoother(int bins, float floorDb) : shown(size_t(bins), floorDb) {}

    // The fall coefficient per frame: 0 shows each frame as it is, closer to 1 falls slower.
    void setFall(float coefficientPerFrame) noexcept { fall = coefficientPerFrame; }

    // Takes the latest frame and its number; true when it changed what is shown.
    bool update(const float* latestDb, int frameNumber, int frameNumberModulus)
    {
        if (frameNumber == lastFrame)
            return false;
        const int frames = lastFrame < 0 ? 1 : (frameNumber - lastFrame + frameNumberModulus) % frameNumberModulus;
        lastFrame = frameNumber;
        const float f = std::pow(fall, float(frames));
        bool changed = false;
        for (size_t k = 0; k < shown.size(); ++k)
        {
            const float h = latestDb[k];
            float v = (1.0f - f) * h + f * shown[k];
            v = v > h ? v : h;
            changed = changed || v != shown[k];
            shown[k] = v;
        }
        return changed;
    }

    const std::vector<float>& spectrum() const noexcept { return shown; }

private:
    std::vector<float> shown;
    float fall = 0.85f;
    int lastFrame = -1;
};
