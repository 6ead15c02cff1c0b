/*
 * Keeps a ring of recent input and passes it to the transform still rotated, with writeIndex
 * marking the oldest sample; reset() returns both ring and hop schedule to silence and zero.
 */
#include "dsp/SpectrumFrames.h"

SpectrumFrames::SpectrumFrames(SpectrumTransform* shared)
    : ownTransform(shared == nullptr ? std::make_unique<SpectrumTransform>() : nullptr),
      transform(shared != nullptr ? shared : ownTransform.get()), history(size_t(size), 0.0f), magnitudes(size_t(numBins))
{
}

void SpectrumFrames::reset()
{
    std::fill(history.begin(), history.end(), 0.0f);
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0f);
    writeIndex = 0;
    count = 0;
    sinceFrame = 0;
}

void SpectrumFrames::copyRecentInput(float* destination) const noexcept
{
    // Unrolls the ring: the same 2048 samples, oldest first, that a sliding buffer would hold.
    const auto oldest = history.begin() + writeIndex;
    // With writeIndex at 500, 1548 older samples go first and the 500 newest follow.
    std::copy(oldest, history.end(), destination);
    std::copy(history.begin(), oldest, destination + (history.end() - oldest));
}

void SpectrumFrames::computeFrame()
{
    transform->magnitudesOf(history.data(), writeIndex, magnitudes.data());
}
