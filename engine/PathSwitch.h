#pragma once

#include "dsp/SwitchDuck.h"
#include "engine/EngineSettings.h"
#include "engine/SignalPath.h"

// Follows the path the settings ask for: a change starts a dip of the output, and at its bottom the
// new path takes over; a change withdrawn before then turns the dip round.
class PathSwitch
{
public:
    // Starts on the path the settings ask for, at full level.
    void prepare(const juce::dsp::ProcessSpec& spec, const EngineSettings& settings) noexcept
    {
        duck.prepare(spec);
        path = SignalPath::of(settings);
    }

    // Returns the path to take over once the dip is at its bottom, null before (and while nothing
    // is to change). A change dips only while `ready(path)` says the new path can take over (the
    // old one plays on meanwhile); the dip stays at its bottom until the owner has switched.
    template <typename Ready>
    const SignalPath* follow(const EngineSettings& settings, Ready&& ready) noexcept
    {
        wanted = SignalPath::of(settings);
        if (wanted == path || !ready(wanted))
        {
            duck.withdrawSwitch();
            return nullptr;
        }
        duck.requestSwitch();
        return duck.readyToSwitch() ? &wanted : nullptr;
    }
    // The owner has restarted what it must: the new path plays, silent for `silentSamples` (until
    // its first sound has come through), then fades in.
    void switched(int silentSamples) noexcept
    {
        path = wanted;
        duck.switched(silentSamples);
    }

    const SignalPath& running() const noexcept { return path; }
    bool switching() const noexcept { return !duck.isIdle(); }
    // Fading out towards a new path: what plays now is on its way out.
    bool leaving() const noexcept { return duck.isFalling(); }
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
    SignalPath path, wanted;
};
