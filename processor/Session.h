#pragma once

#include "processor/ParameterCache.h"
#include "processor/SessionMap.h"
#include "processor/UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the window works on besides the sound: the parameters (the tree for attachments and
// writes, the resolved values for reading), the undo history, the A/B slots and the preset's name.
// The processor is its one implementation; the window's controls see no more of it than this.
class Session
{
public:
    virtual ~Session() = default;

    virtual juce::AudioProcessorValueTreeState& parameterTree() noexcept = 0;
    virtual const ParameterCache& parameterValues() const noexcept = 0;
    virtual UndoHistory& undoHistory() noexcept = 0;

    // A/B comparison slots (message thread): complete copies of the parameter state.
    virtual int currentSlot() const noexcept = 0;
    virtual void storeABSlot(int slot) = 0;
    virtual void loadABSlot(int slot) = 0;
    virtual void copyABSlot(int from, int to) = 0;

    // The preset (factory or the user's) the settings were loaded from or saved as; empty for
    // none. Any thread but the audio thread.
    virtual juce::String getPresetName() const = 0;
    virtual void setPresetName(const juce::String& name) = 0;

    // This track in the session map: its name there (the host's name for the track where the host
    // gives one, else the instance's own, which the user may edit and the state keeps) and its row.
    // Message thread.
    virtual juce::String trackName() const = 0;
    virtual bool trackNamedByHost() const = 0;
    virtual void setInstanceName(const juce::String& name) = 0;
    virtual const SessionMap::Row& mapRow() const noexcept = 0;

    // The window has closed: what only it used (the analyzer's capture) can go. Message thread.
    virtual void windowClosed() = 0;

    // Told of every parameter change and of programs the host loads, from any thread.
    virtual void addSettingsListener(juce::AudioProcessorListener* listener) = 0;
    virtual void removeSettingsListener(juce::AudioProcessorListener* listener) = 0;
};
