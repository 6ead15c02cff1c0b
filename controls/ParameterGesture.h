#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A user's change to a parameter, told to the host as a gesture (begin, values, end) so that touch
// and latch automation record what the user did, and the undo history takes it as one step.
class ParameterGesture
{
public:
    ParameterGesture() = default;
    ~ParameterGesture() { end(); }

    void begin(juce::RangedAudioParameter* parameterToChange)
    {
        end();
        parameter = parameterToChange;
        if (parameter != nullptr)
            parameter->beginChangeGesture();
    }

    // A value in the parameter's own units; nothing outside a gesture.
    void set(float plainValue)
    {
        if (parameter != nullptr)
            setPlain(*parameter, plainValue);
    }

    void end()
    {
        if (parameter != nullptr)
            parameter->endChangeGesture();
        parameter = nullptr;
    }

    bool isOpen() const { return parameter != nullptr; }
    juce::RangedAudioParameter* target() const { return parameter; }

    // A change made at once: a click, a typed value, a reset.
    static void setOnce(juce::RangedAudioParameter& target, float plainValue)
    {
        target.beginChangeGesture();
        setPlain(target, plainValue);
        target.endChangeGesture();
    }

private:
    static void setPlain(juce::RangedAudioParameter& target, float plainValue)
    {
        const float normalised = target.convertTo0to1(plainValue);
        if (target.getValue() != normalised)
            target.setValueNotifyingHost(normalised);
    }

    juce::RangedAudioParameter* parameter = nullptr;
    JUCE_DECLARE_NON_COPYABLE(ParameterGesture)
};
