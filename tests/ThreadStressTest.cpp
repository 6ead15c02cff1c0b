// One thread renders audio while another does everything the message thread does: save and
// restore state, switch and copy A/B slots, write parameters, read meters, spectra, gain changes
// and cut curves, and open and close the editor. Run under ThreadSanitizer this proves the sharing between the two is sound.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>

TEST(ThreadStress, AudioAndMessageThreadsShareSafely)
{
    ProcessorRig rig(48000, 256, true);
    auto& processor = *rig.processor;
    processor.setNonRealtime(false); // as a host plays
    rig.set("band0_spectral", 1).set("band1_dynon", 1).set("band1_thresh", -40).set("analyzer_on", 1);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(4, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        while (!stop)
        {
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, noise(rng));
            processor.processBlock(buffer, midi);
            ++blocks;
        }
    });

    std::mt19937 rng(2);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<float> spectrum(AnalyzerCapture::numBins), curve(SpectralProcessor::curveBins);
    const auto& params = processor.getParameters();
    float sink = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 2500;
    int rounds = 0;
    while (juce::Time::getMillisecondCounter() < deadline || rounds < 20)
    {
        ++rounds;
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        processor.storeABSlot(processor.currentABSlot);
        processor.loadABSlot(rounds % 2);
        processor.copyABSlot(0, 1);
        for (int k = 0; k < 5; ++k)
        {
            const int index = int(rng() % unsigned(params.size()));
            if (index != 11) // keep the processing mode, so spectral and dynamic paths keep running
                params[index]->setValueNotifyingHost(unit(rng));
        }
        processor.setStateInformation(state.getData(), int(state.getSize()));

        const auto& telemetry = processor.telemetry();
        int frame = 0;
        telemetry.readSpectrum(spectrum.data(), frame);
        bool hasPeaks = false;
        telemetry.readCutCurve(0, curve.data(), hasPeaks);
        sink += telemetry.inputMeter().rmsLeft + telemetry.outputMeter().correlation + spectrum[100] + curve[10]
                + telemetry.gainChangeDb(1) + float(processor.currentLatencySamples()) + telemetry.autoGainDb();
        processor.reportLatency();

        // The editor comes and goes while audio runs; its timers poll the processor meanwhile.
        if (rounds % 10 == 0)
        {
            auto* editor = processor.createEditorIfNeeded();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
            processor.editorBeingDeleted(editor);
            delete editor;
        }
    }
    stop = true;
    audio.join();

    EXPECT_GT(blocks.load(), 10);
    EXPECT_TRUE(std::isfinite(sink));
}

// Linear Phase in real time: the audio thread plays and takes up new filters while the design
// thread makes them from band changes and resolution switches, and the display reads what they do.
TEST(ThreadStress, LinearPhaseDesignsAndAudioShareSafely)
{
    ProcessorRig rig(48000, 256);
    auto& processor = *rig.processor;
    processor.setNonRealtime(false);
    rig.set("processing_mode", 2).set("phase_resolution", 1).set("band0_msmode", 1);
    processor.prepareToPlay(48000, 256);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (!stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.1f * std::sin(0.05f * float(i + ch)));
            processor.processBlock(buffer, midi);
            ++blocks;
        }
    });

    std::array<float, LinearPhaseEngine::responsePoints> response {};
    float sink = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    for (int round = 0; juce::Time::getMillisecondCounter() < deadline || round < 20; ++round)
    {
        rig.set("band0_gain", float(round % 13) - 6.0f).set("band1_freq", 200.0f + 37.0f * float(round % 50));
        if (round % 15 == 0)
            rig.set("phase_resolution", float(round / 15 % 3)); // Low, Medium, High
        processor.telemetry().readHeardResponse(response.data());
        sink += response[100] + float(processor.currentLatencySamples());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    stop = true;
    audio.join();

    EXPECT_GT(blocks.load(), 10);
    EXPECT_TRUE(std::isfinite(sink));
}

// Instances go while the shared design thread works for them: an instance destroyed in the middle
// of its filter's design (and one prepared again meanwhile) leaves the thread nothing dangling.
TEST(ThreadStress, InstancesGoWhileTheirDesignsAreInFlight)
{
    for (int round = 0; round < 12; ++round)
    {
        auto rig = std::make_unique<ProcessorRig>(48000, 256);
        rig->processor->setNonRealtime(false);
        rig->set("processing_mode", 2).set("phase_resolution", float(2 + round % 2));
        rig->processor->prepareToPlay(48000, 256);
        auto neighbour = std::make_unique<ProcessorRig>(48000, 256);
        neighbour->processor->setNonRealtime(false);
        neighbour->set("processing_mode", 2).set("phase_resolution", 2);
        neighbour->processor->prepareToPlay(48000, 256);
        for (int change = 0; change < 3; ++change)
        {
            rig->set("band0_gain", float(change + round));
            neighbour->set("band1_gain", float(change - round));
            rig->run(rig->sine(500, 0.1, 512)); // hands the worker a design
            neighbour->run(neighbour->sine(500, 0.1, 512));
        }
        if (round % 3 == 0)
            rig->processor->prepareToPlay(48000, 256);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        rig.reset(); // while the worker may be designing for it
        neighbour->run(neighbour->sine(500, 0.1, 512));
    }
    EXPECT_FALSE(DesignWorker::isRunning()) << "the last instance in Linear Phase took the thread with it";
}

// The session map while instances come and go: one instance plays on its audio thread, a window
// on another thread watches the map and reads every row, and the message thread makes instances,
// names them, plays them and lets them go, and marks the rows alive as the map's timer does.
TEST(ThreadStress, SessionMapWithInstancesComingAndGoing)
{
    ProcessorRig steady;
    steady.processor->setNonRealtime(false);
    std::atomic<bool> stop { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; !stop; ++block)
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample(0, i, float(std::sin(0.13 * (block * 256 + i))));
            buffer.copyFrom(1, 0, buffer, 0, 0, 256);
            steady.processor->processBlock(buffer, midi);
        }
    });
    std::atomic<size_t> seen { 0 };
    std::thread window([&] {
        while (!stop)
        {
            SessionMap::shared().watch();
            for (const auto& entry : SessionMap::shared().entries())
                seen += size_t(entry.name.length()) + (entry.levelsDb[30] > -300.0f ? 1u : 0u);
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        ProcessorRig passing;
        passing.processor->setInstanceName("Passing " + juce::String(round));
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample(0, i, float(std::sin(0.07 * (block * 256 + i))));
            buffer.copyFrom(1, 0, buffer, 0, 0, 256);
            passing.processor->processBlock(buffer, midi);
            SessionMap::shared().refresh();
        }
        steady.processor->setInstanceName("Steady " + juce::String(round));
    }
    stop = true;
    audio.join();
    window.join();
    EXPECT_GT(seen.load(), 0u);
}
