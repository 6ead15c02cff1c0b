#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours, in one place.
namespace Palette
{
inline const juce::Colour backgroundDeep { 0xFF0B0D14 };
inline const juce::Colour background { 0xFF13161F };
inline const juce::Colour panel { 0xFF1B1F2C };
inline const juce::Colour track { 0xFF242838 };
inline const juce::Colour outline { 0xFF323850 };
inline const juce::Colour grid { 0xFF4A5270 };
inline const juce::Colour textDim { 0xFF5A6480 };
inline const juce::Colour label { 0xFF8A95B8 };
inline const juce::Colour curve { 0xFFCAD2E8 };
inline const juce::Colour curveFill { 0x10CAD2E8 };
inline const juce::Colour text { 0xFFE8EDF8 };
inline const juce::Colour accent { 0xFFE2B44A };
inline const juce::Colour accentDim { 0xFF8A6C2A };
inline const juce::Colour green { 0xFF4AE080 };
inline const juce::Colour red { 0xFFE05A4A };
inline const juce::Colour solo { 0xFFE0D44A };
inline const juce::Colour analyzer { 0xFF4499DD };
inline const juce::Colour analyzerFill { 0x221E6AAA };

// The colour of band index i (tabs, display, strip, list).
inline juce::Colour bandColour(int bandIndex)
{
    static const juce::uint32 colours[8] = { 0xFF53B2FF, 0xFFFFCB53, 0xFF54FFB4, 0xFFFF8753,
                                             0xFF53E6FF, 0xFFCBFF53, 0xFFFF538A, 0xFF8A68FF };
    return juce::Colour(colours[bandIndex & 7]);
}

// The number band index i goes by on screen ("1" .. "8").
inline const char* bandNumber(int bandIndex)
{
    static const char* numbers[8] = { "1", "2", "3", "4", "5", "6", "7", "8" };
    return numbers[bandIndex & 7];
}

// A palette colour with its alpha byte replaced.
inline juce::Colour withAlpha(juce::Colour colour, juce::uint8 alpha)
{
    return colour.withAlpha(alpha);
}

// The default typeface at a height; one place to change when fonts are built differently.
inline juce::Font font(float height, bool bold = false)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace Palette
