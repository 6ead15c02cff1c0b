/*
 * Declares the plug-in's parameters: their ids, names, ranges, defaults, order, grouping and the
 * text hosts show and accept. The add helpers append to a list that addGroup empties into a named
 * group, and createParameterLayout() calls them in the order hosts will see. Each helper gives its
 * parameter a text reader that falls back on the present value, which takes a small shared box,
 * because the reader has to exist before the parameter it refers to. ParameterCache and
 * ParameterIds rely on the ids and on the order of the choices used here.
 */
#include "processor/OrvaneTesselAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ValueText.h"

namespace
{
using Unit = ValueText::Unit;
using Range = juce::NormalisableRange<float>;
using Parameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// Each value is shown with its unit, and text typed in a host reads as in the window; text that is
// no value of this parameter leaves it where it is.
void addFloat(Parameters& group, const juce::String& id, const juce::String& name, Range range, float defaultValue)
{
    // The unit follows from the id's ending, so a new continuous parameter needs an ending
    // unitOf() knows or it is shown as a plain number.
    const auto unit = ParameterIds::unitOf(id);
    // A box for the parameter's address, empty for now. The readers copied into the attributes
    // share it, and it holds a plain pointer, so the parameter does not end up owning itself.
    auto current = std::make_shared<juce::AudioParameterFloat*>(nullptr);
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withAutomatable(!ParameterIds::isReserved(id))
                                .withStringFromValueFunction([unit](float value, int) { return ValueText::format(unit, value); })
                                .withValueFromStringFunction(
                                    [unit, current](const juce::String& text)
                                    {
                                        // The result has to be some value, as there is no way to
                                        // report a failure here. Returning the present one makes
                                        // unreadable text change nothing; 0 serves while the box
                                        // is empty.
                                        const auto typed = ValueText::parse(unit, text);
                                        return typed ? *typed : (*current != nullptr ? (*current)->get() : 0.0f);
                                    });
    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 0 }, name, range,
                                                                 defaultValue, attributes);
    *current = parameter.get();
    // Moving the unique_ptr hands over ownership but leaves the object where it is, so the address
    // in the box stays right in the list, the group and the layout.
    group.push_back(std::move(parameter));
}

// Shows a count with its word, "1 band" but "4 bands"; the plural is made by adding an "s", so
// unitWord must be a word that allows it.
void addInt(Parameters& group, const juce::String& id, const juce::String& name, int minimum, int maximum,
            int defaultValue, const juce::String& unitWord)
{
    auto current = std::make_shared<juce::AudioParameterInt*>(nullptr);
    const auto attributes =
        juce::AudioParameterIntAttributes()
            .withStringFromValueFunction([unitWord](int value, int)
                                         { return juce::String(value) + " " + unitWord + (value == 1 ? "" : "s"); })
            .withValueFromStringFunction(
                [current](const juce::String& text)
                {
                    // Cuts the word off before parsing, so that displayed text reads back: "4
                    // bands" leaves "4". Text without a space is parsed whole, and a fraction is
                    // rounded, 3.6 to 4.
                    const auto typed = ValueText::parse(Unit::plain, text.upToFirstOccurrenceOf(" ", false, false));
                    return typed ? juce::roundToInt(*typed) : (*current != nullptr ? (*current)->get() : 0);
                });
    auto parameter = std::make_unique<juce::AudioParameterInt>(juce::ParameterID { id, 0 }, name, minimum, maximum,
                                                               defaultValue, attributes);
    *current = parameter.get();
    group.push_back(std::move(parameter));
}

// Accepts several words for each state in any case, so " Yes " switches on. Anything else, empty
// text included, leaves the switch as it is.
void addBool(Parameters& group, const juce::String& id, const juce::String& name, bool defaultValue)
{
    auto current = std::make_shared<juce::AudioParameterBool*>(nullptr);
    const auto attributes = juce::AudioParameterBoolAttributes().withAutomatable(!ParameterIds::isReserved(id)).withValueFromStringFunction(
        [current](const juce::String& typed)
        {
            const auto text = typed.trim();
            for (const char* on : { "on", "yes", "true", "1" })
                if (text.equalsIgnoreCase(on))
                    return true;
            for (const char* off : { "off", "no", "false", "0" })
                if (text.equalsIgnoreCase(off))
                    return false;
            return *current != nullptr && (*current)->get();
        });
    auto parameter = std::make_unique<juce::AudioParameterBool>(juce::ParameterID { id, 0 }, name, defaultValue, attributes);
    *current = parameter.get();
    group.push_back(std::move(parameter));
}

