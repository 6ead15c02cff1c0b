// One instance among a hundred: what it holds and starts for the mode it is in, and nothing for
// the others.

#include "AllocationCounter.h"
#include "ProcessorRig.h"

#include "dsp/SwitchDuck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace
{
constexpr double fs = 48000.0;

int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    int threads = 0;
    while (status >> key)
        if (key == "Threads:")
            status >> threads;
    return threads;
}
} // namespace

// Zero Latency instances start no thread and hold no Linear Phase filter, however many there are.
TEST(SessionResources, ZeroLatencyInstancesStartNoThreadAndHoldNoLinearPhaseFilter)
{
    ASSERT_FALSE(DesignWorker::isRunning());
    const int before = threadsOfThisProcess();
    std::vector<std::unique_ptr<ProcessorRig>> rigs;
    for (int i = 0; i < 4; ++i)
    {
        rigs.push_back(std::make_unique<ProcessorRig>(fs, 256));
        rigs.back()->processor->setNonRealtime(false);
        rigs.back()->processor->prepareToPlay(fs, 256);
        rigs.back()->run(rigs.back()->sine(1000, 0.1, 4096));
    }
    EXPECT_EQ(threadsOfThisProcess(), before);
    EXPECT_FALSE(DesignWorker::isRunning());
    for (auto& rig : rigs)
        EXPECT_EQ(rig->processor->signalChain().heldResources()->linearPhase(), nullptr);
}

// An instance at rest wakes nothing: its message-thread chores run while a change is under way and
// stop once it is done, also when the host automates the mode from its audio thread (the chores
// hear of it through the parameter tree, which JUCE brings up to date on the message thread).
TEST(SessionResources, AnInstanceAtRestWakesNothing)
{
    ProcessorRig rig(fs, 256);
    auto& processor = *rig.processor;
    processor.setNonRealtime(false);
    processor.prepareToPlay(fs, 256);
    auto pumpUntil = [](auto&& done, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs && !done(); waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return done();
    };

    std::atomic<bool> automate { false }, stop { false };
    std::thread audio([&]
    {
        auto* mode = processor.apvts.getParameter("processing_mode");
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; !stop; ++b)
        {
            if (automate.exchange(false))
                mode->setValueNotifyingHost(mode->convertTo0to1(2.0f)); // as a VST3 host's automation
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.1f * std::sin(0.05f * float(b * 256 + i)));
            processor.processBlock(buffer, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    EXPECT_TRUE(pumpUntil([&] { return !processor.isHousekeeping(); }, 2000)) << "asleep once prepared";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_FALSE(processor.isHousekeeping()) << "and it stays asleep while nothing changes";

    automate = true;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            const auto* resources = processor.signalChain().heldResources();
            return resources->linearPhase() != nullptr && processor.getLatencySamples() > 0
                   && processor.getLatencySamples() == processor.currentLatencySamples();
        },
        5000))
        << "the automated switch happened and the host was told";
    EXPECT_TRUE(pumpUntil([&] { return !processor.isHousekeeping(); }, 3000)) << "asleep again";
    stop = true;
    audio.join();
}

// Linear Phase chosen in the window while the music plays: the filter is made off the audio thread
// and takes over at the bottom of the dip, which lasts no longer than the dip itself (the filter's
// sound then comes through after its latency, its input fading in).
TEST(SessionResources, LinearPhaseChosenMidPlayTakesOverWithoutAllocatingOrWaiting)
{
    ProcessorRig rig(fs, 256);
    rig.processor->setNonRealtime(false);
    rig.processor->prepareToPlay(fs, 256);
    const int length = 280 * 256, switchAt = 40 * 256;
    const auto input = rig.sine(1000, 0.25, length);
    auto output = input;
    juce::MidiBuffer midi;
    long allocations = 0;
    for (int start = 0; start < length; start += 256)
    {
        if (start == switchAt)
            rig.set("processing_mode", 2).set("phase_resolution", 1);
        juce::AudioBuffer<float> part(output.getArrayOfWritePointers(), 2, start, 256);
        allocations += AllocationCounter::count([&] { rig.processor->processBlock(part, midi); });
    }
    EXPECT_EQ(allocations, 0);
    const int latency = rig.processor->currentLatencySamples();
    EXPECT_EQ(latency, LinearPhaseEngine::lengthFor(LinearPhaseEngine::medium, fs) / 2);
    EXPECT_NE(rig.processor->signalChain().heldResources()->linearPhase(), nullptr);

    // The dip's bottom is a fade after the switch; the filter's input fades in from there, and
    // comes out `latency` later (the bands are flat: nothing to ring out), faded in again.
    const int fade = int(SwitchDuck::fadeSeconds * fs);
    const int bottom = switchAt + fade;
    int back = -1;
    for (int i = bottom; i < length && back < 0; ++i)
        if (std::abs(output.getSample(0, i)) > 0.2f)
            back = i;
    EXPECT_LE(back, bottom + latency + fade + 48) << "full level again after the latency and the fade";
}

// A render comes out the same every time, whatever the shared design thread is doing for other
// instances meanwhile.
TEST(SessionResources, ARenderIsTheSameWhateverTheDesignThreadDoes)
{
    auto render = [](bool busyNeighbour)
    {
        std::atomic<bool> stop { false };
        std::thread neighbour;
        if (busyNeighbour)
            neighbour = std::thread([&stop]
            {
                // Another instance's engine in real time, its curve moving all the time.
                Engine busy;
                EngineSettings settings;
                settings.mode = ProcessingMode::linearPhase;
                settings.phaseResolution = LinearPhaseEngine::maximum;
                busy.setSettings(settings);
                busy.prepare({ fs, 256, 2 });
                juce::AudioBuffer<float> buffer(2, 256);
                for (int round = 0; !stop; ++round)
                {
                    settings.bands[0].gainDb = float(round % 12);
                    busy.setSettings(settings);
                    buffer.clear();
                    busy.process(buffer, nullptr);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        ProcessorRig rig(fs, 256);
        rig.set("processing_mode", 2).set("phase_resolution", 2).set("band1_gain", 6);
        rig.processor->prepareToPlay(fs, 256);
        juce::AudioBuffer<float> output(2, int(2 * fs));
        const auto input = rig.sine(700, 0.3, output.getNumSamples());
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += 256)
        {
            if (start % 4096 == 0)
                rig.set("band1_freq", 300.0f + float(start % 20000) * 0.1f);
            if (start == 48000)
                rig.set("phase_resolution", 1);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom(ch, start, input, ch, start, 256);
            juce::AudioBuffer<float> part(output.getArrayOfWritePointers(), 2, start, 256);
            rig.processor->processBlock(part, midi);
        }
        stop = true;
        if (neighbour.joinable())
            neighbour.join();
        return output;
    };
    const auto quiet = render(false), busy = render(true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < quiet.getNumSamples(); ++i)
            ASSERT_EQ(busy.getSample(ch, i), quiet.getSample(ch, i)) << "channel " << ch << ", sample " << i;
}
