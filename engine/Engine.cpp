#include "engine/Engine.h"
#include "dsp/NonFinite.h"

namespace
{
juce::AudioBuffer<float> piece(juce::AudioBuffer<float>& buffer, int start, int length)
{
    return juce::AudioBuffer<float>(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
}
} // namespace

Engine::Engine() = default;

void Engine::prepare(const juce::dsp::ProcessSpec& spec)
{
    rate = spec.sampleRate;
    maximumBlockSize = juce::jmax(1, int(spec.maximumBlockSize));
    const juce::dsp::ProcessSpec hostSpec { spec.sampleRate, juce::uint32(maximumBlockSize), juce::uint32(numChannels) };

    input.prepare(hostSpec, settings);
    bands.prepare(hostSpec, settings);
    phase.prepare(hostSpec, settings);
    output.prepare(hostSpec, settings);
    pathSwitch.prepare(hostSpec, settings);

    // The bypassed signal waits as long as the longest processing: Linear Phase at "Maximum", or
    // 8x oversampling with every band's look-ahead in series.
    bypass.setBypassed(settings.bypassed);
    bypass.setLongestDelay(std::max(PhaseStage::longestLatency(spec.sampleRate), bands.longestLatency()));
    bypass.prepare(hostSpec);
    // Known before the first block: hosts read it when they activate the plug-in.
    latency = pathLatency();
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
    const int longest = juce::jmax(1, maximumBlockSize);
    followPath();
    auto pieceLimit = [this, longest]
    { return juce::jmin(longest, pathSwitch.samplesUntilSilent(), bands.samplesUntilFrame(settings, pathSwitch.running())); };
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
    const auto before = pathSwitch.running().mode;
    if (!pathSwitch.follow(settings))
        return;
    // At the bottom of the dip: the new path starts afresh, and stays silent until its first
    // sound has come through (the band stage's delay; Linear Phase fades its own input in).
    const auto& path = pathSwitch.running();
    bands.restart(settings, path);
    output.restart(settings, path.mode);
    if (path.mode == ProcessingMode::linearPhase)
    {
        if (before != ProcessingMode::linearPhase)
            phase.enter();
    }
    else
        pathSwitch.holdSilence(bands.latencySamples(path));
}

int Engine::latencyFor(const EngineSettings& settings, double sampleRate)
{
    const auto path = SignalPath::of(settings);
    return path.mode == ProcessingMode::linearPhase ? PhaseStage::latencyFor(settings.phaseResolution, sampleRate)
                                                    : BandStage::latencyFor(path, sampleRate);
}

int Engine::pathLatency() const noexcept
{
    const auto& path = pathSwitch.running();
    return path.mode == ProcessingMode::linearPhase ? phase.latencySamples() : bands.latencySamples(path);
}

void Engine::processPiece(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>* sideChain) noexcept
{
    const int numSamples = main.getNumSamples();
    if (numSamples == 0 || maximumBlockSize == 0)
    {
        inputMeter.measure(main);
        outputMeter.measure(main);
        return;
    }

    for (auto* buffer : { &main, sideChain })
        if (buffer != nullptr)
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                NonFinite::replaceWithSilence(buffer->getWritePointer(ch), numSamples);
    bypass.setBypassed(settings.bypassed);
    bypass.keepInput(main, numSamples);

    input.process(main, sideChain, settings);
    inputMeter.measure(main);
    output.setReference(main, settings);

    const auto& path = pathSwitch.running();
    bands.process(main, sideChain, settings, path);
    if (path.mode == ProcessingMode::linearPhase)
        phase.process(main, settings);
    const int delay = pathLatency();
    latency.store(delay);

    output.process(main, settings);
    // The dip is the processing's: a bypassed output plays on through a switch.
    pathSwitch.apply(main);
    bypass.mix(main, numSamples, delay);
    outputMeter.measure(main);
}
