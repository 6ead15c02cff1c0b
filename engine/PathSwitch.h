#pragma once

#include "dsp/SwitchDuck.h"
#include "engine/EngineSettings.h"
#include "engine/SignalPath.h"

// A change of processing path cannot glide (the sound moves in time, and the new path starts
// from silence): it is made at the bottom of a short dip of the output.
class PathSwitch
{
public:
    // The path the settings ask for: oversampling runs in Zero Latency only.
    static SignalPath wantedBy(const EngineSettings& settings) noexcept
    {
        const bool zeroLatency = settings.mode == ProcessingMode::zeroLatency;
        return { settings.mode, zeroLatency ? juce::jlimit(0, 3, settings.oversampling) : 0 };
    }

    // Starts on the path the settings ask for, at full level.
    void prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings) noexcept
    {
        duck.prepare(spec);
        path = wantedBy(settings);
    }

    // Follows the settings: a different path starts the dip (or keeps it going); at its bottom the
    // new path takes over. Returns true when it did.
    bool follow(const EngineSettings& settings) noexcept
    {
        const auto wanted = wantedBy(settings);
        if (wanted == path)
            return false;
        duck.requestSwitch();
        if (!duck.readyToSwitch())
            return false;
        path = wanted;
        duck.switched();
        return true;
    }

    SignalPath running() const noexcept { return path; }
    // Samples the next piece of audio may have so that the switch falls on the sample where the
    // dip reaches silence, whatever the host's blocks.
    int samplesUntilSilent() const noexcept { return duck.samplesUntilSilent(); }
    // Applies the dip to the output channels.
    void apply(juce::AudioBuffer<float>& main) noexcept
    {
        duck.apply([&main](int ch) { return main.getWritePointer(ch); }, main.getNumChannels(), main.getNumSamples());
    }

private:
    SwitchDuck duck;
    SignalPath path;
};
