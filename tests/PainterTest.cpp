// The painter draws what juce::Graphics draws: the same text and shapes, pixel for pixel where it
// builds them the same way, and the same strokes to the eye where it builds them its own way.

#include "controls/Painter.h"
#include "AllocationCounter.h"
#include "RecordingContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Draw = std::function<void(juce::Graphics&)>;

// Gives back what a drawing leaves on a cleared image 120 by 60 units in size. The image grows
// with the scale and the transform enlarges the drawing to match, so callers keep the same
// coordinates: at 1.5 it is 180 by 90 pixels. With white ink on a transparent ground, a pixel's
// alpha is its coverage, which is all that compare() reads.
juce::Image render(const Draw& draw, float scale)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(120 * scale), juce::roundToInt(60 * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    g.setColour(juce::Colours::white);
    draw(g);
    return image;
}

// The two measures catch different faults: the largest difference finds one bad pixel, while the
// ink ratio finds a line slightly too thick or thin everywhere, even if no single pixel stands
// out.
struct Difference
{
    int largest = 0;  // the largest difference of alpha at one pixel, 0..255
    double ink = 0.0; // the painter's ink over JUCE's
};

// Both images must have the same size, since the loops take their bounds from the first alone;
// render() ensures it when both get the same scale.
Difference compare(const juce::Image& mine, const juce::Image& theirs)
{
    Difference d;
    double inkMine = 0.0, inkTheirs = 0.0;
    for (int y = 0; y < mine.getHeight(); ++y)
        for (int x = 0; x < mine.getWidth(); ++x)
        {
            const int a = mine.getPixelAt(x, y).getAlpha(), b = theirs.getPixelAt(x, y).getAlpha();
            d.largest = std::max(d.largest, std::abs(a - b));
            inkMine += a;
            inkTheirs += b;
        }
    // A blank reference gives 0, not a division by zero, so it fails the check for a ratio near 1
    // even if both images are blank.
    d.ink = inkTheirs > 0.0 ? inkMine / inkTheirs : 0.0;
    return d;
}
} // namespace

