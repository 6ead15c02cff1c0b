#pragma once

#include "dsp/MeterStats.h"

#include <atomic>

class Engine;

// What the window may read of the signal chain, from its own thread, without waiting for the
// audio and without the audio ever waiting for it: meters, the analyzer's spectrum, each band's
// gain change and spectral cuts, the curve Linear Phase really plays, the latency.
class EngineTelemetry
{
public:
    explicit EngineTelemetry(Engine& engineToRead) : engine(engineToRead) {}

    const MeterStats& inputMeter() const noexcept;
    const MeterStats& outputMeter() const noexcept;

    // The analyzer's latest spectrum in dB (AnalyzerCapture::numBins values, bin k at
    // k x spectrumRate() / AnalyzerCapture::fftSize Hz) and its frame number.
    bool readSpectrum(float* destination, int& frameNumber) const noexcept;
    double spectrumRate() const noexcept;

    // Average gain change a dynamic band followed in the last block, in dB.
    float gainChangeDb(int band) const noexcept;
    // A spectral band's cut curve (SpectralProcessor::curveBins values, dB) and whether it
    // follows any peak.
    bool readCutCurve(int band, float* destination, bool& hasPeaks) const noexcept;
    // Linear Phase: the gain in dB the filter playing has at LinearPhaseEngine::responseFrequency(i).
    bool readHeardResponse(float* destination) const noexcept;

    float autoGainDb() const noexcept;
    int latencySamples() const noexcept;
    double sampleRate() const noexcept;
    // Blocks processed since construction: whether audio runs at all.
    unsigned int processedBlocks() const noexcept;

    // While one of these lives (a window is open), the engine measures its meters and its host
    // runs the analyzer: nobody else reads either, and a session of many instances with no window
    // open spends nothing on them. Made on the message thread: the analyzer's capture is made then.
    class WindowWatch
    {
    public:
        explicit WindowWatch(const EngineTelemetry& telemetry) : watchers(telemetry.windowWatchers)
        {
            ++watchers;
            telemetry.watchStarted();
        }
        ~WindowWatch() { --watchers; }

    private:
        std::atomic<int>& watchers;
        WindowWatch(const WindowWatch&) = delete;
        WindowWatch& operator=(const WindowWatch&) = delete;
    };
    bool watched() const noexcept { return windowWatchers.load() > 0; }

private:
    void watchStarted() const;

    Engine& engine;
    mutable std::atomic<int> windowWatchers { 0 };
};