// A choice reads by its name (any case), with or without its unit.
void addChoice(Parameters& group, const juce::String& id, const juce::String& name, const juce::StringArray& items,
               int defaultIndex, const juce::String& suffix = {})
{
    auto current = std::make_shared<juce::AudioParameterChoice*>(nullptr);
    const auto attributes =
        juce::AudioParameterChoiceAttributes()
            .withAutomatable(!ParameterIds::isReserved(id))
            .withStringFromValueFunction([items, suffix](int index, int) { return items[index] + suffix; })
            .withValueFromStringFunction(
                [items, suffix, current](const juce::String& typed)
                {
                    // The first match gives the index. With the suffix " dB/oct", both "12" and
                    // "12 dB/oct" find item 1 of the slopes; with no suffix the two comparisons
                    // are the same.
                    const auto text = typed.trim();
                    for (int i = 0; i < items.size(); ++i)
                        if (text.equalsIgnoreCase(items[i]) || text.equalsIgnoreCase(items[i] + suffix))
                            return i;
                    // Unknown text keeps the present choice instead of jumping to the first item.
                    return *current != nullptr ? (*current)->getIndex() : 0;
                });
    auto parameter = std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { id, 0 }, name, items,
                                                                  defaultIndex, attributes);
    *current = parameter.get();
    group.push_back(std::move(parameter));
}

// Takes the parameters out of the list and leaves it empty for the next group, so one list serves
// the whole layout.
void addGroup(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
              const juce::String& name, Parameters& parameters)
{
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>(id, name, "|");
    for (auto& parameter : parameters)
        group->addChild(std::move(parameter));
    // The moves leave null pointers behind; without this they would be handed on with the next
    // group.
    parameters.clear();
    layout.add(std::move(group));
}

// Indexed by band, not sorted by pitch: the first four run from 80 to 5000 Hz, and the later four
// fall between and above them, such as 200 between 80 and 400.
constexpr float defaultBandFrequencies[ParameterIds::numBands] = { 80.0f,  400.0f, 1000.0f, 5000.0f,
                                                                   200.0f, 800.0f, 3000.0f, 10000.0f };
} // namespace