TEST(Painter, DrawsWhatGraphicsDraws)
{
    // One painter serves every case at both scales, so whatever it keeps from the first scale is
    // in play when the same case is drawn at the second.
    Painter painter;
    juce::Path zigzag; // a curve's outline as PolylinePath leaves it: gentle and sharp turns
    zigzag.startNewSubPath(5, 40);
    for (const auto& [x, y] :
         {std::pair{30.0f, 38.0f}, {50.0f, 20.0f}, {70.0f, 45.0f}, {90.0f, 44.0f}, {115.0f, 10.0f}})
        zigzag.lineTo(x, y);
    const float pi = juce::MathConstants<float>::pi;
    juce::Path arc;
    // Angles run clockwise from twelve o'clock: from -135 degrees, at the lower left, over the top
    // to 72 degrees, just above the right-hand horizontal. That is a sweep of 207 degrees.
    arc.addCentredArc(60, 30, 20, 20, 0, -0.75f * pi, 0.4f * pi, true);

    struct Case
    {
        const char* name;
        Draw mine, theirs;
        int largestDifference; // of alpha at any pixel: none where the painter builds the same shape
    };
    const Case cases[] = {
        {"text",
         [&](juce::Graphics& g)
         {
             g.setFont(painter.font(13.0f));
             painter.text(g, "Q 0.71 -3.0 dB", juce::Rectangle<int>(3, 5, 110, 20),
                          juce::Justification::centred);
         },
         [](juce::Graphics& g)
         {
             g.setFont(13.0f);
             g.drawText("Q 0.71 -3.0 dB", 3, 5, 110, 20, juce::Justification::centred, true);
         },
         0},
        {"text cut short",
         [&](juce::Graphics& g)
         {
             g.setFont(painter.font(13.0f, true));
             // The bold text is far wider than 70 units, and the reference is told to use an
             // ellipsis, so the cut must fall at the same character and look the same.
             painter.text(g, "LOOKAHEAD AND MORE", juce::Rectangle<int>(2, 30, 70, 16),
                          juce::Justification::centredLeft);
         },
         [](juce::Graphics& g)
         {
             g.setFont(juce::Font(13.0f, juce::Font::bold));
             g.drawText("LOOKAHEAD AND MORE", 2, 30, 70, 16, juce::Justification::centredLeft, true);
         },
         0},
        {"fitted text",
         [&](juce::Graphics& g)
         {
             g.setFont(painter.font(12.0f));
             // The box is narrow enough to bring fitting into play, with at most two lines and
             // glyphs squeezed to no less than 0.7 of their width. Both sides must settle on the
             // same layout.
             painter.fittedText(g, "ORVANE TESSEL", {4, 4, 50, 40}, juce::Justification::centredLeft, 2,
                                0.7f);
         },
         [](juce::Graphics& g)
         {
             g.setFont(12.0f);
             g.drawFittedText("ORVANE TESSEL", {4, 4, 50, 40}, juce::Justification::centredLeft, 2, 0.7f);
         },
         0},
        {"ellipse",
         [&](juce::Graphics& g) {
             painter.fillEllipse(g, {10.5f, 8.2f, 40, 30});
         },
         [](juce::Graphics& g) { g.fillEllipse(10.5f, 8.2f, 40, 30); }, 0},
        {"circle outline",
         [&](juce::Graphics& g) {
             painter.drawEllipse(g, {30.3f, 10.0f, 24, 24}, 1.2f);
         },
         [](juce::Graphics& g) { g.drawEllipse(30.3f, 10.0f, 24, 24, 1.2f); }, 0},
        {"rounded box",
         [&](juce::Graphics& g) {
             painter.fillRoundedRectangle(g, {5, 5, 100, 40}, 6.0f);
         },
         [](juce::Graphics& g) { g.fillRoundedRectangle(5, 5, 100, 40, 6.0f); }, 0},
        {"rounded outline",
         [&](juce::Graphics& g) {
             painter.drawRoundedRectangle(g, {5.5f, 5.5f, 100, 40}, 6.0f, 1.5f);
         },
         [](juce::Graphics& g) { g.drawRoundedRectangle(5.5f, 5.5f, 100, 40, 6.0f, 1.5f); }, 8},
        {"arc",
         [&](juce::Graphics& g) {
             painter.strokeArc(g, {60, 30}, 20, -0.75f * pi, 0.4f * pi, 2.0f);
         },
         [&](juce::Graphics& g) {
             g.strokePath(
                 arc, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
         },
         24},
        {"lines", [&](juce::Graphics& g) { painter.strokeLines(g, zigzag, 1.8f); },
         [&](juce::Graphics& g)
         {
             g.strokePath(zigzag, juce::PathStrokeType(1.8f, juce::PathStrokeType::mitered,
                                                       juce::PathStrokeType::butt));
         },
         8},
    };
    // At 1.5 an edge on an odd whole unit falls inside a pixel (5 becomes 7.5), so partly covered
    // edges are compared as well as those on the pixel grid.
    for (const float scale : {1.0f, 1.5f})
        for (const auto& c : cases)
        {
            const auto d = compare(render(c.mine, scale), render(c.theirs, scale));
            EXPECT_LE(d.largest, c.largestDifference) << c.name << " at " << scale;
            // Where no pixel may differ, the sums must agree too. Elsewhere the total ink may be
            // 1% off: for 10000 in the reference, anything from 9900 to 10100.
            EXPECT_NEAR(d.ink, 1.0, c.largestDifference == 0 ? 1.0e-9 : 0.01) << c.name << " at " << scale;
        }
}

// The second time the same things are drawn, even moved, nothing is made; a new text is laid
// out once, and the oldest make room when a painter has seen very many.
TEST(Painter, DrawsAgainWithoutMakingAnything)
{
    Painter painter;
    juce::Path lines;
    lines.startNewSubPath(0, 0);
    lines.lineTo(50, 10);
    lines.lineTo(80, 5);
    // The offset moves the text and the ellipses, but it also reshapes the arc: at 7.25 its radius
    // goes from 10 to 17.25 and its end angle from 1 to 8.25. The other items stay put.
    auto picture = [&](juce::Graphics& g, float offset)
    {
        g.setFont(painter.font(10.0f));
        painter.text(g, "CORR", juce::Rectangle<float>(offset, 4, 40, 10), juce::Justification::centred);
        painter.fittedText(g, "350 Hz", {10, 20, 60, 16}, juce::Justification::centred, 1, 0.0f);
        painter.fillEllipse(g, {offset, 5, 10, 10});
        painter.drawEllipse(g, {offset, 5, 10, 10}, 1.0f);
        painter.fillRoundedRectangle(g, {2, 2, 50, 20}, 4.0f);
        painter.drawRoundedRectangle(g, {2, 2, 50, 20}, 4.0f, 0.5f);
        painter.strokeArc(g, {30, 30}, 10 + offset, -2.0f, 1.0f + offset, 2.0f, true);
        painter.strokeLines(g, lines, 1.5f);
    };
    RecordingContext context({0, 0, 200, 100});
    juce::Graphics g(context);
    // This first pass is left uncounted because it may allocate; it has to come before the counted
    // one.
    picture(g, 0.0f);
    const int drawn = context.drawn();
    EXPECT_EQ(AllocationCounter::count([&] { picture(g, 7.25f); }), 0);
    // The context's count is cumulative, so twice the first pass shows that the second saved its
    // allocations without leaving anything out.
    EXPECT_EQ(context.drawn(), 2 * drawn) << "everything drawn again";

    // A text not drawn before must allocate, which also proves that the counter notices the
    // painter's allocations and that the zero above means something.
    EXPECT_GT(
        AllocationCounter::count(
            [&]
            { painter.text(g, "GAIN", juce::Rectangle<int>(0, 0, 40, 10), juce::Justification::centred); }),
        0);
    // Same text and box size at another position: the layout made just before must be reused and
    // only moved.
    EXPECT_EQ(
        AllocationCounter::count(
            [&]
            { painter.text(g, "GAIN", juce::Rectangle<int>(9, 9, 40, 10), juce::Justification::centred); }),
        0);
    for (int i = 0; i < 1000; ++i) // far more texts than it keeps: it goes on drawing them
        painter.text(g, juce::String(i), juce::Rectangle<int>(0, 0, 40, 10), juce::Justification::centred);
    // "999" was the loop's last text, drawn after the painter had long been over its limit. Three
    // more glyphs show that it still comes out whole, neither dropped nor shortened.
    const int before = context.glyphs;
    painter.text(g, "999", juce::Rectangle<int>(0, 0, 40, 10), juce::Justification::centred);
    EXPECT_EQ(context.glyphs - before, 3);
}
