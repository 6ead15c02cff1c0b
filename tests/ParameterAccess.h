#pragma once

// Reading and writing a processor's parameters in their own units, as the tests do everywhere.

#include "processor/OrvaneTesselAudioProcessor.h"

inline float raw(OrvaneTesselAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

inline void set(OrvaneTesselAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* param = processor.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plainValue));
}
