#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// A sound: the value of every parameter that shapes what is heard, in the parameters' own units
// ("band0_freq" 1500). Presets are sounds; how the analyzer is viewed and whether the plug-in is
// bypassed are not part of one.
namespace SoundSettings
{
using Settings = std::vector<std::pair<juce::String, float>>; // parameter ID, plain value
// Where the settings put each sound parameter (normalised); parameters they leave out go to their
// defaults.
using Targets = std::vector<std::pair<juce::RangedAudioParameter*, float>>;

bool isSoundParameter(const juce::String& id);

// The current sound, every sound parameter in the processor's order.
Settings capture(const juce::AudioProcessorValueTreeState& parameters);

Targets targets(const Settings& settings, const juce::AudioProcessorValueTreeState& parameters);

// Moves every sound parameter to its target. Each change reaches the sound through the usual
// glides and crossfades.
void apply(const Targets& targets);
void apply(const Settings& settings, juce::AudioProcessorValueTreeState& parameters);

// True when some sound parameter is not at its target.
bool differ(const Targets& targets);
} // namespace SoundSettings
