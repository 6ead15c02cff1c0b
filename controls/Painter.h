#pragma once

#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <vector>

// Draws what the editor's paints are made of (fonts, text, ellipses, rounded boxes, strokes and
// arcs) into paths and text layouts it keeps, so that once a picture has been painted, painting
// it again, or with its curves and levels moved, builds nothing: juce::Graphics makes a new path
// for every ellipse, rounded box and stroke, a stroke's own scratch arrays, and a new layout for
// any text its small shared cache has let go.
//
// Strokes here have mitred joins and flat ends, as thin lines look the same either way.
class Painter
{
public:
    Painter();

    // A font made once and kept: building a font allocates.
    const juce::Font& font(float height, bool bold = false);

    // Text as juce::Graphics::drawText and drawFittedText lay it out, in the current font and
    // colour. Each different text, font and box size is laid out once; moving the box moves it.
    void text(juce::Graphics& g, juce::StringRef text, juce::Rectangle<float> area,
              juce::Justification justification, bool useEllipsesIfTooBig = true);
    void text(juce::Graphics& g, juce::StringRef text, juce::Rectangle<int> area,
              juce::Justification justification, bool useEllipsesIfTooBig = true)
    {
        this->text(g, text, area.toFloat(), justification, useEllipsesIfTooBig);
    }
    void fittedText(juce::Graphics& g, juce::StringRef text, juce::Rectangle<int> area,
                    juce::Justification justification, int maximumLines, float minimumHorizontalScale);

    void fillEllipse(juce::Graphics& g, juce::Rectangle<float> area);
    void drawEllipse(juce::Graphics& g, juce::Rectangle<float> area, float thickness);
    void fillRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> area, float corner);
    void drawRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> area, float corner, float thickness);
    // An arc of a circle (angles clockwise from twelve o'clock, as juce::Path::addCentredArc),
    // stroked with flat ends, or round ones.
    void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float fromRadians,
                   float toRadians, float thickness, bool roundEnds = false);
    // A path of straight lines (one run, as PolylinePath builds), stroked.
    void strokeLines(juce::Graphics& g, const juce::Path& lines, float thickness);

private:
    struct Layout
    {
        juce::String text;
        juce::Font font;
        float width = 0, height = 0;
        int justification = 0, maximumLines = 0; // 0 lines: one line, cut short
        float minimumScale = 0;
        bool ellipses = false;
        juce::uint32 lastUsed = 0;
        juce::GlyphArrangement glyphs;
    };
    void draw(juce::Graphics& g, juce::StringRef text, juce::Rectangle<float> area,
              juce::Justification justification, bool ellipses, int maximumLines, float minimumScale);

    struct KeptFont
    {
        float height;
        bool bold;
        juce::Font font;
    };
    std::deque<KeptFont> fonts; // a deque: the references handed out stay valid as it grows
    std::vector<Layout> layouts;
    juce::uint32 clock = 0;
    juce::Path shape, ring;
    std::vector<juce::Point<float>> points;
};
