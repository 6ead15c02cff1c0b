#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// Tells the host about latency changes from the message thread. JUCE's setLatencySamples posts
// a message (and so allocates), which the audio thread must not do: it only publishes the new
// figure here, and a timer owned by the processor passes it on, with or without an editor. The
// same tick runs the processor's other message-thread chores.
class LatencyReporter : private juce::Timer
{
public:
    explicit LatencyReporter(juce::AudioProcessor& owner, std::function<void()> choresToRun = {})
        : processor(owner), chores(std::move(choresToRun))
    {
        startTimerHz(30);
    }
    ~LatencyReporter() override { stopTimer(); }

    void publish(int samples) noexcept { pending.store(samples); }
    int published() const noexcept { return pending.load(); }

    // Reports the published figure if the host has another one; message thread.
    void reportNow()
    {
        const int samples = pending.load();
        if (samples != processor.getLatencySamples())
            processor.setLatencySamples(samples);
    }

private:
    void timerCallback() override
    {
        if (chores)
            chores();
        reportNow();
    }

    juce::AudioProcessor& processor;
    std::function<void()> chores;
    std::atomic<int> pending { 0 };
};
