#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Values as people read and type them, the same in the window, in a host's automation lane and in
// a host's own text entry: "20.0 kHz", "80 Hz", "-3.0 dB", "Q 0.71", "5.0 ms", "2:1", "50 %".
// Typing accepts the forms people use ("2k", "2 kHz", "1,5k", "800 Hz", "-3 dB", "+3", "2:1");
// anything else reads as nothing, so that the old value stays.
namespace ValueText
{
enum class Unit
{
    hertz,        // 80 Hz, 1.50 kHz
    decibels,     // +3.0 dB (signed)
    span,         // 90 dB (a range of levels)
    q,            // Q 0.71
    milliseconds, // 5.0 ms, 120 ms
    ratio,        // 2:1, 2.5:1
    percent,      // 0..1 shown as 0..100 %
    plain         // a bare number
};

juce::String format(Unit unit, float value);
std::optional<float> parse(Unit unit, const juce::String& text);
} // namespace ValueText
