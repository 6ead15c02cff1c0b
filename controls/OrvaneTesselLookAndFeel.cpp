/*
 * Gives the standard JUCE controls their default colours and draws sliders, buttons, combo boxes
 * and labels itself. JUCE calls the draw methods as each control paints. Knob thumbs, button
 * colours and label colours are looked up through the control, so a colour set on a single control
 * wins over the constructor's default, while tracks, faces and combo box frames come straight from
 * the palette. Text and curved shapes pass through the painter, which reuses its layouts and
 * paths.
 */
#include "controls/OrvaneTesselLookAndFeel.h"
#include "controls/Palette.h"

using namespace Palette;

OrvaneTesselLookAndFeel::OrvaneTesselLookAndFeel()
{
    setColour(juce::ResizableWindow::backgroundColourId, backgroundDeep);
    setColour(juce::Slider::thumbColourId, accent);
    setColour(juce::Slider::trackColourId, accentDim);
    setColour(juce::Slider::textBoxTextColourId, label);
    // Fully clear: the slider hands this colour to its value label, and drawLabel() then stops
    // before drawing an edge.
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00000000));
    setColour(juce::Label::textColourId, text);
    setColour(juce::TextButton::buttonColourId, panel);
    setColour(juce::TextButton::textColourOffId, label);
    setColour(juce::TextButton::buttonOnColourId, withAlpha(accent, 0x26));
    setColour(juce::TextButton::textColourOnId, accent);
    setColour(juce::ComboBox::backgroundColourId, panel);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::ComboBox::arrowColourId, label);
    setColour(juce::ComboBox::outlineColourId, outline);
    setColour(juce::PopupMenu::backgroundColourId, panel);
    setColour(juce::PopupMenu::textColourId, text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, withAlpha(accent, 0x1f));
    setColour(juce::PopupMenu::highlightedTextColourId, accent);
    setColour(juce::ToggleButton::textColourId, label);
    setColour(juce::ToggleButton::tickColourId, accent);
    setColour(juce::ToggleButton::tickDisabledColourId, textDim);
}

void OrvaneTesselLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                                               float startAngle, float endAngle, juce::Slider& slider)
{
    const float cx = float(x) + float(width) * 0.5f, cy = float(y) + float(height) * 0.5f;
    // The 4 px inset leaves room for the outer half of the 2 px arc.
    const float r = float(std::min(width, height)) * 0.5f - 4.0f;
    // Angles are in radians, clockwise from twelve o'clock. For a sweep from 1.2 pi to 2.8 pi, a
    // position of 0.5 gives 2 pi, which points straight up.
    const float angle = startAngle + position * (endAngle - startAngle);
    // A knob that does nothing in the present mode looks it: its arc and dot fade with its value.
    const bool enabled = slider.isEnabled();
    const auto thumb = enabled ? slider.findColour(juce::Slider::thumbColourId)
                               : slider.findColour(juce::Slider::thumbColourId).withSaturation(0.15f).withMultipliedAlpha(0.35f);

    g.setColour(enabled ? track : track.withMultipliedAlpha(0.5f));
    painter.strokeArc(g, { cx, cy }, r, startAngle, endAngle, 2.0f);
    g.setColour(thumb);
    painter.strokeArc(g, { cx, cy }, r, startAngle, angle, 2.0f);

    // The face sits 5 px inside the arc, and the dot's centre 3 px inside the face. A 36 px square
    // knob has r = 14, r2 = 9 and r3 = 6.
    const float r2 = r - 5.0f;
    g.setColour(panel);
    painter.fillEllipse(g, { cx - r2, cy - r2, 2 * r2, 2 * r2 });
    g.setColour(outline);
    painter.drawEllipse(g, { cx - r2, cy - r2, 2 * r2, 2 * r2 }, 0.5f);

    const float r3 = r2 - 3.0f;
    g.setColour(thumb);
    // Sine for x and minus cosine for y, because the angle starts at the top and y grows
    // downwards. Subtracting 2 centres the 4 px dot on that point.
    painter.fillEllipse(g, { cx + r3 * std::sin(angle) - 2.0f, cy - r3 * std::cos(angle) - 2.0f, 4.0f, 4.0f });
}

void OrvaneTesselLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                                               float minPosition, float maxPosition,
                                               juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Just the plain horizontal style is drawn here; vertical, bar and multi-thumb styles go to
    // the base class.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::ignoreUnused(minPosition, maxPosition);
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, position, 0.0f, 0.0f, style, slider);
        return;
    }
    const float cy = float(y) + float(height) * 0.5f;
    g.setColour(track);
    painter.fillRoundedRectangle(g, { float(x), cy - 1.0f, float(width), 2.0f }, 1.0f);
    g.setColour(accent);
    // Here position is a pixel x coordinate, not the 0 to 1 proportion that drawRotarySlider()
    // receives, so the filled length is its distance from x.
    painter.fillRoundedRectangle(g, { float(x), cy - 1.0f, position - float(x), 2.0f }, 1.0f);
    painter.fillEllipse(g, { position - 5.0f, cy - 5.0f, 10.0f, 10.0f });
}

void OrvaneTesselLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool highlighted, bool down)
{
    // The clamps keep a button without size from giving a negative rectangle.
    const auto bounds = juce::Rectangle<float>(0.5f, 0.5f, std::max(float(button.getWidth()) - 1.0f, 0.0f),
                                               std::max(float(button.getHeight()) - 1.0f, 0.0f));
    const float k = button.isEnabled() ? 1.0f : 0.35f; // isEnabled() is false when a parent is disabled
    // Used for its hue: the withAlpha calls below replace its alpha rather than scale it. Buttons
    // whose "on" colours were given different alphas therefore get equally strong fills and edges.
    const auto on = button.findColour(juce::TextButton::buttonOnColourId);

    juce::Colour fill;
    // The toggled state is tested first, so a button that is on keeps its fill while hovered or
    // pressed.
    if (button.getToggleState())
        fill = on.withAlpha(0.25f * k);
    else if (down)
        fill = track.withMultipliedAlpha(k);
    else if (highlighted)
        fill = panel.brighter(0.06f).withMultipliedAlpha(k);
    else
        fill = panel.withMultipliedAlpha(k);
    g.setColour(fill);
    painter.fillRoundedRectangle(g, bounds, 4.0f);

    static const juce::Identifier colouredEdgeProperty { "coloredEdge" };
    // A button without this property yields an empty var, which converts to false. The static
    // identifier spares a name lookup at each paint.
    const bool colouredEdge = button.getProperties()[colouredEdgeProperty];
    juce::Colour edge = button.getToggleState() ? on.withAlpha(juce::uint8(0xcc))
                        : colouredEdge          ? on.withAlpha(juce::uint8(0x73))
                                                : outline;
    edge = edge.withMultipliedAlpha(k);
    const float lineWidth = colouredEdge ? 1.8f : 0.5f;
    g.setColour(edge);
    // Puts the outer edge of the stroke on the button's edge for both widths. The bounds are
    // already inset by 0.5: a 1.8 line moves in another 0.4 to 0.9, half its width, and a 0.5 line
    // moves out by 0.25 to 0.25.
    painter.drawRoundedRectangle(g, bounds.reduced(lineWidth / 2.0f - 0.5f), 4.0f, lineWidth);
}

void OrvaneTesselLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(painter.font(float(button.getProperties().getWithDefault(fontHeightProperty, 13.0f))));
    auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.35f);
    g.setColour(colour);
    // One line at most; a scale of 0 makes JUCE use its default limit for squeezing text.
    painter.fittedText(g, button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 0.0f);
}

juce::Font OrvaneTesselLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return painter.font(12.0f);
}

void OrvaneTesselLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& text)
{
    // The text ends at width - 19, just left of the arrow, which drawComboBox() draws from width -
    // 17 to width - 11. Change the two together.
    text.setBounds(1, 1, box.getWidth() - 20, box.getHeight() - 2);
    text.setBorderSize({ 1, 4, 1, 0 });
    text.setFont(getComboBoxFont(box));
}

void OrvaneTesselLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                           juce::ComboBox&)
{
    g.setColour(panel);
    painter.fillRoundedRectangle(g, { 0.0f, 0.0f, float(width), float(height) }, 4.0f);
    g.setColour(outline);
    painter.drawRoundedRectangle(g, { 0.5f, 0.5f, float(width) - 1.0f, float(height) - 1.0f }, 4.0f, 0.5f);

    const float ax = float(width) - 14.0f, ay = float(height) * 0.5f;
    // The path is a member that is emptied and refilled, so its storage is reused. It holds
    // straight segments alone, as strokeLines() requires.
    arrow.clear();
    arrow.startNewSubPath(ax - 3.0f, ay - 2.0f);
    arrow.lineTo(ax, ay + 2.0f);
    arrow.lineTo(ax + 3.0f, ay - 2.0f);
    g.setColour(label);
    painter.strokeLines(g, arrow, 1.2f);
}

void OrvaneTesselLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    auto edge = label.findColour(juce::Label::outlineColourId);
    // During editing the text editor on top shows the text, so the label draws just its outline,
    // and not even that when disabled.
    if (!label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto labelFont = getLabelFont(label);
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(labelFont);
        const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        painter.fittedText(g, label.getText(), area, label.getJustificationType(),
                           std::max(1, int(float(area.getHeight()) / labelFont.getHeight())),
                           label.getMinimumHorizontalScale());
        edge = edge.withMultipliedAlpha(alpha);
    }
    else if (!label.isEnabled())
        return;
    if (edge.isTransparent())
        return;
    g.setColour(edge);
    const int w = label.getWidth(), h = label.getHeight();
    g.fillRect(0, 0, w, 1);
    g.fillRect(0, h - 1, w, 1);
    // The sides leave out the top and bottom rows, because a translucent colour would look
    // stronger in corners painted twice.
    g.fillRect(0, 1, 1, h - 2);
    g.fillRect(w - 1, 1, 1, h - 2);
}
