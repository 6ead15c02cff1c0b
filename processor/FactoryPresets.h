#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// The plug-in's programs: starting points that show what it does. Each is a set of parameter
// values in their own units; everything it does not mention is at its default.
struct FactoryPreset
{
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, float>> settings;
};

namespace FactoryPresets
{
const std::vector<FactoryPreset>& all();

// Sets every sound parameter to the preset's value (or its default): the analyzer's view, the
// bypass and the A/B slots stay as they are. Each change reaches the sound through the usual
// glides and crossfades.
void apply(const FactoryPreset& preset, juce::AudioProcessorValueTreeState& parameters);
} // namespace FactoryPresets
