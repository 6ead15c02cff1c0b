/*
 * Draws text and shapes while reusing fonts, finished text layouts and path storage between calls.
 * text() and fittedText() both lead to draw(), which searches for a matching layout and builds one
 * if there is none. The shape methods refill a member path and fill it with the colour already set
 * on the graphics context. Since calls share these members, one painter must not be used by two
 * threads at once.
 */
#include "controls/Painter.h"

namespace
{
// Texts kept by one painter; past this, the one least recently drawn is laid out anew.
constexpr size_t maximumLayouts = 160;
} // namespace

Painter::Painter()
{
    // Room for the longest outline drawn (the stroke of a curve with a point in every column of
    // the display), so that a curve that grows more detailed does not grow the storage.
    shape.preallocateSpace(16384);
    // A ring holds just two closed outlines, so it needs far less room than a stroked curve.
    ring.preallocateSpace(1024);
    points.reserve(4096);
}

const juce::Font& Painter::font(float height, bool bold)
{
    // Exact comparison suits heights that repeat as the same constants. Nothing is removed here,
    // so a height that varies continuously would add an entry for each new value.
    for (const auto& kept : fonts)
        if (kept.height == height && kept.bold == bold)
            return kept.font;
    fonts.push_back({height, bold, juce::Font(height, bold ? juce::Font::bold : juce::Font::plain)});
    return fonts.back().font;
}

void Painter::text(juce::Graphics& g, juce::StringRef text, juce::Rectangle<float> area,
                   juce::Justification justification, bool useEllipsesIfTooBig)
{
    // A line count of 0 marks the single-line mode in draw(); fittedText() passes at least 1, so
    // the two modes cannot share a layout.
    draw(g, text, area, justification, useEllipsesIfTooBig, 0, 0.0f);
}

void Painter::fittedText(juce::Graphics& g, juce::StringRef text, juce::Rectangle<int> area,
                         juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    draw(g, text, area.toFloat(), justification, false, std::max(1, maximumLines), minimumHorizontalScale);
}

void Painter::draw(juce::Graphics& g, juce::StringRef text, juce::Rectangle<float> area,
                   juce::Justification justification, bool ellipses, int maximumLines, float minimumScale)
{
    // Text outside the clip region returns before the search, so it neither takes up a layout nor
    // counts as a use. The area is rounded outwards so that partly covered pixels still count as
    // visible.
    if (text.isEmpty() || area.isEmpty() || !g.clipRegionIntersects(area.getSmallestIntegerContainer()))
        return;
    const auto current = g.getCurrentFont();
    // Counts draws rather than time; the lowest lastUsed marks the layout to replace.
    ++clock;
    Layout* layout = nullptr;
    // Size is part of the match but position and colour are not, so the same caption drawn
    // elsewhere or in another colour reuses its layout. The numbers are compared before the
    // costlier text and font.
    for (auto& candidate : layouts)
        if (candidate.width == area.getWidth() && candidate.height == area.getHeight() &&
            candidate.justification == justification.getFlags() && candidate.maximumLines == maximumLines &&
            candidate.minimumScale == minimumScale && candidate.ellipses == ellipses &&
            candidate.text == text && candidate.font == current)
        {
            layout = &candidate;
            break;
        }

    if (layout == nullptr)
    {
        if (layouts.size() < maximumLayouts)
            layout = &layouts.emplace_back();
        else
            layout =
                &*std::min_element(layouts.begin(), layouts.end(),
                                   [](const Layout& a, const Layout& b) { return a.lastUsed < b.lastUsed; });
        // Everything compared in the search above must be stored here, or a replaced entry would
        // match on its former values.
        layout->text = text.text;
        layout->font = current;
        layout->width = area.getWidth();
        layout->height = area.getHeight();
        layout->justification = justification.getFlags();
        layout->maximumLines = maximumLines;
        layout->minimumScale = minimumScale;
        layout->ellipses = ellipses;
        // Laid out in a box at the origin, exactly as juce::Graphics lays out text in its box.
        auto& glyphs = layout->glyphs;
        // A reused entry still holds the glyphs of its previous text.
        glyphs.clear();
        if (maximumLines == 0)
        {
            // The line is first set from the origin and cut to the width, then justifyGlyphs()
            // moves it into place within the box.
            glyphs.addCurtailedLineOfText(current, layout->text, 0.0f, 0.0f, area.getWidth(), ellipses);
            glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), 0.0f, 0.0f, area.getWidth(), area.getHeight(),
                                 justification);
        }
        else
            glyphs.addFittedText(current, layout->text, 0.0f, 0.0f, area.getWidth(), area.getHeight(),
                                 justification, maximumLines, minimumScale);
    }
    layout->lastUsed = clock;
    // The layout starts at the origin, so a translation to the area's corner is all that a new
    // position takes.
    layout->glyphs.draw(g, juce::AffineTransform::translation(area.getX(), area.getY()));
}

