/*
 * Reads the sound parameters out of a parameter tree and moves them to new values. capture lists
 * them in plain units; targets turns such a list into one normalised goal per sound parameter,
 * which apply writes and differ compares with the present values. Both walks over the parameters
 * go through forEachSoundParameter, so the analyzer's settings and the bypass stay out.
 */
#include "processor/SoundSettings.h"
#include "processor/ParameterIds.h"

#include <map>

namespace
{
template <typename Visit>
void forEachSoundParameter(const juce::AudioProcessorValueTreeState& parameters, Visit&& visit)
{
    // Goes by the processor's own order, which capture and targets thereby share.
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (SoundSettings::isSoundParameter(ranged->getParameterID()))
                visit(*ranged);
}
} // namespace

bool SoundSettings::isSoundParameter(const juce::String& id)
{
    return !id.startsWith("analyzer_") && id != ParameterIds::bypass;
}

SoundSettings::Settings SoundSettings::capture(const juce::AudioProcessorValueTreeState& parameters)
{
    Settings settings;
    forEachSoundParameter(parameters, [&](juce::RangedAudioParameter& parameter)
                          { settings.emplace_back(parameter.getParameterID(), parameter.convertFrom0to1(parameter.getValue())); });
    return settings;
}

// The walk is over the parameters, not the settings, so IDs the processor does not know are
// ignored.
SoundSettings::Targets SoundSettings::targets(const Settings& settings, const juce::AudioProcessorValueTreeState& parameters)
{
    std::map<juce::String, float> values; // a later entry for the same parameter wins
    for (const auto& [id, plain] : settings)
        values[id] = plain;
    Targets result;
    forEachSoundParameter(parameters,
                          [&](juce::RangedAudioParameter& parameter)
                          {
                              const auto found = values.find(parameter.getParameterID());
                              const auto& range = parameter.getNormalisableRange();
                              // Snapping comes first, to bring the value inside the range and onto
                              // its step: on a linear range of 0 to 10, a stored 12 becomes 10 and
                              // then 1.0.
                              result.emplace_back(&parameter, found == values.end()
                                                                  ? parameter.getDefaultValue()
                                                                  : range.convertTo0to1(range.snapToLegalValue(found->second)));
                          });
    return result;
}

void SoundSettings::apply(const Targets& targets)
{
    // Parameters already at their target are skipped, so the host hears only of real changes.
    for (const auto& [parameter, target] : targets)
        if (parameter->getValue() != target)
            parameter->setValueNotifyingHost(target);
}

void SoundSettings::apply(const Settings& settings, juce::AudioProcessorValueTreeState& parameters)
{
    apply(targets(settings, parameters));
}

// Values 0.0000001 apart count as equal, ones 0.001 apart do not.
bool SoundSettings::differ(const Targets& targets)
{
    // A parameter stores the value it is given; a float's rounding on the way is no change.
    return std::any_of(targets.begin(), targets.end(), [](const auto& entry)
                       { return std::abs(entry.first->getValue() - entry.second) > 1.0e-6f; });
}
