/*
 * Builds two matching rows of switch, frequency knob and slope box, binds them to the parameter
 * tree and draws the tints and captions around them. The constructor fills and styles the controls
 * before attaching them, because an attachment pushes the parameter's current value into its
 * control at once. After that, resized() places the controls, and paint() reads their bounds and
 * toggle states, so the captions follow the layout without a second copy of it.
 */
#include "controls/HPLPPanel.h"
#include "controls/Palette.h"

using namespace Palette;

HPLPPanel::HPLPPanel(juce::AudioProcessorValueTreeState& parametersToEdit) : parameters(parametersToEdit)
{
    auto styleToggle = [](juce::TextButton& button, juce::Colour accentColour)
    {
        // A click must flip the button's own state, since that state is what the attachment
        // carries to the parameter and what paint() reads.
        button.setClickingTogglesState(true);
        button.setColour(juce::TextButton::buttonColourId, panel);
        button.setColour(juce::TextButton::buttonOnColourId, withAlpha(accentColour, 0x40));
        button.setColour(juce::TextButton::textColourOffId, label);
        button.setColour(juce::TextButton::textColourOnId, accentColour);
    };
    styleToggle(hpOnButton, green);
    styleToggle(lpOnButton, accent);

    for (auto* knob : { &hpFreqKnob, &lpFreqKnob })
    {
        knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 64, 14);
        knob->setColour(juce::Slider::textBoxTextColourId, text);
        knob->setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
        knob->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00000000));
    }
    for (auto* box : { &hpSlopeBox, &lpSlopeBox })
    {
        // Ids start at 1 because JUCE uses 0 for "nothing selected". The attachment selects by
        // position in the list, so the order of the items matters and both must be present before
        // it is made.
        box->addItem("6 dB/oct", 1);
        box->addItem("12 dB/oct", 2);
        box->setColour(juce::ComboBox::backgroundColourId, panel);
        box->setColour(juce::ComboBox::textColourId, text);
        box->setColour(juce::ComboBox::outlineColourId, outline);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &hpOnButton, &hpFreqKnob, &hpSlopeBox, &lpOnButton,
                                                             &lpFreqKnob, &lpSlopeBox })
        addAndMakeVisible(c);

    // Both switches read "ON" and both slope boxes offer the same items, so these titles are what
    // tells them apart for a screen reader.
    const std::pair<juce::Component*, const char*> titles[] = {
        { &hpOnButton, "High-pass on" },   { &hpFreqKnob, "High-pass frequency" }, { &hpSlopeBox, "High-pass slope" },
        { &lpOnButton, "Low-pass on" },    { &lpFreqKnob, "Low-pass frequency" },  { &lpSlopeBox, "Low-pass slope" } };
    for (const auto& [component, title] : titles)
        component->setTitle(title);
    // Each id has to match a parameter in the tree, or its control stays unlinked.
    hpOnAttachment = std::make_unique<ButtonAttachment>(parameters, "hp_enabled", hpOnButton);
    hpFreqAttachment = std::make_unique<SliderAttachment>(parameters, "hp_freq", hpFreqKnob);
    hpSlopeAttachment = std::make_unique<ComboBoxAttachment>(parameters, "hp_slope", hpSlopeBox);
    lpOnAttachment = std::make_unique<ButtonAttachment>(parameters, "lp_enabled", lpOnButton);
    lpFreqAttachment = std::make_unique<SliderAttachment>(parameters, "lp_freq", lpFreqKnob);
    lpSlopeAttachment = std::make_unique<ComboBoxAttachment>(parameters, "lp_slope", lpSlopeBox);
}

void HPLPPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int half = W / 2;
    // A row is 32 + 3 + c + 3 + 120 = c + 158 px wide, and d centres it in its half. At W = 600,
    // half is 300, c is 179 / 4 = 44 and d is (300 - 202) / 2 = 49. The knob takes spare width up
    // to 78 px; the switch and slope box keep fixed widths.
    const int c = juce::jlimit(36, 78, (half - 121) / 4);
    const int d = (half - c - 158) / 2;
    const int e = (H - 22) / 2;
    hpOnButton.setBounds(d, e, 32, 22);
    // The knob stops 18 px above the bottom, which leaves the strip where paint() writes the
    // captions.
    hpFreqKnob.setBounds(d + 35, 0, c, H - 18);
    hpSlopeBox.setBounds(d + c + 38, e, 120, 22);
    lpOnButton.setBounds(half + d, e, 32, 22);
    lpFreqKnob.setBounds(half + d + 35, 0, c, H - 18);
    lpSlopeBox.setBounds(half + d + c + 38, e, 120, 22);
}

void HPLPPanel::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight(), half = W / 2;
    g.fillAll(background);

    if (hpOnButton.getToggleState())
    {
        g.setColour(withAlpha(green, 0x0f));
        g.fillRect(0, 0, half, H);
    }
    if (lpOnButton.getToggleState())
    {
        g.setColour(withAlpha(accent, 0x0f));
        g.fillRect(half, 0, half, H);
    }

    g.setColour(outline);
    // The divider runs from 4 to H - 4, so it is skipped at heights of 8 or less, where its length
    // would not be positive.
    if (H - 4 > 4)
        g.fillRect(half, 4, 1, H - 8);
    if (W > 0)
        g.fillRect(0, 0, W, 1);

    g.setFont(painter.font(9.0f));
    // The uint8 casts select the 0 to 255 overload of withAlpha rather than the 0 to 1 float one:
    // 229 is about 90 % opacity for a filter that is on, 102 is 40 %.
    g.setColour(green.withAlpha(hpOnButton.getToggleState() ? juce::uint8(229) : juce::uint8(102)));
    painter.text(g, "HIGH PASS", juce::Rectangle<int>(0, 4, half, 12), juce::Justification::centred);
    g.setColour(accent.withAlpha(lpOnButton.getToggleState() ? juce::uint8(229) : juce::uint8(102)));
    painter.text(g, "LOW PASS", juce::Rectangle<int>(half, 4, half, 12), juce::Justification::centred);

    g.setFont(painter.font(9.5f));
    g.setColour(label);
    // Captions take x and width from their controls but share one y, so FREQ and SLOPE stay level
    // although the controls differ in height.
    for (auto* knob : { &hpFreqKnob, &lpFreqKnob })
        painter.text(g, "FREQ", juce::Rectangle<int>(knob->getX(), H - 14, knob->getWidth(), 12), juce::Justification::centred);
    for (auto* box : { &hpSlopeBox, &lpSlopeBox })
        painter.text(g, "SLOPE", juce::Rectangle<int>(box->getX(), H - 14, box->getWidth(), 12), juce::Justification::centred);
}
