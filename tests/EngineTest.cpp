// The signal chain on its own: settings in, audio through, telemetry out, with no plug-in around it.

#include "AllocationCounter.h"
#include "DspReference.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr double fs = 48000.0;

EngineSettings flat()
{
    EngineSettings settings;
    settings.highPass.enabled = settings.lowPass.enabled = false;
    settings.activeBands = 1;
    settings.bands[0].q = 0.707f;
    return settings;
}

// Gain in dB of a steady sine through the engine on both channels, in blocks of `block`.
double sineGainDb(Engine& engine, double frequency, int block)
{
    return reference::sineGainDb(frequency, fs, int(fs), int(fs) / 4, [&](std::vector<float>& x)
    {
        juce::AudioBuffer<float> buffer(2, block);
        for (size_t start = 0; start < x.size(); start += size_t(block))
        {
            const int n = std::min(block, int(x.size() - start));
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, n);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(x.data() + start, n, part.getWritePointer(ch));
            engine.process(part, nullptr);
            std::copy_n(part.getReadPointer(0), n, x.data() + start);
        }
    });
}
} // namespace

// A bell set in the settings plays the cookbook's curve (the bilinear image of the analogue bell),
// and the band's change in the settings is heard.
TEST(Engine, PlaysTheCurveItsSettingsDescribe)
{
    auto settings = flat();
    settings.bands[0].frequency = 1000.0f;
    settings.bands[0].gainDb = 9.0f;
    settings.bands[0].q = 2.0f;

    Engine engine;
    engine.setSettings(settings);
    engine.prepare({ fs, 256, 2 });
    for (double f : { 250.0, 1000.0, 3000.0 })
        EXPECT_NEAR(sineGainDb(engine, f, 256), reference::bilinearPrototypeDb(0, 1000, 9, 2, fs, f), 0.05) << f;

    settings.bands[0].gainDb = -6.0f;
    engine.setSettings(settings);
    EXPECT_NEAR(sineGainDb(engine, 1000.0, 256), -6.0, 0.05);
}

// What the window reads: while a window watches, the meters measure the input after its trim and
// the output (with none, they cost nothing and read silence), the latency is the oversampler's
// when oversampling runs, and the blocks are counted.
TEST(Engine, TelemetryReportsWhatTheAudioDid)
{
    auto settings = flat();
    settings.inputGainDb = -6.0f;
    settings.outputGainDb = 6.0f;
    Engine engine;
    engine.setSettings(settings);
    engine.prepare({ fs, 512, 2 });

    juce::AudioBuffer<float> buffer(2, 512);
    const auto play = [&](int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, 512);
            engine.process(buffer, nullptr);
        }
    };
    const auto& telemetry = engine.telemetry();
    play(2);
    EXPECT_EQ(telemetry.inputMeter().peakLeft.load(), 0.0f) << "measured with no window open";
    {
        const EngineTelemetry::WindowWatch window(telemetry);
        play(2);
        EXPECT_NEAR(telemetry.inputMeter().peakLeft.load(), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
        EXPECT_NEAR(telemetry.outputMeter().peakRight.load(), 0.5f, 1e-4f);
    }
    const EngineTelemetry::WindowWatch nextWindow(telemetry);
    EXPECT_EQ(telemetry.outputMeter().peakRight.load(), 0.0f) << "a window opening shows old levels";
    play(0);
    EXPECT_EQ(telemetry.processedBlocks(), 4u);
    EXPECT_EQ(telemetry.latencySamples(), 0);
    EXPECT_EQ(telemetry.sampleRate(), fs);

    settings.oversampling = 2;
    engine.setSettings(settings);
    engine.provideResources(settings); // as the host adapter does, off the audio thread
    for (int block = 0; block < 4; ++block) // through the switch's dip
        engine.process(buffer, nullptr);
    EXPECT_EQ(engine.runningPath().oversampling, 2);
    EXPECT_EQ(engine.bandStage().oversamplingFactor(), 4);
    EXPECT_GT(telemetry.latencySamples(), 0);
}

