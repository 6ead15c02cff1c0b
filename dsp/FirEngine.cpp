#include "dsp/FirEngine.h"
#include "dsp/BandFilter.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void FirEngine::prepare(double newSampleRate, int channels, int)
{
    sampleRate = newSampleRate;
    numChannels = channels;
    fft = std::make_unique<juce::dsp::FFT>(fftOrder);
    history.assign(size_t(numChannels), std::vector<float>(size_t(historyLength), 0.0f));

    std::fill(taps.begin(), taps.end(), 0.0f);
    taps[phase == Phase::linear ? size_t(linearPhaseDelay) : 0] = 1.0f;
    reversedTaps.assign(size_t(numTaps), 0.0);
    for (int j = 0; j < numTaps; ++j)
        reversedTaps[size_t(j)] = taps[size_t(numTaps - 1 - j)];

    bypassed = false;
    bands.clear();
    bands.reserve(16);

    response.assign(size_t(numResponseBins), 1.0);
    cos1.resize(size_t(numResponseBins));
    cos2.resize(size_t(numResponseBins));
    for (int k = 0; k < numResponseBins; ++k)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * k / fftSize;
        cos1[size_t(k)] = 2.0 * std::cos(w);
        cos2[size_t(k)] = 2.0 * std::cos(2.0 * w);
    }
    work.assign(size_t(2 * fftSize), 0.0f);
    spectrum.assign(size_t(2 * fftSize), 0.0f);
    window.assign(size_t(historyLength + chunkSize), 0.0);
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
    for (const auto& band : bandList)
    {
        if (!band.enabled)
            continue;
        // A notch cuts by its gain in these modes: the bell with A replaced by 1/A.
        const float gainDb = band.type == BandFilter::notch ? -band.gainDb : band.gainDb;
        const auto c = BandFilter::design(band.type, band.frequency, gainDb, band.q, sampleRate);
        const double n0 = c.b0 * c.b0 + c.b1 * c.b1 + c.b2 * c.b2, n1 = c.b0 * c.b1 + c.b1 * c.b2, n2 = c.b0 * c.b2;
        const double d0 = 1.0 + c.a1 * c.a1 + c.a2 * c.a2, d1 = c.a1 + c.a1 * c.a2, d2 = c.a2;
        for (size_t k = 0; k < response.size(); ++k)
        {
            const double numerator = n0 + n1 * cos1[k] + n2 * cos2[k];
            const double denominator = d0 + d1 * cos1[k] + d2 * cos2[k];
            response[k] *= std::max(numerator, 1e-30) / std::max(denominator, 1e-30);
        }
    }
}

void FirEngine::design(const std::vector<FirBandSpec>& bandList)
{
    if (fft == nullptr)
        return;
    computeResponse(bandList);
    if (phase == Phase::natural)
        designMinimumPhase();
    else
        designLinearPhase();

    for (int j = 0; j < numTaps; ++j)
        reversedTaps[size_t(j)] = taps[size_t(numTaps - 1 - j)];
    bypassed = false;
}

void FirEngine::designMinimumPhase()
{
    // Homomorphic design: fold the real cepstrum of ln|H| onto positive time and exponentiate.
    std::fill(work.begin(), work.end(), 0.0f);
    for (int k = 0; k < numResponseBins; ++k)
        work[size_t(2 * k)] = float(0.5 * std::log(std::max(response[size_t(k)], 1e-30)));
    fft->performRealOnlyInverseTransform(work.data());

    for (int n = 1; n < fftSize / 2; ++n)
        work[size_t(n)] *= 2.0f;
    std::fill(work.begin() + fftSize / 2 + 1, work.end(), 0.0f);
    fft->performRealOnlyForwardTransform(work.data(), false);

    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    for (int k = 0; k < numResponseBins; ++k)
    {
        const float r = juce::jlimit(-40.0f, 40.0f, work[size_t(2 * k)]);
        const float phi = work[size_t(2 * k + 1)];
        spectrum[size_t(2 * k)] = std::exp(r) * std::cos(phi);
        spectrum[size_t(2 * k + 1)] = std::exp(r) * std::sin(phi);
    }
    fft->performRealOnlyInverseTransform(spectrum.data());
    std::copy_n(spectrum.begin(), numTaps, taps.begin());
}

void FirEngine::designLinearPhase()
{
    std::fill(work.begin(), work.end(), 0.0f);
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
        taps[size_t(j)] = w * work[size_t((j + 1792) % fftSize)];
    }
}

void FirEngine::process(juce::AudioBuffer<float>& buffer)
{
    if (bypassed)
        return;
    const int channels = std::min(buffer.getNumChannels(), numChannels);
    for (int ch = 0; ch < channels; ++ch)
        filterChannel(buffer.getWritePointer(ch), buffer.getNumSamples(), history[size_t(ch)]);
}

namespace
{
// sum of a[j] * b[j] for j < 512, with several accumulators so the additions overlap.
double dot512(const double* a, const double* b) noexcept
{
#if defined(__SSE2__)
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    for (int j = 0; j < FirEngine::numTaps; j += 8)
    {
        s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(a + j), _mm_loadu_pd(b + j)));
        s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_load_pd(a + j + 2), _mm_loadu_pd(b + j + 2)));
        s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_load_pd(a + j + 4), _mm_loadu_pd(b + j + 4)));
        s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_load_pd(a + j + 6), _mm_loadu_pd(b + j + 6)));
    }
    const __m128d s = _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
    return _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
#else
    double s[8] = {};
    for (int j = 0; j < FirEngine::numTaps; j += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[j + k] * b[j + k];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
#endif
}
} // namespace

void FirEngine::filterChannel(float* samples, int numSamples, std::vector<float>& channelHistory) noexcept
{
    // The window holds the 511 samples before the chunk and the chunk itself, in double; float
    // products are exact in double, so only the order of the additions differs from a plain sum.
    double* w = window.data();
    for (int j = 0; j < historyLength; ++j)
        w[j] = channelHistory[size_t(j)];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min(chunkSize, numSamples - start);
        float* x = samples + start;
        for (int i = 0; i < n; ++i)
            w[historyLength + i] = x[i];
        for (int i = 0; i < n; ++i)
            x[i] = float(dot512(reversedTaps.data(), w + i));
        std::copy(w + n, w + n + historyLength, w); // the last 511 inputs become the history
    }

    for (int j = 0; j < historyLength; ++j)
        channelHistory[size_t(j)] = float(w[j]);
}

void FirEngine::reset()
{
    for (auto& h : history)
        std::fill(h.begin(), h.end(), 0.0f);
}
