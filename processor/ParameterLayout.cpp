#include "processor/OrvaneTesselAudioProcessor.h"
#include "processor/ParameterIds.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

void addFloat(Layout& layout, const juce::String& id, const juce::String& name, Range range, float defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 0 }, name, range, defaultValue));
}

void addInt(Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum,
            int defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID { id, 0 }, name, minimum, maximum,
                                                         defaultValue));
}

void addBool(Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { id, 0 }, name, defaultValue));
}

void addChoice(Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& items,
               int defaultIndex)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { id, 0 }, name, items, defaultIndex));
}

constexpr float defaultBandFrequencies[ParameterIds::numBands] = { 80.0f,  400.0f, 1000.0f, 5000.0f,
                                                                   200.0f, 800.0f, 3000.0f, 10000.0f };
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout OrvaneTesselAudioProcessor::createParameterLayout()
{
    namespace id = ParameterIds;
    Layout layout;

    addInt(layout, id::activeBands, "Active Bands", 1, 8, 4);
    addFloat(layout, id::outputGain, "Output Gain", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f);
    addFloat(layout, id::inputGain, "Input Gain", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f);
    addBool(layout, id::analyzerOn, "Analyzer On", true);
    addBool(layout, id::hpEnabled, "HP Enabled", true);
    addFloat(layout, id::hpFreq, "HP Frequency", { 20.0f, 2000.0f, 0.1f, 0.3f }, 20.0f);
    addChoice(layout, id::hpSlope, "HP Slope", { "6", "12" }, 1);
    addBool(layout, id::lpEnabled, "LP Enabled", true);
    addFloat(layout, id::lpFreq, "LP Frequency", { 200.0f, 20000.0f, 0.1f, 0.4f }, 20000.0f);
    addChoice(layout, id::lpSlope, "LP Slope", { "6", "12" }, 1);
    addBool(layout, id::autoGain, "Auto Gain", false);
    addChoice(layout, id::processingMode, "Processing Mode", { "Zero Latency", "Natural Phase", "Linear Phase" }, 0);
    addFloat(layout, id::analyzerRange, "Analyzer Range", { 60.0f, 120.0f, 6.0f, 1.0f }, 90.0f);
    addChoice(layout, id::analyzerSpeed, "Analyzer Speed", { "Slow", "Medium", "Fast" }, 1);
    addChoice(layout, id::oversamplingMode, "Oversampling", { "Off", "2x", "4x", "8x" }, 0);
    addChoice(layout, id::globalEqStyle, "EQ Style", { "Clean", "Tube", "British", "American", "Console" }, 0);
    addBool(layout, id::multipeakEnabled, "Multi-Peak Enabled", false);

    for (int b = 0; b < id::numBands; ++b)
    {
        const auto pid = [b](const char* suffix) { return id::band(b, suffix); };
        const auto name = [b](const char* suffix) { return id::bandName(b, suffix); };

        addBool(layout, pid("_enabled"), name(" On"), true);
        addFloat(layout, pid("_freq"), name(" Freq"), { 20.0f, 20000.0f, 0.1f, 0.25f }, defaultBandFrequencies[b]);
        addFloat(layout, pid("_gain"), name(" Gain"), { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f);
        addFloat(layout, pid("_q"), name(" Q"), { 0.1f, 10.0f, 0.01f, 0.5f }, 0.707f);
        addChoice(layout, pid("_type"), name(" Type"), { "Bell", "High Shelf", "Low Shelf", "Notch" }, 0);
        addBool(layout, pid("_spectral"), name(" Spectral"), false);
        addFloat(layout, pid("_spectdens"), name(" Spect Density"), { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f);
        addBool(layout, pid("_specttilt"), name(" Spect Tilt"), true);
        addBool(layout, pid("_multimode"), name(" Multi-Peak Mode"), false);
        addFloat(layout, pid("_multithresh"), name(" Multi-Peak Thresh"), { -12.0f, 0.0f, 0.1f, 1.0f }, 0.0f);
        addFloat(layout, pid("_multiagg"), name(" Multi-Peak Aggression"), { 0.0f, 10.0f, 0.1f, 1.0f }, 1.0f);
        addFloat(layout, pid("_multiblend"), name(" Multi-Peak Blend"), { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f);
        addBool(layout, pid("_solo"), name(" Solo"), false);
        addBool(layout, pid("_sidechain"), name(" Sidechain"), false);
        addBool(layout, pid("_pre"), name(" Pre"), false);
        addChoice(layout, pid("_msmode"), name(" MS Mode"), { "Stereo", "Mid", "Side" }, 0);
        addBool(layout, pid("_dynon"), name(" Dyn On"), false);
        addFloat(layout, pid("_thresh"), name(" Thresh"), { -60.0f, 0.0f, 0.1f, 1.0f }, 0.0f);
        addFloat(layout, pid("_ratio"), name(" Ratio"), { 1.0f, 10.0f, 0.1f, 0.5f }, 2.0f);
        addFloat(layout, pid("_attack"), name(" Attack"), { 0.1f, 200.0f, 0.1f, 0.5f }, 10.0f);
        addFloat(layout, pid("_release"), name(" Release"), { 1.0f, 2000.0f, 1.0f, 0.5f }, 100.0f);
        addFloat(layout, pid("_dynrange"), name(" Dyn Range"), { -18.0f, 18.0f, 0.1f, 1.0f }, -6.0f);
        addFloat(layout, pid("_lookahead"), name(" Lookahead"), { 0.0f, 20.0f, 0.1f, 1.0f }, 0.0f);
    }

    // Added after the bands so every earlier parameter keeps its place; a state saved before it
    // existed restores as "Low", the filter those sessions played.
    addChoice(layout, id::phaseResolution, "Phase Resolution", { "Low", "Medium", "High", "Maximum" }, 2);
    // The plug-in's own bypass, which hosts drive with their bypass switch (see getBypassParameter).
    addBool(layout, id::bypass, "Bypass", false);

    return layout;
}