// The bands' set-up is skipped while nothing changes, but what is still on its way gets there with
// the settings held still: a band switched off fades out and stops, and a band no longer spectral
// lets its cuts glide out and stops cutting, while every other band stays as it is.
TEST(Engine, WhatIsOnItsWayArrivesWhileTheSettingsHoldStill)
{
    auto settings = flat();
    settings.activeBands = 3;
    settings.bands[0] = {};
    settings.bands[0].frequency = 200.0f;
    settings.bands[0].gainDb = 6.0f;
    settings.bands[1] = settings.bands[0];
    settings.bands[1].frequency = 1000.0f;
    settings.bands[1].spectral = true;
    settings.bands[1].thresholdDb = -40.0f;
    settings.bands[2] = settings.bands[0];
    settings.bands[2].frequency = 5000.0f;
    Engine engine;
    engine.setSettings(settings);
    engine.prepare({ fs, 256, 2 });

    juce::AudioBuffer<float> buffer(2, 256);
    juce::Random random(7);
    double phase = 0.0;
    const auto play = [&](double seconds)
    {
        for (int block = 0; block < int(seconds * fs / 256); ++block)
        {
            for (int i = 0; i < 256; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / fs)
            {
                // A loud tone at the spectral band's frequency over quiet noise: a peak to cut.
                const float x = 0.5f * float(std::sin(phase)) + 0.01f * (random.nextFloat() - 0.5f);
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            engine.process(buffer, nullptr);
        }
    };
    play(2.0);
    ASSERT_TRUE(engine.bandStage().isRunning(0));
    ASSERT_TRUE(engine.bandStage().cutsAct(1)) << "no peak was cut";

    settings.bands[0].enabled = false;
    engine.setSettings(settings);
    play(1.0);
    EXPECT_FALSE(engine.bandStage().isRunning(0)) << "a band switched off never stopped";
    EXPECT_TRUE(engine.bandStage().cutsAct(1));

    settings.bands[1].spectral = false;
    engine.setSettings(settings);
    play(3.0);
    EXPECT_FALSE(engine.bandStage().cutsAct(1)) << "cuts no longer wanted never stopped";
    EXPECT_TRUE(engine.bandStage().isRunning(2));
}

// A block longer than the prepared size is served in pieces, and the audio thread's work allocates
// nothing, whatever the settings do meanwhile.
TEST(Engine, LongBlocksAndChangingSettingsAllocateNothing)
{
    auto settings = flat();
    settings.activeBands = 8;
    Engine engine;
    engine.setSettings(settings);
    engine.prepare({ fs, 128, 2 });

    juce::AudioBuffer<float> main(2, 1000), side(2, 1000);
    juce::Random random(3);
    long allocations = 0;
    for (int round = 0; round < 60; ++round)
    {
        for (auto* buffer : { &main, &side })
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 1000; ++i)
                    buffer->setSample(ch, i, random.nextFloat() - 0.5f);
        auto& band = settings.bands[size_t(round % 8)];
        band.dynamicOn = round % 3 == 0;
        band.spectral = round % 5 == 0;
        band.solo = round % 11 == 0;
        band.sideChain = true;
        band.routing = EngineSettings::Routing(round % 3);
        band.lookaheadMs = float(round % 4);
        settings.mode = ProcessingMode(round / 20);
        settings.oversampling = round % 4;
        engine.setSettings(settings);
        engine.provideResources(settings);
        engine.collectResources();
        allocations += AllocationCounter::count([&] { engine.process(main, round % 2 == 0 ? &side : nullptr); });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_TRUE(std::isfinite(main.getSample(ch, i)));
    }
    EXPECT_EQ(allocations, 0);
}

