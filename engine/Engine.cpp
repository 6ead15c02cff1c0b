#include "engine/Engine.h"
#include "dsp/NonFinite.h"

#include <thread>

namespace
{
juce::AudioBuffer<float> piece(juce::AudioBuffer<float>& buffer, int start, int length)
{
    return juce::AudioBuffer<float>(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
}
} // namespace

Engine::Engine() = default;

Engine::~Engine()
{
    delete offered.exchange(nullptr);
    delete retired.exchange(nullptr);
    delete captureOffered.exchange(nullptr);
    delete captureRetired.exchange(nullptr);
}

PathResources::Shape Engine::shapeFor(const SignalPath& path) const noexcept
{
    return { preparedRate, preparedPiece, sideChainPresent, settings.offline, path };
}

void Engine::prepare(const juce::dsp::ProcessSpec& spec)
{
    rate = spec.sampleRate;
    sounding = settings;
    maximumBlockSize = juce::jmax(1, int(spec.maximumBlockSize));
    const std::lock_guard<std::mutex> lock(keeperLock);
    preparedRate = spec.sampleRate;
    preparedPiece = juce::jmin(maximumBlockSize, longestPiece);
    const juce::dsp::ProcessSpec pieceSpec { spec.sampleRate, juce::uint32(preparedPiece), juce::uint32(numChannels) };

    input.prepare(pieceSpec, settings);
    bands.prepare(pieceSpec);
    phase.prepare(pieceSpec);
    output.prepare(pieceSpec, settings);
    pathSwitch.prepare(pieceSpec, settings);
    bypass.setBypassed(settings.bypassed);
    bypass.prepare(pieceSpec);
    heardInput.setSize(numChannels, preparedPiece);

    delete offered.exchange(nullptr);
    delete retired.exchange(nullptr);
    delete captureOffered.exchange(nullptr);
    delete captureRetired.exchange(nullptr);
    input.useAnalyzer(nullptr);
    analyzerView = nullptr;
    capture.reset();
    if (settings.analyzerOn)
        provideAnalyzer();
    lingering.reset();
    held.reset(); // before the new ones are made: an instance holds one path's worth at a time
    playing = nullptr;
    const auto& path = pathSwitch.running();
    useResources(std::make_unique<PathResources>(shapeFor(path), settings));
    phase.enter(held->linearPhase(), false);
    // Known before the first block: hosts read it when they activate the plug-in.
    latency = pathLatency();
}

void Engine::useResources(std::unique_ptr<PathResources> resources) noexcept
{
    held = std::move(resources);
    playing = held.get();
    bands.restart(settings, pathSwitch.running(), *held);
    bypass.useLine(held->bypassLine(), held->bypassLength());
}

void Engine::takeBackRetired()
{
    std::unique_ptr<PathResources> returned(retired.exchange(nullptr));
    if (returned != nullptr && returned->linearPhase() != nullptr)
    {
        lingering = std::move(returned);
        lingeringSince = std::chrono::steady_clock::now();
    }
}

void Engine::provideAnalyzer()
{
    if (analyzerView.load() != nullptr || captureOffered.load() != nullptr || preparedRate <= 0.0)
        return;
    auto made = std::make_unique<AnalyzerCapture>();
    made->prepare({ preparedRate, juce::uint32(preparedPiece), 2 });
    AnalyzerCapture* expected = nullptr;
    if (captureOffered.compare_exchange_strong(expected, made.get()))
        made.release();
}

void Engine::followAnalyzer() noexcept
{
    const bool showing = analyzerView.load() != nullptr;
    if (settings.analyzerOn == showing && (showing || capture == nullptr))
        return;
    if (settings.analyzerOn && capture == nullptr)
        capture.reset(captureOffered.exchange(nullptr));
    const bool running = settings.analyzerOn && capture != nullptr;
    input.useAnalyzer(running ? capture.get() : nullptr);
    analyzerView = running ? capture.get() : nullptr;
    // Nobody looks: the capture goes back, as soon as the last one handed back has been freed.
    if (!settings.analyzerOn && capture != nullptr && captureRetired.load() == nullptr)
        captureRetired = capture.release();
}

void Engine::provideResources(const EngineSettings& wanted)
{
    const std::lock_guard<std::mutex> lock(keeperLock);
    if (preparedRate <= 0.0)
        return; // not prepared: prepare makes them
    delete captureRetired.exchange(nullptr);
    if (wanted.analyzerOn)
        provideAnalyzer();
    takeBackRetired();
    auto shape = shapeFor(SignalPath::of(wanted));
    shape.offline = wanted.offline;
    // While the audio thread takes an offer over (an odd count), what plays and what is offered
    // do not say what is needed: that is looked at again at the next call.
    const auto handoverBefore = handovers.load();
    if ((handoverBefore & 1) != 0)
        return;
    if (const auto* current = playing.load(); current != nullptr && current->serves(shape))
        return;
    if (auto* waiting = offered.load(); waiting != nullptr)
    {
        if (waiting->serves(shape))
            return;
        // Stale, unless the audio thread took it meanwhile; it may be looking at it.
        auto* stale = offered.exchange(nullptr);
        while (inspectingOffer.load())
            std::this_thread::yield();
        delete stale;
    }
    if (handovers.load() != handoverBefore)
        return;
    std::unique_ptr<PathResources> made;
    if (lingering != nullptr && lingering->serves(shape))
        made = std::move(lingering);
    else
        made = std::make_unique<PathResources>(shape, wanted);
    PathResources* expected = nullptr;
    if (offered.compare_exchange_strong(expected, made.get()))
        made.release();
}

void Engine::collectResources()
{
    const std::lock_guard<std::mutex> lock(keeperLock);
    delete captureRetired.exchange(nullptr);
    takeBackRetired();
    if (lingering != nullptr && std::chrono::steady_clock::now() - lingeringSince > std::chrono::duration<double>(lingerTime))
        lingering.reset();
}

bool Engine::resourcesReadyFor(const SignalPath& path) noexcept
{
    const auto shape = shapeFor(path);
    if (held->serves(shape) || settings.offline)
        return true;
    if (retired.load() != nullptr)
        return false; // the last hand-back is still to be collected
    inspectingOffer = true;
    const auto* waiting = offered.load();
    const bool ready = waiting != nullptr && waiting->serves(shape);
    inspectingOffer = false;
    return ready;
}

bool Engine::takeResourcesFor(const SignalPath& path, std::unique_ptr<PathResources>& replaced) noexcept
{
    const auto shape = shapeFor(path);
    if (held->serves(shape))
        return true;
    // A render may take its time, and must come out the same every time: it frees and makes what
    // it needs here, rather than wait for the message thread.
    if (settings.offline)
        delete retired.exchange(nullptr);
    if (retired.load() != nullptr)
        return false; // the last hand-back is still to be collected
    if (auto* taken = offered.exchange(nullptr))
    {
        if (!taken->serves(shape))
        {
            retired = taken; // made for a path since abandoned
            return false;
        }
        replaced = std::move(held);
        held.reset(taken);
        return true;
    }
    if (!settings.offline)
        return false;
    replaced = std::move(held);
    held = std::make_unique<PathResources>(shape, settings);
    return true;
}

Engine::Upkeep Engine::upkeepFor(const EngineSettings& wanted)
{
    const std::lock_guard<std::mutex> lock(keeperLock);
    if (preparedRate <= 0.0)
        return Upkeep::nothing;
    if (offered.load() != nullptr || retired.load() != nullptr || captureOffered.load() != nullptr
        || captureRetired.load() != nullptr || (handovers.load() & 1) != 0)
        return Upkeep::soon;
    auto shape = shapeFor(SignalPath::of(wanted));
    shape.offline = wanted.offline;
    const auto* current = playing.load();
    if (current == nullptr || !current->serves(shape) || wanted.analyzerOn != (analyzerView.load() != nullptr))
        return Upkeep::soon;
    return lingering != nullptr ? Upkeep::later : Upkeep::nothing;
}

void Engine::reset()
{
    input.reset();
    bands.reset();
    phase.reset();
    output.reset();
    bypass.reset();
}

void Engine::process(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain) noexcept
{
    // Filters decaying into denormals would cost a hundred times their normal work.
    const juce::ScopedNoDenormals noDenormals;
    blocks.fetch_add(1, std::memory_order_relaxed);

    // A host that sends more than it announced is served in pieces of the prepared size; a piece
    // also ends where a dip for a switch of processing path reaches silence.
    // A piece also ends where the spectral bands' next frame is due, so that its cuts begin on the
    // same sample at any block size.
    const int total = main.getNumSamples();
    const int longest = juce::jmax(1, preparedPiece);
    followPath();
    auto pieceLimit = [this, longest]
    { return juce::jmin(longest, pathSwitch.samplesUntilSilent(), bands.samplesUntilFrame(sounding, pathSwitch.running())); };
    if (total <= pieceLimit())
    {
        processPiece(main, sideChain);
        return;
    }
    for (int start = 0; start < total;)
    {
        const int n = juce::jmin(total - start, pieceLimit());
        auto mainPiece = piece(main, start, n);
        if (sideChain != nullptr)
        {
            auto sidePiece = piece(*sideChain, start, n);
            processPiece(mainPiece, &sidePiece);
        }
        else
            processPiece(mainPiece, nullptr);
        start += n;
        followPath();
    }
}

void Engine::followPath() noexcept
{
    // A change of path dips only once its resources are at hand: until then the old path plays.
    const auto* next = pathSwitch.follow(settings, [this](const SignalPath& path) { return resourcesReadyFor(path); });
    if (next == nullptr)
        return;
    // A hand-over is under way from before the offer is taken until the new resources are
    // published as playing (the count is odd meanwhile): the other threads wait for it to end
    // before they decide what to make.
    handovers.fetch_add(1);
    std::unique_ptr<PathResources> replaced;
    if (!takeResourcesFor(*next, replaced))
    {
        handovers.fetch_add(1);
        return;
    }
    // At the bottom of the dip: the new path starts afresh, and stays silent until its first
    // sound has come through (its latency) and its filters have rung out what starting from
    // silence stirs up; Linear Phase also fades its own input in.
    const auto path = *next;
    bands.restart(settings, path, *held);
    output.restart(settings, path.mode);
    bypass.useLine(held->bypassLine(), held->bypassLength());
    const bool linear = path.mode == ProcessingMode::linearPhase;
    phase.enter(held->linearPhase(), linear);
    const int firstSound = linear ? phase.latencySamples() : bands.latencySamples(path);
    pathSwitch.switched(firstSound + bands.runInSamples(settings, path));
    // Published last: whoever sees the new resources playing (or the old ones handed back) finds
    // the new latency too.
    latency = pathLatency();
    if (replaced != nullptr)
        retired = replaced.release();
    playing = held.get();
    handovers.fetch_add(1);
}

int Engine::latencyFor(const EngineSettings& settings, double sampleRate)
{
    const auto path = SignalPath::of(settings);
    return path.mode == ProcessingMode::linearPhase ? PhaseStage::latencyFor(settings.phaseResolution, sampleRate)
                                                    : BandStage::latencyFor(path, sampleRate);
}

bool Engine::readHeardInput(juce::AudioBuffer<float>& heard) noexcept
{
    // As long ago as the processing delays (the bypass keeps it that long), at the input trim. With
    // oversampling, Delta's own round trip through the same filters stands for the oversamplers'
    // part of the delay, so that a band left flat cancels exactly.
    const int numSamples = heard.getNumSamples();
    auto* roundTrip = held != nullptr ? held->heardInputOversampler() : nullptr;
    const int delay = pathLatency() - (roundTrip != nullptr ? roundTrip->latencySamples() : 0);
    if (!bypass.readInput(heard, numSamples, delay))
        return false;
    heard.applyGain(juce::Decibels::decibelsToGain(sounding.inputGainDb));
    if (roundTrip != nullptr)
    {
        roundTrip->processUp(juce::dsp::AudioBlock<const float>(heard));
        juce::dsp::AudioBlock<float> down(heard);
        roundTrip->processDown(down);
    }
    return true;
}

int Engine::pathLatency() const noexcept
{
    const auto& path = pathSwitch.running();
    return path.mode == ProcessingMode::linearPhase ? phase.latencySamples() : bands.latencySamples(path);
}

void Engine::processPiece(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain) noexcept
{
    const int numSamples = main.getNumSamples();
    const bool metering = readings.watched();
    if (numSamples == 0 || held == nullptr)
    {
        if (metering)
        {
            inputMeter.measure(main);
            outputMeter.measure(main);
        }
        return;
    }

    if (!pathSwitch.leaving())
        sounding = settings;
    for (auto* buffer : { &main, sideChain })
        if (buffer != nullptr)
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                NonFinite::replaceWithSilence(buffer->getWritePointer(ch), numSamples);
    bypass.setBypassed(sounding.bypassed);
    bypass.keepInput(main, numSamples);

    followAnalyzer();
    input.process(main, sideChain, sounding);
    if (metering)
        inputMeter.measure(main);
    // Auto gain and Delta compare the output with the input the listener hears beside it.
    juce::AudioBuffer<float> heard(heardInput.getArrayOfWritePointers(), numChannels, numSamples);
    const bool deltaHears = output.wantsHeardInput(sounding);
    const bool heardInputRead = (sounding.autoGain || deltaHears) && readHeardInput(heard);
    if (sounding.autoGain)
        output.setReference(heardInputRead ? heard : main, sounding);

    // Settled, the HP and LP run at the end of the bands' cascade.
    const auto& path = pathSwitch.running();
    const bool passFiltersJoinBands = output.passFiltersSettled(sounding);
    bands.process(main, sideChain, sounding, path,
                  passFiltersJoinBands ? output.passFilterSections() : SectionCascade::Tail {});
    if (path.mode == ProcessingMode::linearPhase)
        phase.process(main, sounding);
    const int delay = pathLatency();
    latency.store(delay);

    // A soloed band's audition under Delta is its change already: nothing more to take away.
    const bool auditionIsTheChange = path.solo && sounding.delta;
    if (auditionIsTheChange)
        heard.clear();
    output.process(main, sounding, passFiltersJoinBands, heardInputRead || auditionIsTheChange ? &heard : nullptr);
    // The dip is the processing's: a bypassed output plays on through a switch.
    pathSwitch.apply(main);
    bypass.mix(main, numSamples, delay);
    if (metering)
        outputMeter.measure(main);
}
