/*
 * Turns a list of band curves into 512 FIR taps and runs them over each channel as a direct dot
 * product. A design multiplies the squared magnitudes on a 1025-bin grid, takes the root,
 * transforms it back to an impulse response and windows it into taps, then mirrors those into
 * reversedTaps, the copy the filtering reads. Filtering and feeding push samples through the same
 * line per channel, so both keep the history current. prepare must come first: it makes the
 * transform and sizes the buffers.
 */
#include "dsp/FirEngine.h"
#include "dsp/CurveResponse.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void FirEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = int(spec.numChannels);
    fft = std::make_unique<juce::dsp::FFT>(fftOrder);
    lines.assign(size_t(numChannels), std::vector<float>(size_t(lineLength), 0.0f));
    // An end of 511 puts a full history of zeros before the first sample, so its window starts at
    // index 0 of the line.
    lineEnds.assign(size_t(numChannels), historyLength);

    std::fill(taps.begin(), taps.end(), 0.0f);
    taps[size_t(linearPhaseDelay)] = 1.0f; // a pure delay until the first design
    reversedTaps.assign(size_t(numTaps), 0.0f);
    for (int j = 0; j < numTaps; ++j)
        reversedTaps[size_t(j)] = taps[size_t(numTaps - 1 - j)];

    bypassed = false;
    // The empty list matches the pure delay set above, so a first call of setParameters with no
    // bands designs nothing.
    bands.clear();
    bands.reserve(16);

    response.assign(size_t(numResponseBins), 1.0);
    CurveResponse::makeCosineTables(fftSize, cos1, cos2);
    work.assign(size_t(2 * fftSize), 0.0f);
    spectrum.assign(size_t(2 * fftSize), 0.0f);
}

bool FirEngine::setParameters(const std::vector<FirBandSpec>& newBands)
{
    if (newBands == bands)
        return false;
    bands.assign(newBands.begin(), newBands.end()); // within the reserved capacity: no allocation
    design(bands);
    return true;
}

void FirEngine::computeResponse(const std::vector<FirBandSpec>& bandList)
{
    std::fill(response.begin(), response.end(), 1.0);
    CurveResponse::multiplySquaredMagnitude(bandList, sampleRate, cos1.data(), cos2.data(), response.data(), response.size());
}

void FirEngine::design(const std::vector<FirBandSpec>& bandList)
{
    if (fft == nullptr)
        return;
    computeResponse(bandList);
    designLinearPhase();

    for (int j = 0; j < numTaps; ++j)
        reversedTaps[size_t(j)] = taps[size_t(numTaps - 1 - j)];
    bypassed = false;
}

void FirEngine::designLinearPhase()
{
    std::fill(work.begin(), work.end(), 0.0f);
    // Bin k is the pair at 2k and 2k + 1. The imaginary halves stay zero, so the impulse response
    // has zero phase and is centred on sample 0. The root is needed because response holds |H|^2.
    for (int k = 0; k < numResponseBins; ++k)
        work[size_t(2 * k)] = float(std::sqrt(std::max(response[size_t(k)], 1e-30)));
    fft->performRealOnlyInverseTransform(work.data());

    // Four-term Blackman-Harris centred on tap 256 (period 512), so the taps are symmetric about
    // the centre and the filter's phase is exactly linear.
    const float twoPi = juce::MathConstants<float>::twoPi;
    for (int j = 0; j < numTaps; ++j)
    {
        const float theta = float(j) * twoPi / 512.0f;
        const float w = 0.35875f - 0.48829f * std::cos(theta) + 0.14128f * std::cos(2.0f * theta)
                        - 0.01168f * std::cos(3.0f * theta);
        // Moves the centre from sample 0 to tap 256: j = 256 reads (256 + 1792) % 2048 = 0, and j
        // = 0 reads 1792, which is sample -256. The window is 1 at j = 256 and about 0.00006 at j
        // = 0, the one tap with no mirror partner.
        taps[size_t(j)] = w * work[size_t((j + 1792) % fftSize)];
    }
}

void FirEngine::process(juce::AudioBuffer<float>& buffer)
{
    if (bypassed)
        return;
    const int channels = std::min(buffer.getNumChannels(), numChannels);
    for (int ch = 0; ch < channels; ++ch)
        filterChannel(buffer.getWritePointer(ch), buffer.getNumSamples(), ch);
}

namespace
{
// sum of a[j] * b[j] for j < 512 in single precision, with 32 running partial sums: the rounding
// stays near -130 dB of the signal, far below anything audible or measurable at the output.
float dot512(const float* a, const float* b) noexcept
{
#if defined(__SSE2__)
    __m128 s[8];
    for (auto& v : s)
        v = _mm_setzero_ps();
    // The first argument is loaded aligned and must start on a 16-byte boundary; the window moves
    // on by one float per sample, so it needs the unaligned load.
    for (int j = 0; j < FirEngine::numTaps; j += 32)
        for (int k = 0; k < 8; ++k)
            s[k] = _mm_add_ps(s[k], _mm_mul_ps(_mm_load_ps(a + j + 4 * k), _mm_loadu_ps(b + j + 4 * k)));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(s[0], s[1]), _mm_add_ps(s[2], s[3])),
                                  _mm_add_ps(_mm_add_ps(s[4], s[5]), _mm_add_ps(s[6], s[7])));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float s[32] = {};
    for (int j = 0; j < FirEngine::numTaps; j += 32)
        for (int k = 0; k < 32; ++k)
            s[k] += a[j + k] * b[j + k];
    for (int width = 16; width > 0; width /= 2)
        for (int k = 0; k < width; ++k)
            s[k] += s[k + width];
    return s[0];
#endif
}
} // namespace

template <typename Each>
void FirEngine::pushThroughLine(int channel, const float* samples, int numSamples, Each&& each) noexcept
{
    float* line = lines[size_t(channel)].data();
    int end = lineEnds[size_t(channel)];
    for (int i = 0; i < numSamples; ++i)
    {
        if (end == lineLength)
        {
            // Happens once per 4096 samples. The source starts at index 4096 and the target ends
            // at 510, so the ranges do not overlap.
            std::copy(line + lineLength - historyLength, line + lineLength, line);
            end = historyLength;
        }
        line[end] = samples[i];
        each(i, line + end - historyLength); // the 512 newest inputs, oldest first
        ++end;
    }
    lineEnds[size_t(channel)] = end;
}

void FirEngine::filterChannel(float* samples, int numSamples, int channel) noexcept
{
    // Filtering in place works because each input is copied to the line before its output
    // overwrites it. The newest sample, window[511], meets reversedTaps[511], which is taps[0].
    pushThroughLine(channel, samples, numSamples,
                    [&](int i, const float* window) { samples[i] = dot512(reversedTaps.data(), window); });
}

void FirEngine::feedChannel(const float* samples, int numSamples, int channel) noexcept
{
    pushThroughLine(channel, samples, numSamples, [](int, const float*) {});
}

std::vector<float> FirEngine::history(int channel) const
{
    const auto& line = lines[size_t(channel)];
    const int end = lineEnds[size_t(channel)];
    return std::vector<float>(line.begin() + end - historyLength, line.begin() + end);
}

void FirEngine::reset()
{
    // Only the audio history goes; the taps and the band list stay, so no new design is needed.
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    std::fill(lineEnds.begin(), lineEnds.end(), historyLength);
}
