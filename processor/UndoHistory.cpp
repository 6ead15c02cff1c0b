/*
 * Records the parameter gestures a processor reports as undo steps and plays those steps back. A
 * gesture's begin stores a value in `pending` and its end updates it; once no gesture and no
 * `Step` is open, closeStepIfDone puts `pending` on the current slot's undo stack or joins it to
 * the step on top. undo and redo share travel, which moves one step across the stacks while
 * `applying` keeps its own gestures from being recorded.
 */
#include "processor/UndoHistory.h"

UndoHistory::UndoHistory(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
{
    processor.addListener(this);
}

UndoHistory::~UndoHistory()
{
    processor.removeListener(this);
}

void UndoHistory::forgetIfRequested()
{
    // forgetAll stores the slot before the flag, so once the flag is seen the slot read below is
    // at least as new.
    if (!forgetRequested.exchange(false))
        return;
    for (auto& history : histories)
        history = {};
    pending.clear();
    currentSlot = slotAfterForgetting == 1 ? 1 : 0;
}

bool UndoHistory::canUndo() const
{
    // A const query cannot clear the histories, so a request still waiting counts as an empty
    // history.
    return !forgetRequested && !current().undo.empty();
}

bool UndoHistory::canRedo() const
{
    return !forgetRequested && !current().redo.empty();
}

void UndoHistory::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    if (applying || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    forgetIfRequested();
    openGestures.push_back(index);
    // A parameter touched twice in one step keeps its first `before`: 0.2 to 0.4, then 0.4 to 0.7,
    // undoes to 0.2.
    const bool known = std::any_of(pending.begin(), pending.end(), [index](const Change& c) { return c.index == index; });
    if (!known)
    {
        const float value = processor.getParameters()[index]->getValue();
        pending.push_back({ index, value, value });
    }
}

void UndoHistory::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    if (applying || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    // An end whose begin was ignored, or was dropped by switchToSlot, finds no entry and changes
    // nothing.
    const auto open = std::find(openGestures.begin(), openGestures.end(), index);
    if (open == openGestures.end())
        return;
    openGestures.erase(open);
    for (auto& change : pending)
        if (change.index == index)
            change.after = processor.getParameters()[index]->getValue();
    closeStepIfDone();
}

void UndoHistory::closeStepIfDone()
{
    if (!openGestures.empty() || openSteps > 0 || pending.empty())
        return;
    // Values read when the step closes: a parameter whose gesture ended before the last write
    // of a grouped action still counts its final value.
    for (auto& change : pending)
        change.after = processor.getParameters()[change.index]->getValue();
    // A drag that returns to where it began makes no step, and the redo stack survives it.
    pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Change& c) { return c.before == c.after; }),
                  pending.end());
    if (pending.empty())
        return;

    auto& history = current();
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const auto sameParameters = [this](const std::vector<Change>& step)
    {
        return step.size() == pending.size()
               && std::equal(step.begin(), step.end(), pending.begin(),
                             [](const Change& a, const Change& b) { return a.index == b.index; });
    };
    // Joining moves only `after`: 0.50 to 0.55, then 0.55 to 0.60 within the time limit, becomes
    // 0.50 to 0.60. Each join renews the time, so a long run of quick repeats stays one step.
    if (!history.undo.empty() && now - lastStepTime < joinWithinSeconds && sameParameters(history.undo.back()))
    {
        for (size_t i = 0; i < pending.size(); ++i)
            history.undo.back()[i].after = pending[i].after;
    }
    else
    {
        history.undo.push_back(std::move(pending));
        if (int(history.undo.size()) > maxSteps)
            history.undo.erase(history.undo.begin());
    }
    history.redo.clear();
    pending.clear();
    lastStepTime = now;
}

void UndoHistory::apply(const std::vector<Change>& step, bool forwards)
{
    // Told to the host as gestures, so automation being written records the undo too.
    const juce::ScopedValueSetter<bool> quiet(applying, true);
    for (const auto& change : step)
    {
        auto* parameter = processor.getParameters()[change.index];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(forwards ? change.after : change.before);
        parameter->endChangeGesture();
    }
    lastStepTime = 0.0; // the next change is a step of its own
}

void UndoHistory::undo()
{
    travel(false);
}

void UndoHistory::redo()
{
    travel(true);
}

void UndoHistory::travel(bool forwards)
{
    forgetIfRequested();
    auto& history = current();
    auto& from = forwards ? history.redo : history.undo;
    auto& to = forwards ? history.undo : history.redo;
    if (from.empty() || !openGestures.empty())
        return; // nothing to go to, or the user is in the middle of a change
    auto step = std::move(from.back());
    from.pop_back();
    apply(step, forwards);
    to.push_back(std::move(step));
}

void UndoHistory::switchToSlot(int slot)
{
    forgetIfRequested();
    if (slot == 0 || slot == 1)
        currentSlot = slot;
    // The unfinished step began in the slot being left, so it is dropped, even when `slot` is out
    // of range and currentSlot stays.
    pending.clear();
    openGestures.clear();
    lastStepTime = 0.0;
}

void UndoHistory::forgetSlot(int slot)
{
    if (slot == 0 || slot == 1)
        histories[size_t(slot)] = {};
}
