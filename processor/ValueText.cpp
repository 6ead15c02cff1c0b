/*
 * Turns values into display text and typed text back into values, with one switch over Unit for
 * each direction. format rounds for reading, so parsing its text can give a value slightly off the
 * original. parse splits the text into a leading number and a rest, then looks the rest up among
 * the unit's accepted words, whose factor brings the number to the stored scale.
 */
#include "processor/ValueText.h"

namespace
{
const juce::String minusSign = juce::String::fromUTF8("\xe2\x88\x92");

// The number that starts `text` (after a sign), with a decimal comma read as a point, and where
// it ends; nothing when the text does not start with one.
std::optional<double> leadingNumber(juce::String text, juce::String& rest)
{
    // Text written by signedNumber carries the typographic minus, which must become '-' before the
    // sign test.
    text = text.trim().replace(minusSign, "-");
    bool negative = false;
    if (text.startsWithChar('+') || text.startsWithChar('-'))
    {
        negative = text.startsWithChar('-');
        text = text.substring(1).trimStart();
    }
    int end = 0, separators = 0;
    bool digits = false;
    // Only the first point or comma belongs to the number: "1,5k" gives 1.5 and "k", while "1.2.3"
    // stops at the second point and leaves ".3", which no unit accepts.
    while (end < text.length())
    {
        const auto c = text[end];
        if (juce::CharacterFunctions::isDigit(c))
            digits = true;
        else if ((c == '.' || c == ',') && ++separators == 1)
            ;
        else
            break;
        ++end;
    }
    if (!digits)
        return std::nullopt;
    rest = text.substring(end).trim();
    const double magnitude = text.substring(0, end).replaceCharacter(',', '.').getDoubleValue();
    return negative ? -magnitude : magnitude;
}

// The unit words a value may carry after its number, each with the factor it applies.
std::optional<double> applySuffix(double number, const juce::String& suffix,
                                  std::initializer_list<std::pair<const char*, double>> accepted)
{
    // The whole rest must match, so "12 dBx" yields nothing instead of 12.
    for (const auto& [word, factor] : accepted)
        if (suffix.equalsIgnoreCase(word))
            return number * factor;
    return std::nullopt;
}

juce::String signedNumber(float value, int decimals)
{
    // Rounding comes before the sign is chosen, so -0.04 at one decimal shows as "0.0" and not as
    // a negative zero.
    const auto rounded = juce::String(std::abs(value), decimals);
    if (rounded.getDoubleValue() == 0.0)
        return rounded;
    return (value < 0.0f ? minusSign : juce::String("+")) + rounded;
}
} // namespace

juce::String ValueText::format(Unit unit, float value)
{
    switch (unit)
    {
        case Unit::hertz:
            if (value >= 10000.0f)
                return juce::String(value / 1000.0f, 1) + " kHz";
            if (value >= 1000.0f)
                return juce::String(value / 1000.0f, 2) + " kHz";
            return juce::String(juce::roundToInt(value)) + " Hz";
        case Unit::decibels: return signedNumber(value, 1) + " dB";
        case Unit::span: return juce::String(juce::roundToInt(value)) + " dB";
        case Unit::q: return "Q " + juce::String(value, 2);
        case Unit::milliseconds: return value >= 100.0f ? juce::String(juce::roundToInt(value)) + " ms" : juce::String(value, 1) + " ms";
        case Unit::ratio:
        {
            // 0.05 is half of the one decimal shown, so 2.04 reads "2:1" and not "2.0:1".
            const bool whole = std::abs(value - std::round(value)) < 0.05f;
            return (whole ? juce::String(juce::roundToInt(value)) : juce::String(value, 1)) + ":1";
        }
        case Unit::percent: return juce::String(juce::roundToInt(value * 100.0f)) + " %";
        case Unit::plain: return juce::String(value, 1);
    }
    return juce::String(value);
}

std::optional<float> ValueText::parse(Unit unit, const juce::String& typed)
{
    juce::String text = typed.trim(), rest;
    // leadingNumber needs the number first, so the "Q" that format writes is cut off here.
    if (unit == Unit::q && text.startsWithIgnoreCase("q"))
        text = text.substring(1);
    const auto number = leadingNumber(text, rest);
    if (!number)
        return std::nullopt;
    std::optional<double> value;
    switch (unit)
    {
        case Unit::hertz: value = applySuffix(*number, rest, { { "", 1 }, { "hz", 1 }, { "k", 1000 }, { "khz", 1000 } }); break;
        case Unit::span:
        case Unit::decibels: value = applySuffix(*number, rest, { { "", 1 }, { "db", 1 } }); break;
        case Unit::q: value = applySuffix(*number, rest, { { "", 1 } }); break;
        case Unit::milliseconds: value = applySuffix(*number, rest, { { "", 1 }, { "ms", 1 }, { "s", 1000 } }); break;
        // Spaces inside the rest survive trimming, hence the two spellings: "2 : 1" leaves ": 1".
        case Unit::ratio: value = applySuffix(*number, rest, { { "", 1 }, { ":1", 1 }, { ": 1", 1 } }); break;
        // Percent is typed as 0..100 but kept as 0..1, so "50 %" gives 0.5.
        case Unit::percent: value = applySuffix(*number, rest, { { "", 0.01 }, { "%", 0.01 } }); break;
        case Unit::plain: value = applySuffix(*number, rest, { { "", 1 } }); break;
    }
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return float(*value);
}