// Builds the complete layout afresh at each call. Ids tie saved values to their parameters, so
// renaming one cuts it off from existing sessions.
juce::AudioProcessorValueTreeState::ParameterLayout OrvaneTesselAudioProcessor::createParameterLayout()
{
    namespace id = ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    Parameters group;

    // Hosts list the parameters in this order, and by it their automation stays in place, so the
    // groups follow the order rather than the other way round.
    addInt(group, id::activeBands, "Active Bands", 1, 8, 4, "band");
    // The range's four numbers are lowest value, highest value, step and skew. A skew of 1 is
    // linear; below 1 it gives the low end more of the control's travel.
    addFloat(group, id::outputGain, "Output Gain", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f);
    addFloat(group, id::inputGain, "Input Gain", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f);
    addBool(group, id::analyzerOn, "Analyzer On", true);
    addGroup(layout, "global", "Global", group);

    addBool(group, id::hpEnabled, "HP Enabled", false);
    // With a skew of 0.3, the middle of the travel is about 216 Hz rather than 1010 Hz.
    addFloat(group, id::hpFreq, "HP Frequency", { 20.0f, 2000.0f, 0.1f, 0.3f }, 20.0f);
    addChoice(group, id::hpSlope, "HP Slope", { "6", "12" }, 1, " dB/oct");
    addBool(group, id::lpEnabled, "LP Enabled", false);
    addFloat(group, id::lpFreq, "LP Frequency", { 200.0f, 20000.0f, 0.1f, 0.4f }, 20000.0f);
    addChoice(group, id::lpSlope, "LP Slope", { "6", "12" }, 1, " dB/oct");
    addGroup(layout, "filters", "HP/LP", group);

    addBool(group, id::autoGain, "Auto Gain", false);
    // The index is what gets read, so the order of the items is fixed by ParameterCache and by
    // saved sessions. Adding one also shifts the normalised values hosts automate: of three items
    // the second sits at 0.5, of four at a third.
    addChoice(group, id::processingMode, "Processing Mode", { "Zero Latency", "Natural Phase", "Linear Phase" }, 0);
    addFloat(group, id::analyzerRange, "Analyzer Range", { 60.0f, 120.0f, 6.0f, 1.0f }, 90.0f);
    addChoice(group, id::analyzerSpeed, "Analyzer Speed", { "Slow", "Medium", "Fast" }, 1);
    // ParameterCache limits this index to 3, so a fifth item here would play as "8x" until that
    // limit is raised.
    addChoice(group, id::oversamplingMode, "Oversampling", { "Off", "2x", "4x", "8x" }, 0);
    // Reserved, like Multi-Peak Enabled below: both keep their places in the order, but addChoice
    // and addBool mark them as not automatable.
    addChoice(group, id::globalEqStyle, "EQ Style", { "Clean", "Tube", "British", "American", "Console" }, 0);
    addBool(group, id::multipeakEnabled, "Multi-Peak Enabled", false);
    addGroup(layout, "processing", "Processing and Analyzer", group);

    // Ids count bands from 0, while names and group ids count from 1: the group "band1" holds
    // "band0_freq", shown as "Band 1 Freq".
    for (int b = 0; b < id::numBands; ++b)
    {
        const auto pid = [b](const char* suffix) { return id::band(b, suffix); };
        const auto name = [b](const char* suffix) { return id::bandName(b, suffix); };

        addBool(group, pid("_enabled"), name(" On"), true);
        // The skew of 0.25 spreads the octaves over the travel: halfway is 20 + 19980 × 0.5^4,
        // about 1269 Hz.
        addFloat(group, pid("_freq"), name(" Freq"), { 20.0f, 20000.0f, 0.1f, 0.25f }, defaultBandFrequencies[b]);
        addFloat(group, pid("_gain"), name(" Gain"), { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f);
        addFloat(group, pid("_q"), name(" Q"), { 0.1f, 10.0f, 0.01f, 0.5f }, 0.707f);
        addChoice(group, pid("_type"), name(" Type"), { "Bell", "High Shelf", "Low Shelf", "Notch" }, 0);
        addBool(group, pid("_spectral"), name(" Spectral"), false);
        addFloat(group, pid("_spectdens"), name(" Spect Density"), { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f);
        // This and the next three are reserved ids. ParameterCache holds no pointers for them, but
        // removing them would move the parameters that follow.
        addBool(group, pid("_specttilt"), name(" Spect Tilt"), true);
        addBool(group, pid("_multimode"), name(" Multi-Peak Mode"), false);
        addFloat(group, pid("_multithresh"), name(" Multi-Peak Thresh"), { -12.0f, 0.0f, 0.1f, 1.0f }, 0.0f);
        addFloat(group, pid("_multiagg"), name(" Multi-Peak Aggression"), { 0.0f, 10.0f, 0.1f, 1.0f }, 1.0f);
        addFloat(group, pid("_multiblend"), name(" Multi-Peak Blend"), { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f);
        addBool(group, pid("_solo"), name(" Solo"), false);
        addBool(group, pid("_sidechain"), name(" Sidechain"), false);
        // Automatable for b = 4 alone, Band 5; isReserved() counts the other bands' Pre as
        // reserved.
        addBool(group, pid("_pre"), name(" Pre"), false);
        addChoice(group, pid("_msmode"), name(" MS Mode"), { "Stereo", "Mid", "Side" }, 0);
        addBool(group, pid("_dynon"), name(" Dyn On"), false);
        addFloat(group, pid("_thresh"), name(" Thresh"), { -60.0f, 0.0f, 0.1f, 1.0f }, 0.0f);
        addFloat(group, pid("_ratio"), name(" Ratio"), { 1.0f, 10.0f, 0.1f, 0.5f }, 2.0f);
        // The times and the ratio use a skew of 0.5, a square law: halfway through the attack is
        // about 50 ms, not 100.
        addFloat(group, pid("_attack"), name(" Attack"), { 0.1f, 200.0f, 0.1f, 0.5f }, 10.0f);
        addFloat(group, pid("_release"), name(" Release"), { 1.0f, 2000.0f, 1.0f, 0.5f }, 100.0f);
        addFloat(group, pid("_dynrange"), name(" Dyn Range"), { -18.0f, 18.0f, 0.1f, 1.0f }, -6.0f);
        addFloat(group, pid("_lookahead"), name(" Lookahead"), { 0.0f, 20.0f, 0.1f, 1.0f }, 0.0f);
        addGroup(layout, "band" + juce::String(b + 1), "Band " + juce::String(b + 1), group);
    }

    // Added after the bands so every earlier parameter keeps its place, and so outside the groups
    // (a group's parameters are listed together): a state saved before it existed restores as
    // "Low", the filter those sessions played.
    addChoice(group, id::phaseResolution, "Phase Resolution", { "Low", "Medium", "High", "Maximum" }, 2);
    // The plug-in's own bypass, which hosts drive with their bypass switch (see getBypassParameter).
    addBool(group, id::bypass, "Bypass", false);
    // How every band and the HP/LP are designed: "Analog" keeps the prototypes' curves up to
    // Nyquist, "Digital" is the bilinear design states saved before it existed played.
    addChoice(group, id::bandShape, "Band Shape", { "Analog", "Digital" }, 0);
    // Delta: the output becomes what the EQ changes, the output minus the input as it is heard.
    addBool(group, id::delta, "Delta", false);
    // Added singly, in the order they were listed, so they come after the last band's group. A
    // further parameter belongs at the end of this list, behind Delta, to leave the earlier places
    // unchanged.
    for (auto& parameter : group)
        layout.add(std::move(parameter));

    return layout;
}
