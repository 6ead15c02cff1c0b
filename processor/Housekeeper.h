#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>

// The processor's message-thread chores: making and freeing what the engine's paths need, and
// telling the host about latency changes (JUCE's setLatencySamples posts a message, and so
// allocates, which the audio thread must not do). A timer runs them only while there is something
// to do: an instance at rest wakes nothing. Whoever changes what may need doing (a parameter, a
// restored state, the window) wakes it, from any thread but the audio thread; the audio thread's
// own changes reach it through the parameter tree, which JUCE brings up to date on the message
// thread.
class Housekeeper : private juce::Timer
{
public:
    enum class Need
    {
        nothing,
        later, // in a second or so (something to free once it has lingered)
        soon   // a change under way
    };

    Housekeeper(juce::AudioProcessor& owner, std::function<Need()> choresToRun, std::function<int()> latencyToReport)
        : processor(owner), chores(std::move(choresToRun)), latency(std::move(latencyToReport))
    {
    }
    ~Housekeeper() override { stopTimer(); }

    // Any thread but the audio thread: something may need doing.
    void wake()
    {
        const std::lock_guard<std::mutex> lock(timerLock);
        ++wakes;
        startTimer(soonMs);
    }

    // The message thread: runs the chores and reports the latency now.
    Need runNow()
    {
        const auto need = chores();
        reportLatency();
        return need;
    }

    // Whether the chores' timer runs (for tests); the message thread.
    bool isAwake() const noexcept { return isTimerRunning(); }

    // Passes a latency change on to the host; any thread but the audio thread.
    void reportLatency()
    {
        const int samples = latency();
        if (samples != processor.getLatencySamples())
            processor.setLatencySamples(samples);
    }

private:
    static constexpr int soonMs = 33, laterMs = 1000;
    // A change that does not complete (a host that has stopped calling the audio) is looked at
    // less often after a while.
    static constexpr int patientTicks = 60;

    void timerCallback() override
    {
        const auto wakesBefore = wakes.load();
        const auto need = runNow();
        busyTicks = need == Need::soon ? busyTicks + 1 : 0;
        // A wake that came while the chores ran keeps the timer going as it is.
        const std::lock_guard<std::mutex> lock(timerLock);
        if (wakes.load() != wakesBefore)
            return;
        if (need == Need::nothing)
            stopTimer();
        else if (need == Need::later)
            startTimer(laterMs);
        else if (busyTicks == patientTicks)
            startTimer(laterMs / 4);
    }

    juce::AudioProcessor& processor;
    std::function<Need()> chores;
    std::function<int()> latency;
    int busyTicks = 0;
    std::mutex timerLock; // orders wakes with the timer's decision to stop; never the audio thread's
    std::atomic<unsigned int> wakes { 0 };
};
