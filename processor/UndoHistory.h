#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// Undo and redo of the user's parameter changes. Every change the editor makes is a gesture (see
// ParameterGesture); the gestures that overlap, or that an action groups with `Step`, make one
// step, and quick repeats on the same parameters (wheel ticks, nudges) join the step before.
// Each A/B slot keeps a history of its own, so an undo never writes one slot's values into the
// other; a restored state starts afresh. Message thread only, except `forgetAll`.
class UndoHistory : private juce::AudioProcessorListener
{
public:
    explicit UndoHistory(juce::AudioProcessor& processorToWatch);
    ~UndoHistory() override;

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

    // Groups every gesture made while it lives into one step.
    class Step
    {
    public:
        explicit Step(UndoHistory& historyToGroup) : history(historyToGroup) { ++history.openSteps; }
        ~Step()
        {
            if (--history.openSteps == 0)
                history.closeStepIfDone();
        }

    private:
        UndoHistory& history;
        JUCE_DECLARE_NON_COPYABLE(Step)
    };

    // The A/B slot now edited: its own history comes back.
    void switchToSlot(int slot);
    // The slot's history no longer matches its settings (they were copied over from the other).
    void forgetSlot(int slot);
    // A restored state: no step applies to it. Any thread; takes effect at the next use.
    void forgetAll(int slotNowEdited)
    {
        slotAfterForgetting = slotNowEdited;
        forgetRequested = true;
    }

    static constexpr int maxSteps = 200;
    static constexpr double joinWithinSeconds = 0.6;

private:
    struct Change
    {
        int index;
        float before, after;
    };
    struct History
    {
        std::vector<std::vector<Change>> undo, redo;
    };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    void closeStepIfDone();
    void travel(bool forwards); // an undo (back) or a redo (forwards)
    void apply(const std::vector<Change>& step, bool forwards);
    void forgetIfRequested();
    History& current() { return histories[size_t(currentSlot)]; }
    const History& current() const { return histories[size_t(currentSlot)]; }

    juce::AudioProcessor& processor;
    std::array<History, 2> histories;
    int currentSlot = 0;
    std::vector<Change> pending; // the step being made
    std::vector<int> openGestures;
    int openSteps = 0;
    bool applying = false;
    double lastStepTime = 0.0;
    std::atomic<bool> forgetRequested { false };
    std::atomic<int> slotAfterForgetting { 0 };
};
