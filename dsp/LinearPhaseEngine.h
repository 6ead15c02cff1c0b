#pragma once

#include "dsp/FirEngine.h"
#include "dsp/LongFirDesigner.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/PublishedArray.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

// The Linear Phase mode for two channels (mid and side, or one channel alone), each with its own
// band list, at a resolution the user chooses. "Low" is the 512-tap direct-form FIR; the others
// are long filters run by partitioned convolution. Their designs are made on a background thread
// in real time (offline in step with the audio, so a render can be repeated exactly) and take
// over at a block boundary with a crossfade; a change between "Low" and the long filters
// crossfades too. Both paths are fed all the time, so either is ready with its history.
class LinearPhaseEngine : private juce::Thread
{
public:
    enum Resolution
    {
        low = 0,
        medium,
        high,
        maximum
    };
    static constexpr int numResolutions = 4;
    using Lists = std::array<std::vector<FirBandSpec>, 2>;

    LinearPhaseEngine();
    ~LinearPhaseEngine() override;

    // Taps of a resolution at a rate: the same duration, so the same resolution in Hz, at any rate.
    static int lengthFor(int resolution, double sampleRate);
    static int partitionSizeFor(double sampleRate);

    // Sizes everything and designs the lists set last at once, so playback starts with the right
    // filter.
    void prepare(const juce::dsp::ProcessSpec& spec);
    // Clears the audio history of both paths.
    void reset() noexcept;

    // Audio thread, per block; before the first prepare, what that prepare designs.
    void setParameters(const Lists& lists, int resolution, bool offline) noexcept;
    // In place; `channel1` may be null (one channel).
    void process(float* channel0, float* channel1, int numSamples) noexcept;
    // The delay of the path that is playing (the one faded to, during a crossfade).
    int latencySamples() const noexcept { return latency.load(); }

    // What the filter in use really does to the curve of all the bands, for the display: its gain
    // in dB at `responseFrequency(i)`, made on the design thread after each design.
    static constexpr int responsePoints = 512;
    static float responseFrequency(int point); // 10 Hz to 30 kHz, evenly in log frequency
    PublishedArray<responsePoints> heardResponse;

private:
    static constexpr int maxBands = 10; // the eight bands, the HP and the LP
    static constexpr int requestSize = 1 + 2 * maxBands * 5;
    static constexpr int freshFlag = 4;
    using Request = std::array<float, requestSize>;

    void run() override;
    static Request encode(const Lists& lists, int resolution) noexcept;
    static int decode(const Request& request, Lists& lists);
    void atBoundary() noexcept;
    void takeFilter(bool fromThread) noexcept; // from the design thread, or the offline design
    void updateLatency() noexcept;
    void publishHeardResponse(const Lists& lists, int resolution);

    double rate = 48000.0;
    int fadeLength = 960; // 20 ms
    std::array<FirEngine, 2> shortFilters;
    FirEngine displayShortFilter; // the design thread's copy of "Low", for the heard response
    Lists displayLists;
    std::array<float, responsePoints> responseFrequencies {}, responseGains {};
    PartitionedConvolver convolver;
    LongFirDesigner backgroundDesigner, offlineDesigner;

    // Slots 0..2 are a triple buffer between the design thread (writerSlot) and the audio thread
    // (frontSlot), `middle` the one in between (with freshFlag when unread); offline designs use
    // the fourth.
    std::array<PartitionedConvolver::Filter, 4> slots;
    std::atomic<int> middle { 1 };
    int frontSlot = 0, writerSlot = 2, spareSlot = 3;

    PublishedArray<requestSize> request;
    Request published {}, designedOffline {}, designedInBackground {};
    Lists pending;                 // the audio thread's latest lists, for offline designs
    std::atomic<bool> offline { false };
    int requestedResolution = high;

    bool prepared = false;
    bool longPlaying = false;
    int fadeRemaining = 0;         // of a crossfade between the short and the long path
    bool fadingToLong = false;
    std::vector<float> input[2], shortOutput[2];
    std::atomic<int> latency { 0 };
};
