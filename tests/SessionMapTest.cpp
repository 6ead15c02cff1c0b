// The session map: instances in one process and in two find each other's output spectra under
// their tracks' names, an instance that goes away leaves the map at once and a process that dies
// within the expiry, and the audio thread publishes without allocating.

#include "AllocationCounter.h"
#include "EditorRig.h"
#include "GuiTestHelpers.h"
#include "ProcessorRig.h"
#include "processor/SessionMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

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

// Plays sines (frequency, amplitude) through a processor at 48 kHz for `seconds`, as a host would,
// the map's timer marking it alive and a window looking, every 100 ms of audio; returns the
// allocations of its blocks.
long playSines(juce::AudioProcessor& processor, const std::vector<std::pair<double, double>>& sines, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    long allocations = 0;
    const int blocks = int(seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = double(b * block + i) / rate;
            double x = 0.0;
            for (size_t k = 0; k < sines.size(); ++k)
                x += sines[k].second * std::sin(2.0 * juce::MathConstants<double>::pi * sines[k].first * t + 0.7 * double(k * k));
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, float(x));
        }
        allocations += AllocationCounter::count([&] { processor.processBlock(buffer, midi); });
        if (b % int(0.1 * rate / block) == 0)
        {
            SessionMap::shared().watch();
            SessionMap::shared().refresh();
        }
    }
    return allocations;
}

long playSine(ProcessorRig& rig, double frequency, double amplitude, double seconds)
{
    return playSines(*rig.processor, { { frequency, amplitude } }, seconds);
}

