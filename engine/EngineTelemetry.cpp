/*
 * Forwards each reading to the engine's parts and keeps no values of its own. The analyzer and the
 * playing path's resources are reached through pointers loaded afresh at each call; where one is
 * null, the read returns false. Opening a watch clears the meters and readies the analyzer.
 */
#include "engine/EngineTelemetry.h"
#include "engine/Engine.h"

// Runs for every new WindowWatch, after the count has gone up, so a second window clears the
// meters too.
void EngineTelemetry::watchStarted() const
{
    // Meters nobody watched read silence until the next block, never levels from long ago.
    for (auto* meter : { &engine.inputMeter, &engine.outputMeter })
        meter->clear();
    engine.makeAnalyzerReady();
}

const MeterStats& EngineTelemetry::inputMeter() const noexcept
{
    return engine.inputMeter;
}

const MeterStats& EngineTelemetry::outputMeter() const noexcept
{
    return engine.outputMeter;
}

bool EngineTelemetry::readSpectrum(float* destination, int& frameNumber) const noexcept
{
    // Loaded once, so the pointer tested is the pointer read; on null, `destination` and
    // `frameNumber` stay untouched.
    const auto* analyzer = engine.analyzerView.load();
    return analyzer != nullptr && analyzer->readSpectrum(destination, frameNumber);
}

double EngineTelemetry::spectrumRate() const noexcept
{
    return engine.rate.load();
}

float EngineTelemetry::gainChangeDb(int band) const noexcept
{
    return engine.bands.band(band).gainChangeDb();
}

bool EngineTelemetry::readCutCurve(int band, float* destination, bool& hasPeaks) const noexcept
{
    return engine.bands.spectralBand(band).readCutCurve(destination, hasPeaks);
}

bool EngineTelemetry::readHeardResponse(float* destination) const noexcept
{
    const auto* resources = engine.playing.load();
    // Null outside Linear Phase, whose path alone holds a filter.
    const auto* filter = resources != nullptr ? resources->linearPhase() : nullptr;
    return filter != nullptr && filter->readHeardResponse(destination);
}

float EngineTelemetry::autoGainDb() const noexcept
{
    return engine.output.autoGainDb();
}

int EngineTelemetry::latencySamples() const noexcept
{
    return engine.latencySamples();
}

double EngineTelemetry::sampleRate() const noexcept
{
    return engine.rate.load();
}

unsigned int EngineTelemetry::processedBlocks() const noexcept
{
    // Relaxed suffices for a bare count: no other data is read on the strength of it.
    return engine.blocks.load(std::memory_order_relaxed);
}
