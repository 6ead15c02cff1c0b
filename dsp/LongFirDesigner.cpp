#include "dsp/LongFirDesigner.h"
#include "dsp/CurveResponse.h"

void LongFirDesigner::prepare(double sampleRate, int newPartitionSize, int maxLength)
{
    rate = sampleRate;
    partitionSize = newPartitionSize;
    gridSize = int(juce::nextPowerOfTwo(maxLength));
    gridFft = std::make_unique<juce::dsp::FFT>(juce::roundToInt(std::log2(gridSize)));
    partitionFft = std::make_unique<juce::dsp::FFT>(juce::roundToInt(std::log2(2 * partitionSize)));
    CurveResponse::makeCosineTables(gridSize, cos1, cos2);
    response.assign(cos1.size(), 1.0);
    grid.assign(size_t(gridSize), {});
    impulse.assign(size_t(gridSize), {});
    frame.assign(size_t(2 * partitionSize), {});
    spectrum.assign(size_t(2 * partitionSize), {});
    taps.assign(size_t(maxLength), 0.0f);
}

void LongFirDesigner::designTaps(const std::vector<FirBandSpec>& bands, int length) noexcept
{
    // |H| on the grid, as a conjugate-symmetric spectrum: its inverse transform is the curve's
    // zero-phase impulse response, centred on sample 0.
    std::fill(response.begin(), response.end(), 1.0);
    CurveResponse::multiplySquaredMagnitude(bands, rate, cos1.data(), cos2.data(), response.data(), response.size());
    const int half = gridSize / 2;
    for (int k = 0; k <= half; ++k)
        grid[size_t(k)] = { float(std::sqrt(std::max(response[size_t(k)], 1e-30))), 0.0f };
    for (int k = half + 1; k < gridSize; ++k)
        grid[size_t(k)] = grid[size_t(gridSize - k)];
    gridFft->perform(grid.data(), impulse.data(), true);

    // A Tukey window over the taps that may be non-zero (the middle length - 4Q, centred on
    // length / 2): flat over the middle half, cosine tapers over the outer quarters. The flat top
    // keeps the smoothing of the curve narrow, so narrow bands keep their depth; the responses it
    // has to hold have decayed long before the tapers.
    const int centre = length / 2;
    const int reach = centre - 2 * partitionSize;
    std::fill_n(taps.begin(), length, 0.0f);
    const double flat = 0.5 * reach;
    for (int j = -reach; j <= reach; ++j)
    {
        const double outside = (std::abs(j) - flat) / (reach + 1 - flat);
        const double w = outside <= 0.0 ? 1.0 : 0.5 + 0.5 * std::cos(juce::MathConstants<double>::pi * outside);
        taps[size_t(centre + j)] = float(w * impulse[size_t((j + gridSize) % gridSize)].real());
    }
}

void LongFirDesigner::partition(int length, std::vector<PartitionedConvolver::Complex>& spectra) noexcept
{
    // Partition p holds taps (p + 2) Q ... (p + 3) Q - 1, zero-padded to 2Q.
    const int Q = partitionSize;
    const int partitions = length / Q - 2;
    for (int p = 0; p < partitions; ++p)
    {
        for (int i = 0; i < Q; ++i)
            frame[size_t(i)] = { taps[size_t((p + 2) * Q + i)], 0.0f };
        std::fill(frame.begin() + Q, frame.end(), PartitionedConvolver::Complex {});
        partitionFft->perform(frame.data(), spectrum.data(), false);
        std::copy_n(spectrum.begin(), Q + 1, spectra.begin() + p * (Q + 1));
    }
}

void LongFirDesigner::realisedResponse(const std::vector<FirBandSpec>& bands, int length, const float* frequencies,
                                       float* gainsDb, int count) noexcept
{
    length = std::min(length, int(taps.size()));
    designTaps(bands, length);
    responseOfTaps(taps.data(), length, frequencies, gainsDb, count);
}

void LongFirDesigner::realisedResponse(const std::vector<float>& givenTaps, const float* frequencies, float* gainsDb,
                                       int count) noexcept
{
    responseOfTaps(givenTaps.data(), std::min(int(givenTaps.size()), gridSize), frequencies, gainsDb, count);
}

void LongFirDesigner::responseOfTaps(const float* firstTap, int length, const float* frequencies, float* gainsDb,
                                     int count) noexcept
{
    // The taps' spectrum on the fine grid (their delay only turns the phase), read between bins.
    for (int n = 0; n < gridSize; ++n)
        grid[size_t(n)] = { n < length ? firstTap[n] : 0.0f, 0.0f };
    gridFft->perform(grid.data(), impulse.data(), false);
    for (int i = 0; i < count; ++i)
    {
        const double bin = juce::jlimit(0.0, gridSize / 2.0, frequencies[i] * gridSize / rate);
        const int k = std::min(int(bin), gridSize / 2 - 1);
        const double t = bin - k;
        const double magnitude = (1.0 - t) * std::abs(impulse[size_t(k)]) + t * std::abs(impulse[size_t(k + 1)]);
        gainsDb[i] = float(20.0 * std::log10(std::max(magnitude, 1e-6)));
    }
}

void LongFirDesigner::design(const std::array<std::vector<FirBandSpec>, 2>& lists, int length, int resolution,
                             PartitionedConvolver::Filter& out) noexcept
{
    length = std::min(length, int(taps.size()));
    for (int c = 0; c < 2; ++c)
    {
        if (c == 1 && lists[1] == lists[0])
        {
            std::copy_n(out.spectra[0].begin(), (length / partitionSize - 2) * (partitionSize + 1), out.spectra[1].begin());
            continue;
        }
        designTaps(lists[size_t(c)], length);
        partition(length, out.spectra[c]);
    }
    out.partitions = length / partitionSize - 2;
    out.latency = length / 2;
    out.resolution = resolution;
}
