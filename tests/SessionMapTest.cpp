// The session map: instances in one process and in two find each other's output spectra under
// their tracks' names, an instance that goes away leaves the map at once and a process that dies
// within the expiry, and the audio thread publishes without allocating.

#include "AllocationCounter.h"
#include "ProcessorRig.h"
#include "processor/SessionMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
int nearestBand(double frequency)
{
    return int(std::lround(6.0 * std::log2(frequency / 20.0)));
}

int loudestBand(const SessionMap::Levels& levels)
{
    return int(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

std::optional<SessionMap::Entry> entryOf(std::uint64_t id)
{
    for (auto& entry : SessionMap::shared().entries())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

// Plays a sine through the rig for `seconds`, as a host would, the map's timer marking it alive
// and looking for windows every 100 ms of audio; returns the allocations of its blocks.
long playSine(ProcessorRig& rig, double frequency, double amplitude, double seconds)
{
    juce::AudioBuffer<float> buffer(rig.channels(), rig.block);
    juce::MidiBuffer midi;
    long allocations = 0;
    const int blocks = int(seconds * rig.sampleRate / rig.block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < rig.block; ++i)
        {
            const double t = double(b * rig.block + i) / rig.sampleRate;
            const auto x = float(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * t));
            for (int ch = 0; ch < rig.channels(); ++ch)
                buffer.setSample(ch, i, x);
        }
        allocations += AllocationCounter::count([&] { rig.processor->processBlock(buffer, midi); });
        if (b % int(0.1 * rig.sampleRate / rig.block) == 0)
        {
            SessionMap::shared().watch();
            SessionMap::shared().refresh();
        }
    }
    return allocations;
}
} // namespace

// The map's peer in another process: one instance playing a 1 kHz sine at -6 dBFS in about real
// time, its row's id written to `idFile`, until it is killed (or a minute has passed).
int runSessionMapPeer(const char* idFile)
{
    ProcessorRig rig(48000.0, 256);
    juce::File(idFile).replaceWithText(juce::String(juce::int64(rig.processor->mapRow().id())));
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::minutes(1))
    {
        playSine(rig, 1000.0, 0.5, 0.1);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    return 0;
}

TEST(SessionMap, InstancesInOneProcessSeeEachOthersSpectra)
{
    ProcessorRig tone, other;
    tone.processor->setInstanceName("Lead Vox");
    other.processor->setInstanceName("Bass");
    // The map is published while a window looks: four seconds, so the smoothing has settled.
    const long allocations = playSine(tone, 1000.0, 0.5, 4.0) + playSine(other, 100.0, 0.5, 4.0);
    EXPECT_EQ(allocations, 0) << "the audio thread allocated while publishing";

    const auto seen = entryOf(tone.processor->mapRow().id());
    ASSERT_TRUE(seen.has_value()) << "one instance does not see the other";
    EXPECT_EQ(seen->name, "Lead Vox");
    EXPECT_EQ(loudestBand(seen->levelsDb), nearestBand(1000.0));
    // A -6 dBFS sine, within its band (the smoothing has come within 2 % of it).
    EXPECT_NEAR(seen->levelsDb[size_t(nearestBand(1000.0))], -6.0, 1.0);
    EXPECT_LT(seen->levelsDb[size_t(nearestBand(100.0))], -60.0);
    const auto bass = entryOf(other.processor->mapRow().id());
    ASSERT_TRUE(bass.has_value());
    // Below a few hundred hertz a band is narrower than the frame's bins (23 Hz): neighbours share one.
    EXPECT_NEAR(loudestBand(bass->levelsDb), nearestBand(100.0), 1);

    // A name the host gives the track comes first.
    juce::AudioProcessor::TrackProperties track;
    track.name = "Vocals";
    tone.processor->updateTrackProperties(track);
    EXPECT_EQ(entryOf(tone.processor->mapRow().id())->name, "Vocals");

    const auto id = tone.processor->mapRow().id();
    tone.processor.reset();
    EXPECT_FALSE(entryOf(id).has_value()) << "an instance that went away is still listed";
}

TEST(SessionMap, AnotherProcessIsSeenAndLeavesTheMapWhenItDies)
{
    const auto idFile = juce::File::createTempFile(".id");
    juce::ChildProcess peer;
    ASSERT_TRUE(peer.start(juce::StringArray { juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                                               "--session-map-peer", idFile.getFullPathName() },
                           0));
    const auto waitFor = [](double seconds, auto&& done)
    {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        {
            SessionMap::shared().watch(); // a window here looks at the map
            if (done())
                return true;
        }
        return false;
    };

    std::uint64_t id = 0;
    ASSERT_TRUE(waitFor(20.0, [&] { return (id = std::uint64_t(idFile.loadFileAsString().getLargeIntValue())) != 0; }))
        << "the peer did not start";
    const bool heard = waitFor(10.0, [&]
    {
        const auto entry = entryOf(id);
        return entry && loudestBand(entry->levelsDb) == nearestBand(1000.0) && entry->levelsDb[size_t(nearestBand(1000.0))] > -12.0f;
    });
    EXPECT_TRUE(heard) << "the other process's 1 kHz tone is not in the map";

    peer.kill();
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(SessionMap::expiryMs / 1000.0 + 2.0, [&] { return !entryOf(id).has_value(); }))
        << "a dead process stays in the map";
    EXPECT_GE(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(SessionMap::expiryMs - 1100))
        << "a live process left the map";
    idFile.deleteFile();
}
