#include "dsp/PartitionedConvolver.h"

void PartitionedConvolver::prepare(int partitionSize, int partitionsAtMost)
{
    size = partitionSize;
    maxPartitions = partitionsAtMost;
    fft = std::make_unique<juce::dsp::FFT>(juce::roundToInt(std::log2(2 * size)));
    for (int c = 0; c < 2; ++c)
    {
        frame[c].assign(size_t(2 * size), 0.0f);
        history[c].assign(size_t(maxPartitions * bins()), {});
        sum[c].assign(size_t(bins()), {});
        queue[c].assign(size_t(size), 0.0f);
        faded[c].assign(size_t(size), 0.0f);
    }
    packed.assign(size_t(2 * size), {});
    transformed.assign(size_t(2 * size), {});
    reset();
}

void PartitionedConvolver::prepareFilter(Filter& filter) const
{
    for (auto& spectrum : filter.spectra)
        spectrum.assign(size_t(maxPartitions * bins()), {});
    filter.partitions = 0;
}

void PartitionedConvolver::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill(frame[c].begin(), frame[c].end(), 0.0f);
        std::fill(history[c].begin(), history[c].end(), Complex {});
        std::fill(queue[c].begin(), queue[c].end(), 0.0f);
    }
    position = 0;
    newest = 0;
}

void PartitionedConvolver::exchange(float* channel0, float* channel1, int n) noexcept
{
    float* channels[2] = { channel0, channel1 };
    for (int c = 0; c < 2; ++c)
    {
        float* input = frame[c].data() + size + position;
        const float* output = queue[c].data() + position;
        float* x = channels[c];
        if (x == nullptr)
        {
            std::fill_n(input, n, 0.0f);
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            input[i] = x[i];
            x[i] = output[i];
        }
    }
    position += n;
}

void PartitionedConvolver::transformInput() noexcept
{
    // z = x0 + i x1 over the last 2P samples; its spectrum holds both channels' spectra.
    for (int i = 0; i < 2 * size; ++i)
        packed[size_t(i)] = { frame[0][size_t(i)], frame[1][size_t(i)] };
    fft->perform(packed.data(), transformed.data(), false);

    newest = (newest + 1) % maxPartitions;
    const int n = 2 * size;
    Complex* x0 = history[0].data() + newest * bins();
    Complex* x1 = history[1].data() + newest * bins();
    for (int k = 0; k <= size; ++k)
    {
        const Complex a = transformed[size_t(k)], b = std::conj(transformed[size_t((n - k) % n)]);
        x0[k] = 0.5f * (a + b);
        x1[k] = Complex(0.0f, -0.5f) * (a - b);
    }

    for (int c = 0; c < 2; ++c)
        std::copy(frame[c].begin() + size, frame[c].end(), frame[c].begin());
    position = 0;
}

void PartitionedConvolver::accumulate(const Filter& filter) noexcept
{
    const int count = std::min(filter.partitions, maxPartitions);
    const int n = bins();
    for (int c = 0; c < 2; ++c)
    {
        Complex* s = sum[c].data();
        std::fill_n(s, n, Complex {});
        for (int p = 0; p < count; ++p)
        {
            const int slot = (newest - p + maxPartitions) % maxPartitions;
            const float* x = reinterpret_cast<const float*>(history[c].data() + slot * n);
            const float* h = reinterpret_cast<const float*>(filter.spectra[c].data() + p * n);
            float* y = reinterpret_cast<float*>(s);
            // Complex multiply-add written on floats so the compiler vectorises it.
            for (int k = 0; k < 2 * n; k += 2)
            {
                y[k] += x[k] * h[k] - x[k + 1] * h[k + 1];
                y[k + 1] += x[k] * h[k + 1] + x[k + 1] * h[k];
            }
        }
    }
}

void PartitionedConvolver::inverse(float* out0, float* out1) noexcept
{
    // Both channels' output spectra packed as y0 + i y1 (each conjugate-symmetric), so the real
    // and imaginary parts of one inverse transform are the two outputs.
    const int n = 2 * size;
    const Complex i1(0.0f, 1.0f);
    for (int k = 0; k <= size; ++k)
        packed[size_t(k)] = sum[0][size_t(k)] + i1 * sum[1][size_t(k)];
    for (int k = size + 1; k < n; ++k)
        packed[size_t(k)] = std::conj(sum[0][size_t(n - k)]) + i1 * std::conj(sum[1][size_t(n - k)]);
    fft->perform(packed.data(), transformed.data(), true);
    // Overlap-save: the last P samples are the block's linear convolution.
    for (int i = 0; i < size; ++i)
    {
        out0[i] = transformed[size_t(size + i)].real();
        out1[i] = transformed[size_t(size + i)].imag();
    }
}

void PartitionedConvolver::render(const Filter& filter) noexcept
{
    accumulate(filter);
    inverse(queue[0].data(), queue[1].data());
}

void PartitionedConvolver::renderAlternative(const Filter& outgoing) noexcept
{
    accumulate(outgoing);
    inverse(faded[0].data(), faded[1].data());
}

void PartitionedConvolver::crossfadeFromAlternative(int fadeLength) noexcept
{
    const int length = juce::jlimit(1, size, fadeLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            // Equal gain: both are the same signal through nearly the same filter, correlated.
            const float a = (float(i) + 0.5f) / float(length);
            queue[c][size_t(i)] = a * queue[c][size_t(i)] + (1.0f - a) * faded[c][size_t(i)];
        }
}

void PartitionedConvolver::renderSilence() noexcept
{
    for (auto& q : queue)
        std::fill(q.begin(), q.end(), 0.0f);
}
