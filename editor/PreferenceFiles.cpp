#include "editor/PreferenceFiles.h"

#include <juce_core/juce_core.h>

#include <locale>
#include <optional>
#include <sstream>

namespace
{
juce::File preferenceFile(const char* name)
{
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    if (base == juce::File())
        return {};
    return base.getChildFile("Orvane Studio").getChildFile(name);
}

// The leading number of the file's text; no file, a directory or no number gives nothing.
std::optional<float> readNumber(const char* name)
{
    const auto file = preferenceFile(name);
    if (file == juce::File() || !file.existsAsFile())
        return std::nullopt;
    return float(file.loadFileAsString().getDoubleValue());
}

void writeNumber(const char* name, float value)
{
    const auto file = preferenceFile(name);
    // A directory in the file's place stays: moving the new file over it would remove it.
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return;
    // Default stream formatting: 0.75, 1, 18 (six significant digits, no trailing zeros).
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    file.replaceWithText(text.str()); // through a temporary file moved over the old one
}

constexpr const char* scaleFile = "OrvaneTessel_scale.txt";
constexpr const char* rangeFile = "OrvaneTessel_dbrange.txt";
} // namespace

float loadUiScale()
{
    const auto v = readNumber(scaleFile);
    return v && *v >= 0.5f && *v <= 1.5f ? *v : 1.0f;
}

void saveUiScale(float scale)
{
    writeNumber(scaleFile, scale);
}

float loadDisplayRange()
{
    const auto v = readNumber(rangeFile);
    return v && (*v == 18.0f || *v == 12.0f || *v == 6.0f) ? *v : 18.0f;
}

void saveDisplayRange(float dB)
{
    writeNumber(rangeFile, dB);
}