// The engine flushes denormals itself, whoever calls it: a signal decaying into the denormal range
// (here noise around 1e-39) comes out as zeros or normal numbers, never as denormals that would cost
// the filters a hundred times their work.
TEST(Engine, FlushesDenormals)
{
    Engine engine;
    EngineSettings settings;
    settings.bands[0].gainDb = 6.0f;
    settings.bands[1].dynamicOn = true;
    engine.setSettings(settings);
    engine.prepare({ fs, 256, 2 });
    juce::AudioBuffer<float> buffer(2, 256);
    juce::Random random(5);
    int denormals = 0;
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(ch, i, (random.nextFloat() - 0.5f) * 3e-39f);
        engine.process(buffer, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                denormals += std::fpclassify(buffer.getSample(ch, i)) == FP_SUBNORMAL ? 1 : 0;
    }
    EXPECT_EQ(denormals, 0);
}

// What a path takes in memory comes and goes with the path: a Zero Latency engine holds no Linear
// Phase filter and runs no design thread; Linear Phase brings one in (made off the audio thread,
// taken over at the bottom of the dip, which begins only once the filter is there: the old path
// plays on until then); leaving it hands the filter back, which is kept a little while in case it
// is wanted again, then freed, and the design thread with it. What is left to do off the audio
// thread is known at each step, and at rest there is nothing.
TEST(Engine, ALinearPhaseFilterComesAndGoesWithItsMode)
{
    using Upkeep = Engine::Upkeep;
    auto settings = flat();
    Engine engine;
    engine.setLingerTime(0.05);
    engine.setSettings(settings);
    engine.prepare({ fs, 256, 2 });
    juce::AudioBuffer<float> buffer(2, 256);
    float quietest = 1.0f; // the smallest block peak played
    auto play = [&](int blocks)
    {
        long allocations = 0;
        quietest = 1.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.1f * std::sin(0.03f * float(i + b * 256)));
            allocations += AllocationCounter::count([&] { engine.process(buffer, nullptr); });
            quietest = std::min(quietest, buffer.getMagnitude(0, 0, 256));
        }
        return allocations;
    };
    EXPECT_EQ(play(10), 0);
    ASSERT_NE(engine.heldResources(), nullptr);
    EXPECT_EQ(engine.heldResources()->linearPhase(), nullptr);
    EXPECT_FALSE(DesignWorker::isRunning());
    EXPECT_EQ(engine.upkeepFor(settings), Upkeep::nothing);

    settings.mode = ProcessingMode::linearPhase;
    settings.phaseResolution = LinearPhaseEngine::high;
    engine.setSettings(settings);
    EXPECT_EQ(engine.upkeepFor(settings), Upkeep::soon);
    play(10);
    EXPECT_GT(quietest, 0.09f) << "no dip while the filter is not there";
    EXPECT_EQ(engine.heldResources()->linearPhase(), nullptr);
    engine.provideResources(settings);
    EXPECT_EQ(play(10), 0) << "taken over without allocating";
    ASSERT_NE(engine.heldResources()->linearPhase(), nullptr);
    EXPECT_EQ(engine.latencySamples(), LinearPhaseEngine::lengthFor(LinearPhaseEngine::high, fs) / 2);
    EXPECT_TRUE(DesignWorker::isRunning());
    EXPECT_EQ(engine.upkeepFor(settings), Upkeep::soon) << "what it played before is to be freed";
    engine.collectResources();
    EXPECT_EQ(engine.upkeepFor(settings), Upkeep::nothing);

    settings.mode = ProcessingMode::zeroLatency;
    engine.setSettings(settings);
    engine.provideResources(settings);
    EXPECT_EQ(play(10), 0);
    EXPECT_EQ(engine.heldResources()->linearPhase(), nullptr);
    engine.collectResources();
    EXPECT_TRUE(DesignWorker::isRunning()) << "the filter lingers a while";
    EXPECT_EQ(engine.upkeepFor(settings), Upkeep::later);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    engine.collectResources();
    EXPECT_FALSE(DesignWorker::isRunning()) << "then it is freed, and the thread stops";
    EXPECT_EQ(engine.upkeepFor(settings), Upkeep::nothing);
}