void Painter::fillEllipse(juce::Graphics& g, juce::Rectangle<float> area)
{
    shape.clear();
    shape.addEllipse(area);
    g.fillPath(shape);
}

void Painter::drawEllipse(juce::Graphics& g, juce::Rectangle<float> area, float thickness)
{
    // The band between two ellipses, as juce::Graphics draws a circle's outline.
    ring.clear();
    // Even-odd filling turns the inner ellipse into a hole. Both ellipses wind the same way, so
    // non-zero winding would fill the whole disc.
    ring.setUsingNonZeroWinding(false);
    ring.addEllipse(area.expanded(thickness * 0.5f));
    ring.addEllipse(area.reduced(thickness * 0.5f));
    g.fillPath(ring);
}

void Painter::fillRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    shape.clear();
    shape.addRoundedRectangle(area, corner);
    g.fillPath(shape);
}

void Painter::drawRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> area, float corner,
                                   float thickness)
{
    const float half = thickness * 0.5f;
    ring.clear();
    ring.setUsingNonZeroWinding(false);
    // The radii change along with the edges to keep the line equally wide round the corners:
    // corner 4 and thickness 0.5 give 4.25 outside and 3.75 inside. The inner radius stops at 0
    // when the stroke is thick.
    ring.addRoundedRectangle(area.expanded(half), corner + half);
    ring.addRoundedRectangle(area.reduced(half), std::max(0.0f, corner - half));
    g.fillPath(ring);
}

void Painter::strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float fromRadians,
                        float toRadians, float thickness, bool roundEnds)
{
    const float half = thickness * 0.5f;
    shape.clear();
    // The outer arc runs forwards and the inner arc backwards in the same sub-path, so closing it
    // gives a band. Radius 20 and thickness 2 give arcs at 21 and 19.
    shape.addCentredArc(centre.x, centre.y, radius + half, radius + half, 0.0f, fromRadians, toRadians, true);
    shape.addCentredArc(centre.x, centre.y, radius - half, radius - half, 0.0f, toRadians, fromRadians,
                        false);
    shape.closeSubPath();
    // A disc as wide as the stroke is centred on each end of the mid-line, so it reaches half the
    // thickness past the given angle.
    if (roundEnds)
        for (const float angle : {fromRadians, toRadians})
            shape.addEllipse(juce::Rectangle<float>(thickness, thickness)
                                 .withCentre(centre.getPointOnCircumference(radius, angle)));
    g.fillPath(shape);
}

void Painter::strokeLines(juce::Graphics& g, const juce::Path& lines, float thickness)
{
    points.clear();
    // Reads the path as one open run of points: a new sub-path is joined to the one before, and
    // curves and closing marks are skipped.
    for (juce::Path::Iterator it(lines); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            points.push_back({it.x1, it.y1});
    const size_t n = points.size();
    // The n - 2 in offset() relies on there being at least one segment.
    if (n < 2)
        return;

    // Each point moved half the thickness out along the mean of its two segments' normals (far
    // enough that the segments keep their width, at most twice that at sharp turns), one side
    // there and the other back: the outline of the stroke.
    auto normal = [this](size_t from)
    {
        const auto d = points[from + 1] - points[from];
        const float length = std::hypot(d.x, d.y);
        // The direction turned by 90 degrees at unit length: (1, 0) gives (0, 1). Repeated points
        // give a zero vector instead of a division by zero.
        return length > 0.0f ? juce::Point<float>(-d.y / length, d.x / length) : juce::Point<float>();
    };
    const float half = thickness * 0.5f;
    auto offset = [&](size_t i)
    {
        // The first and last points have one segment, which serves as both neighbours, so the
        // stroke ends square.
        const auto before = normal(i > 0 ? i - 1 : 0), after = normal(i + 1 < n ? i : n - 2);
        auto mean = before + after;
        const float length = std::hypot(mean.x, mean.y);
        // When the line doubles back the two normals cancel out and leave no mean direction, so
        // the earlier one is used alone.
        if (length < 1.0e-6f)
            return before * half;
        mean /= length;
        // At a right angle the dot product is about 0.71, so with half = 1 the point moves 1.41,
        // the exact mitre. The lower limit of 0.5 caps the move at 2.
        return mean * (half / std::max(0.5f, mean.x * before.x + mean.y * before.y));
    };
    shape.clear();
    shape.startNewSubPath(points[0] + offset(0));
    for (size_t i = 1; i < n; ++i)
        shape.lineTo(points[i] + offset(i));
    // Testing before decrementing visits n - 1 down to 0 without the unsigned index having to go
    // below zero.
    for (size_t i = n; i-- > 0;)
        shape.lineTo(points[i] - offset(i));
    shape.closeSubPath();
    g.fillPath(shape);
}
