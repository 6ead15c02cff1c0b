#pragma once

#include "dsp/BandFilter.h"
#include "dsp/PublishedArray.h"
#include "dsp/SpectralParameters.h"
#include "dsp/SpectrumFrames.h"
#include "dsp/TrackedPeak.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

// Finds up to five resonances around a band's frequency in the input spectrum, follows them from
// frame to frame (one frame per 2048 input samples) and cuts each with its own narrow bell.
class SpectralProcessor
{
public:
    static constexpr int curveBins = 1024;
    static constexpr int maxPeaks = 5;

    SpectralProcessor();

    // The spec's rate is the input's (the frames count input samples); the cut filters start at
    // that rate too.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    // Re-prepares the cut filters for the rate the band's audio runs at (oversampled or not).
    void prepareCutFilters(double processingRate, int channels, BandShape shape);
    void setParameters(const SpectralParameters& p);
    // Feeds a block to the processor's own frames and tracks at each frame: for a band on its
    // own (the frames are made at the first call). The plug-in's bands share one `SpectrumFrames`
    // and get `analyseFrame` from it.
    void analyse(const juce::AudioBuffer<float>& buffer);
    // One frame of the input spectrum (|X_k| / 2048, k <= 1024): tracking, Q, cut curve.
    void analyseFrame(const float* magnitudes);
    // The cuts in series on the block; `then`, a filter that follows them, joins their cascade.
    void applyCuts(const juce::dsp::ProcessContextReplacing<float>& context, BandFilter* then = nullptr);
    // Whether any cut still acts (or glides back to flat): a band switched off keeps applying its
    // cuts until they have let go.
    bool isCutting() const noexcept
    {
        for (const auto& filter : cutFilters)
            if (!filter.atRest() || filter.gainDb() != 0.0f)
                return true;
        return false;
    }
    // Aligns the cut filters' glide steps to the owner's clock.
    void setGlidePhase(int samplesSinceStep) noexcept
    {
        for (auto& filter : cutFilters)
            filter.setGlidePhase(samplesSinceStep);
    }

    // The latest 2048 input samples, oldest first.
    void copyRecentInput(float* destination) const noexcept;

    // The resonances followed now, the Q each is cut with, and the cut curve (1024 values, dB).
    const std::vector<TrackedPeak>& trackedPeaks() const noexcept { return peaks; }
    const std::array<float, maxPeaks>& peakQs() const noexcept { return peakQ; }
    const std::vector<float>& cutCurve() const noexcept { return cutCurveDb; }
    const BandFilter& cutFilter(int index) const noexcept { return cutFilters[size_t(index)]; }

    // Reader side for the editor: a complete cut curve (1024 values, dB) and whether any peak
    // was tracked when it was made. Returns false if the audio thread overtook every attempt.
    bool readCutCurve(float* destination, bool& hasPeaks) const noexcept;

private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    SpectralParameters params;
    int nextPeakId = 0;
    std::vector<TrackedPeak> peaks;
    std::array<float, maxPeaks> peakQ {};
    std::vector<float> cutCurveDb;
    std::array<BandFilter, maxPeaks> cutFilters;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    std::vector<float> smoothedSpectrumDb;
    float spectrumSmoothing = 0.1f;

    float binHz() const noexcept { return float(sampleRate * 0.00048828125); }
    int maxAge() const noexcept { return int(sampleRate / 2048.0); }
    void computeTimeConstants();
    void trackPeaks();
    void updateCutCurve();
    void publishCutCurve();
    void clearTracking();

    std::unique_ptr<SpectrumFrames> ownFrames;
    // log2 of each curve bin's index, shared by every band in the process.
    static const std::array<float, curveBins>& log2OfBinIndex();
    const float* magnitudes = nullptr; // the frame being analysed: |X_k| / 2048 for k <= 1024
    bool curvePublishedEmpty = false;

    // The cut curve followed by the number of tracked peaks, published together.
    PublishedArray<curveBins + 1> publishedCurve;
};
