#pragma once

#include "processor/SoundSettings.h"

// The plug-in's programs: starting points that show what it does. Each is a set of parameter
// values in their own units; everything it does not mention is at its default.
struct FactoryPreset
{
    const char* name;
    const char* description;
    SoundSettings::Settings settings;
};

namespace FactoryPresets
{
const std::vector<FactoryPreset>& all();

// The preset of this name (any case), or null.
const FactoryPreset* find(const juce::String& name);
} // namespace FactoryPresets