// Equal power in every sixth-octave band from `low` to `high` (a sine at each centre): a band of
// pink noise, as the map sees it.
std::vector<std::pair<double, double>> pinkBand(double low, double high)
{
    std::vector<std::pair<double, double>> sines;
    for (int b = 0; b < SessionMap::numBands; ++b)
        if (const double f = OutputSpectrum::bandFrequency(b); f >= low && f <= high)
            sines.push_back({ f, 0.05 });
    return sines;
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
    if (!SessionMap::shared().isShared())
        GTEST_SKIP() << "this system offers no POSIX shared memory: instances meet only within a process";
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

// In the window, with another track compared: where both tracks' bands overlap (100 Hz .. 1 kHz
// against 400 Hz .. 4 kHz) one collision is marked, and nowhere else; it is said, not only shown;
// a click on the mark offers its cut, which lands inside the overlap as a new band, one step of
// the undo history.
TEST(SessionMap, AWindowMarksWhereTwoTracksCollideAndOffersACutThere)
{
    EditorRig rig;
    rig.processor.setInstanceName("Keys");
    ProcessorRig other;
    other.processor->setInstanceName("Guitar");
    auto& editor = rig.open();
    editor.lookAtMap();
    int guitar = 0;
    for (int i = 0; i < editor.compareBox.getNumItems(); ++i)
        if (editor.compareBox.getItemText(i) == "Guitar")
            guitar = editor.compareBox.getItemId(i);
    ASSERT_NE(guitar, 0) << "the other track is not offered";
    editor.compareBox.setSelectedId(guitar, juce::sendNotificationSync);

    for (int second = 0; second < 4; ++second)
    {
        playSines(rig.processor, pinkBand(100.0, 1000.0), 1.0);
        playSines(*other.processor, pinkBand(400.0, 4000.0), 1.0);
    }
    editor.lookAtMap();
    const auto& shown = editor.display.comparison();
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(shown->collisions.size(), 1u) << "a collision where the tracks do not overlap";
    const auto collision = shown->collisions[0];
    EXPECT_GT(collision.from, 300.0);
    EXPECT_LT(collision.from, 420.0);
    EXPECT_GT(collision.to, 900.0);
    EXPECT_LT(collision.to, 1100.0);
    EXPECT_GE(collision.frequency, 400.0);
    EXPECT_LE(collision.frequency, 1000.0);
    EXPECT_LT(collision.gainDb, 0.0);
    EXPECT_TRUE(editor.compareBox.getDescription().startsWith("Collides with Guitar")) << editor.compareBox.getDescription();

    // A click on the mark, off the handles, is the offer.
    auto& display = editor.display;
    std::optional<SessionSpectrum::Collision> clicked;
    display.onCollisionClicked = [&](const SessionSpectrum::Collision& c) { clicked = c; };
    const juce::Point<float> onMark(display.frequencyToX(float(collision.frequency)), 30.0f);
    display.mouseDown(gui::mouseEvent(display, onMark, onMark));
    display.mouseUp(gui::mouseEvent(display, onMark, onMark));
    ASSERT_TRUE(clicked.has_value()) << "a click on the mark offered nothing";
    const juce::Point<float> offMark(display.frequencyToX(5000.0f), 30.0f);
    clicked.reset();
    display.mouseDown(gui::mouseEvent(display, offMark, offMark));
    display.mouseUp(gui::mouseEvent(display, offMark, offMark));
    EXPECT_FALSE(clicked.has_value());

    auto& tree = rig.processor.parameterTree();
    const auto value = [&tree](const juce::String& id) { return tree.getRawParameterValue(id)->load(); };
    const float bandsBefore = value("active_bands");
    editor.addCut(collision);
    const int band = int(bandsBefore);
    EXPECT_EQ(value("active_bands"), bandsBefore + 1.0f);
    EXPECT_NEAR(value(ParameterIds::band(band, "_freq")), collision.frequency, 0.01 * collision.frequency);
    EXPECT_NEAR(value(ParameterIds::band(band, "_gain")), collision.gainDb, 0.05);
    EXPECT_NEAR(value(ParameterIds::band(band, "_q")), collision.q, 0.02);
    EXPECT_EQ(value(ParameterIds::band(band, "_type")), 0.0f);
    rig.processor.undoHistory().undo();
    EXPECT_EQ(value("active_bands"), bandsBefore) << "the cut is not one undo step";
    EXPECT_FALSE(rig.processor.undoHistory().canUndo());
}

// A process that stood still for longer than the expiry (no timer marked its rows alive) has lost
// its row to a newcomer: what it writes then lands in no one's row, and once it runs again it takes
// a row of its own under its name.
TEST(SessionMap, ARowTakenFromAProcessThatStoodStillStaysTheNewcomers)
{
    const auto segment = "/orvane-tessel-map-test-" + juce::String(int(::getpid()));
    {
        SessionMap map(segment);
        SessionMap::Row stalled(map);
        stalled.setName("Stalled");
        std::this_thread::sleep_for(std::chrono::milliseconds(SessionMap::expiryMs + 200));
        SessionMap::Row newcomer(map); // takes the first row, expired
        newcomer.setName("Newcomer");
        stalled.setName("Stalled again");
        SessionMap::Levels loud;
        loud.fill(-3.0f);
        stalled.publish(loud);
        auto entries = map.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].id, newcomer.id());
        EXPECT_EQ(entries[0].name, "Newcomer") << "the stalled process wrote into the newcomer's row";
        EXPECT_EQ(entries[0].levelsDb[0], -200.0f);

        map.refresh(); // the stalled process's timer runs again
        entries = map.entries(newcomer.id());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].id, stalled.id());
        EXPECT_EQ(entries[0].name, "Stalled again");
    }
    ::shm_unlink(segment.toRawUTF8());
}

// The name the user gave an instance goes with the session: a restored state brings it back, a
// state saved before there were names leaves the instance its own, and an empty one is no name.
TEST(SessionMap, AnInstancesOwnNameIsKeptWithTheSession)
{
    ProcessorRig named;
    named.processor->setInstanceName("  Drum Bus  ");
    juce::MemoryBlock state;
    named.processor->getStateInformation(state);

    ProcessorRig restored;
    restored.processor->setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_EQ(restored.processor->trackName(), "Drum Bus");
    EXPECT_EQ(entryOf(restored.processor->mapRow().id())->name, "Drum Bus");

    // A state without the name (as sessions saved before it): the instance's own stays.
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize()));
    ASSERT_NE(xml, nullptr);
    xml->removeAttribute("instanceName");
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary(*xml, older);
    ProcessorRig fresh;
    const auto ownName = fresh.processor->trackName();
    fresh.processor->setStateInformation(older.getData(), int(older.getSize()));
    EXPECT_EQ(fresh.processor->trackName(), ownName);
    fresh.processor->setInstanceName("   ");
    EXPECT_EQ(fresh.processor->trackName(), ownName);
}
