#pragma once

#include "processor/ValueText.h"

#include <juce_core/juce_core.h>

#include <utility>

// Parameter identifiers. Band parameters are named "band" + index + suffix ("band0_freq");
// their display names count bands from one ("Band 1 Freq").
namespace ParameterIds
{
inline constexpr const char* activeBands = "active_bands";
inline constexpr const char* outputGain = "output_gain";
inline constexpr const char* inputGain = "input_gain";
inline constexpr const char* analyzerOn = "analyzer_on";
inline constexpr const char* hpEnabled = "hp_enabled";
inline constexpr const char* hpFreq = "hp_freq";
inline constexpr const char* hpSlope = "hp_slope";
inline constexpr const char* lpEnabled = "lp_enabled";
inline constexpr const char* lpFreq = "lp_freq";
inline constexpr const char* lpSlope = "lp_slope";
inline constexpr const char* autoGain = "auto_gain";
inline constexpr const char* processingMode = "processing_mode";
inline constexpr const char* analyzerRange = "analyzer_range";
inline constexpr const char* analyzerSpeed = "analyzer_speed";
inline constexpr const char* oversamplingMode = "oversampling_mode";
inline constexpr const char* globalEqStyle = "global_eq_style";
inline constexpr const char* multipeakEnabled = "multipeak_enabled";
inline constexpr const char* phaseResolution = "phase_resolution"; // after the bands: added later
inline constexpr const char* bypass = "bypass";
inline constexpr const char* bandShape = "band_shape"; // after the bypass: added later
inline constexpr const char* delta = "delta";          // after the band shape: added later

// Switches whose default changed (new instances start with the HP and LP off, so inserting the
// plug-in changes nothing): a saved state or preset file that does not mention them was made
// when they were on, and restores that.
inline constexpr std::pair<const char*, int> formerDefaults[] = { { hpEnabled, 1 }, { lpEnabled, 1 } };

inline constexpr int numBands = 8;
inline constexpr int numGlobalParameters = 20;
inline constexpr int numParametersPerBand = 23;
inline constexpr int numParameters = numGlobalParameters + numBands * numParametersPerBand;

inline juce::String band(int bandIndex, const char* suffix)
{
    return "band" + juce::String(bandIndex) + suffix;
}

inline juce::String bandName(int bandIndex, const char* nameSuffix)
{
    return "Band " + juce::String(bandIndex + 1) + nameSuffix;
}

// Parameters kept for the sessions and presets that hold them but acting on nothing: hosts are not
// offered them for automation, and the renderer lists them as reserved. Band 5's Pre is the one
// that acts.
inline bool isReserved(const juce::String& id)
{
    if (id == globalEqStyle || id == multipeakEnabled)
        return true;
    for (const char* suffix : { "_specttilt", "_multimode", "_multithresh", "_multiagg" })
        if (id.startsWith("band") && id.endsWith(suffix))
            return true;
    return id.startsWith("band") && id.endsWith("_pre") && id != band(4, "_pre");
}

// The unit a continuous parameter's values are shown and typed in: the same in the window, in a
// host and in the renderer.
inline ValueText::Unit unitOf(const juce::String& id)
{
    using Unit = ValueText::Unit;
    if (id.endsWith("_freq"))
        return Unit::hertz;
    if (id == analyzerRange)
        return Unit::span;
    if (id.endsWith("_gain") || id.endsWith("_thresh") || id.endsWith("_dynrange") || id.endsWith("_multithresh"))
        return Unit::decibels;
    if (id.endsWith("_q"))
        return Unit::q;
    if (id.endsWith("_attack") || id.endsWith("_release") || id.endsWith("_lookahead"))
        return Unit::milliseconds;
    if (id.endsWith("_ratio"))
        return Unit::ratio;
    if (id.endsWith("_spectdens") || id.endsWith("_multiblend"))
        return Unit::percent;
    return Unit::plain;
}
} // namespace ParameterIds
