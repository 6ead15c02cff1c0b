/*
 * Turns pushed audio into spectrum frames that another thread can copy at any time. push mixes a
 * block to mono into the ring and, once 4096 samples wait, calls computeFrame, which drains them,
 * transforms them in place in fftData and publishes the bins. The frame number travels in the same
 * array, so readSpectrum gets a spectrum and the number that belongs to it.
 */
#include "dsp/AnalyzerCapture.h"

#include <cmath>

AnalyzerCapture::AnalyzerCapture() : fifoBuffer(size_t(ringSize), 0.0f), fftData(size_t(2 * fftSize), 0.0f)
{
    outputs.fill(floorDb);
}

void AnalyzerCapture::prepare(const juce::dsp::ProcessSpec& spec)
{
    rate = spec.sampleRate;
    fifo.reset();
    std::fill(fifoBuffer.begin(), fifoBuffer.end(), 0.0f);
    std::fill(fftData.begin(), fftData.end(), 0.0f);
    outputs.fill(floorDb);
    // The frame count runs on through prepare, so this silent spectrum carries the number of the
    // last computed frame.
    outputs.write(size_t(numBins), float(frames % frameNumberModulus));
    outputs.publish();
}

bool AnalyzerCapture::readSpectrum(float* destination, int& frameNumber) const noexcept
{
    // Reading into a local copy first leaves destination and frameNumber untouched when the read
    // fails.
    float copy[numBins + 1];
    if (!outputs.read(copy))
        return false;
    std::copy_n(copy, numBins, destination);
    frameNumber = int(copy[numBins]);
    return true;
}

void AnalyzerCapture::push(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    if (channels == 0)
        return;

    const float scale = 1.0f / float(channels);
    const int wanted = buffer.getNumSamples();
    const int n = std::min(wanted, fifo.getFreeSpace());

    // The fifo keeps one slot free, so at most 8191 samples wait; the rest of a block is dropped.
    auto writeRun = [&](int ringStart, int count, int offset)
    {
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                sum += buffer.getSample(ch, offset + i);
            fifoBuffer[size_t(ringStart + i)] = scale * sum;
        }
    };
    {
        const auto scope = fifo.write(n);
        writeRun(scope.startIndex1, scope.blockSize1, 0);
        writeRun(scope.startIndex2, scope.blockSize2, scope.blockSize1);
    }

    // One frame per push is enough: even a full ring of 8191 leaves 4095 after the read, one short
    // of another frame.
    if (fifo.getNumReady() > fftSize - 1)
        computeFrame();
}

void AnalyzerCapture::computeFrame()
{
    {
        const auto scope = fifo.read(fftSize);
        std::copy_n(fifoBuffer.begin() + scope.startIndex1, scope.blockSize1, fftData.begin());
        std::copy_n(fifoBuffer.begin() + scope.startIndex2, scope.blockSize2, fftData.begin() + scope.blockSize1);
    }

    std::fill(fftData.begin() + fftSize, fftData.end(), 0.0f);
    window.multiplyWithWindowingTable(fftData.data(), size_t(fftSize));
    fft.performFrequencyOnlyForwardTransform(fftData.data(), false);

    for (int k = 0; k < numBins; ++k)
    {
        const float g = fftData[size_t(k)] * 0.00048828125f; // 1 / 2048
        // Zero takes the floor directly because its logarithm is minus infinity; g = 0.001 gives
        // -60 dB.
        outputs.write(size_t(k), g > 0.0f ? std::max(20.0f * std::log10(g), floorDb) : floorDb);
    }
    ++frames;
    outputs.write(size_t(numBins), float(frames % frameNumberModulus));
    outputs.publish();
}
