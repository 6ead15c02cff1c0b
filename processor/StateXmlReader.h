#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the XML of a saved state: elements with attributes, nested, with whitespace and comments
// between them, after an optional declaration, exactly the shape JUCE's writer gives a parameter
// tree (on one line or indented). Anything else (text content, processing instructions inside,
// doctype, unbalanced tags, unknown entities, more than a few levels) is refused. Every step
// moves forward through the text, so the work is bounded by its length: unlike JUCE's own parser,
// no damaged input can make it loop.
class StateXmlReader
{
public:
    static constexpr int maxDepth = 8;

    // The root element, or null when the text is not such a document.
    static std::unique_ptr<juce::XmlElement> read(const char* text, size_t length);

    // True when a stored parameter value is a finite number written out in full ("0.5", " 6",
    // "1e30"); "nan", "inf", "", "12dB" or "abc" are not.
    static bool isFiniteNumber(const juce::var& value);
};
