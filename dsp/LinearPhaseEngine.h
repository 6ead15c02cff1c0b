#pragma once

#include "dsp/DesignWorker.h"
#include "dsp/FirEngine.h"
#include "dsp/LongFirDesigner.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/PublishedArray.h"
#include "dsp/SharedFirDesigner.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The Linear Phase mode for two channels (mid and side, or one channel alone), each with its own
// band list, at one resolution, chosen when it is prepared (a new resolution is a new engine, made
// off the audio thread). "Low" is the 512-tap direct-form FIR, designed on the audio thread when
// the curve changes; the others are long filters run by partitioned convolution, designed by the
// process's shared design worker in real time (offline in step with the audio, so a render can be
// repeated exactly) and taken over at a partition boundary with a crossfade. Everything is sized
// in prepare, for its resolution alone.
class LinearPhaseEngine : private DesignWorker::Client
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

    // Sizes everything for `resolution` at the spec's rate and designs `lists` at once, so playback
    // starts with the right filter. Off the audio thread; `offline` renders design in step with
    // the audio.
    void prepare(const juce::dsp::ProcessSpec& spec, int resolution, const Lists& lists, bool offline);
    // Clears the audio history.
    void reset() noexcept;

    // Audio thread, per block.
    void setParameters(const Lists& lists, bool offline) noexcept;
    // In place; `channel1` may be null (one channel).
    void process(float* channel0, float* channel1, int numSamples) noexcept;
    // The delay of the filter: half its length.
    int latencySamples() const noexcept { return latency; }
    int resolution() const noexcept { return chosenResolution; }

    // What the filter in use really does to the curve of all the bands, for the display: its gain
    // in dB at `responseFrequency(i)`, made on the design thread after each design.
    static constexpr int responsePoints = 512;
    static float responseFrequency(int point); // 10 Hz to 30 kHz, evenly in log frequency
    bool readHeardResponse(float* destination) const noexcept { return heardResponse.read(destination); }

private:
    static constexpr int maxBands = 10; // the eight bands, the HP and the LP
    static constexpr int fieldsPerBand = 6; // on, frequency, gain, Q, type, shape
    static constexpr int requestSize = 2 * maxBands * fieldsPerBand;
    static constexpr int freshFlag = 4;
    using Request = std::array<float, requestSize>;

    void designPending() override;
    static Request encode(const Lists& lists) noexcept;
    static void decode(const Request& request, Lists& lists);
    void atBoundary() noexcept;
    void publishHeardResponse(const Lists& lists);
    bool isLong() const noexcept { return chosenResolution != low; }

    double rate = 48000.0;
    int chosenResolution = low;
    int length = FirEngine::numTaps;
    int latency = FirEngine::linearPhaseDelay;
    int fadeLength = 960; // 20 ms

    // "Low": the direct-form filters, and the worker's copy for the heard response.
    std::array<FirEngine, 2> shortFilters;
    FirEngine displayShortFilter;

    // The long filters. Slots 0..3 pass between the design worker (writerSlot) and the audio
    // thread (frontSlot, and heldSlot: the outgoing filter of a crossfade, still read until the
    // next boundary) through `middle` (with freshFlag when unread); offline designs use the spare
    // (only an offline engine has one), made by a designer of the engine's own, in step with the
    // audio.
    PartitionedConvolver convolver;
    std::shared_ptr<SharedFirDesigner> designer;
    LongFirDesigner offlineDesigner;
    std::vector<PartitionedConvolver::Filter> slots;
    std::atomic<int> middle { 1 };
    int frontSlot = 0, writerSlot = 2, heldSlot = 3, spareSlot = 4;

    PublishedArray<requestSize> request;
    Request published {}, designedOffline {}, designedInBackground {};
    Lists pending;        // the audio thread's latest lists, for offline designs
    Lists workerLists;    // the worker's decoded request
    Lists displayLists;   // the worker's one list of every band, for the heard response
    std::atomic<bool> offline { false };
    bool hasOfflineDesigner = false;

    std::array<float, responsePoints> responseFrequencies {}, responseGains {};
    PublishedArray<responsePoints> heardResponse;

    std::shared_ptr<DesignWorker> worker;
};
