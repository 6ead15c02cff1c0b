/*
 * Exercises the editor's controls without a window: each test builds its own control, drives it
 * with synthetic mouse events, clicks, text or parameter changes, then checks bounds, values or
 * pixels of a rendered image. Controls bound to the plug-in get a fresh processor, and the checks
 * run both ways, from parameter to control and from control to parameter. Refreshes that a timer
 * would do are called by hand through timerCallback or tick, so the result does not depend on real
 * time. Where a click or a rebind finishes asynchronously, the message loop has to run briefly
 * before the result is read.
 */
#include "GuiTestHelpers.h"
#include "ParameterAccess.h"
#include "controls/BandControlStrip.h"
#include "controls/BandListPanel.h"
#include "controls/FineSlider.h"
#include "controls/HPLPPanel.h"
#include "controls/MeterBar.h"
#include "controls/OrvaneTesselLookAndFeel.h"
#include "controls/Palette.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <gtest/gtest.h>

using namespace Palette;

TEST(LookAndFeel, RotaryKnobArcAndButtonFills)
{
    OrvaneTesselLookAndFeel lookAndFeel;
    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel(&lookAndFeel);
    knob.setRange(0.0, 1.0);
    knob.setColour(juce::Slider::thumbColourId, juce::Colour(0xFF53B2FF));
    knob.setBounds(0, 0, 100, 100);

    // Near the end of the track (just short of the end angle): track colour at 0, thumb at 1.
    const auto params = knob.getRotaryParameters();
    // Rotary angles run clockwise from twelve o'clock, hence sin for x and minus cos for y. With
    // JUCE's default end angle of 2.8 pi, the probe at radius 46 around (50, 50) lands on pixel
    // (79, 86).
    const float angle = params.endAngleRadians - 0.05f, r = 46.0f;
    const int px = int(std::round(50 + r * std::sin(angle))), py = int(std::round(50 - r * std::cos(angle)));
    knob.setValue(0.0);
    const auto empty = gui::render(knob).getPixelAt(px, py);
    knob.setValue(1.0);
    const auto full = gui::render(knob).getPixelAt(px, py);
    // The hue is compared as if opaque, because the track may be translucent. The alpha check
    // after it makes sure that something was really drawn there.
    EXPECT_TRUE(gui::near(empty.withAlpha(1.0f), track, 8)) << empty.toDisplayString(true);
    EXPECT_GT(empty.getAlpha(), 0x40);
    EXPECT_GT(full.getBlue(), 0xb0) << full.toDisplayString(true);
    EXPECT_GT(full.getBlue(), full.getRed() + 0x40) << "the value arc in the thumb colour";
    knob.setLookAndFeel(nullptr);

    juce::Component parent;
    juce::TextButton button("X");
    parent.setBounds(0, 0, 60, 30);
    parent.addAndMakeVisible(button);
    button.setLookAndFeel(&lookAndFeel);
    button.setBounds(0, 0, 60, 30);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFFF0000));
    button.setToggleState(true, juce::dontSendNotification);
    // Without a caption the centre pixel holds the fill alone, not a glyph.
    button.setButtonText({});
    // A JUCE component counts as disabled when any parent is, so the button must dim although its
    // own flag is still on. The expected alpha is 0.25 x 0.35 x 255 = 22.3.
    parent.setEnabled(false);
    // Toggled on, disabled through its parent: the on colour at 0.25 x 0.35 alpha.
    EXPECT_NEAR(gui::render(button).getPixelAt(30, 15).getAlpha(), 22, 1);

    parent.setEnabled(true);
    button.setToggleState(false, juce::dontSendNotification);
    // The top row: half covered by the panel fill (from y 0.5), the 0.5 px outline over it (from
    // y 0): the outline at half over the fill at half.
    auto over = [](juce::Colour top, float topCover, juce::Colour below, float belowCover)
    {
        // Source-over blending with unpremultiplied colours: each layer is weighted by its visible
        // cover, then divided by the total. For two halves alpha is 0.5 + 0.5 x 0.5 = 0.75, stored
        // as 191, and the colour is two thirds outline and one third panel.
        const float alpha = topCover + belowCover * (1.0f - topCover);
        auto mix = [&](float a, float b) { return juce::uint8(std::lround((a * topCover + b * belowCover * (1.0f - topCover)) / alpha)); };
        return juce::Colour(mix(top.getRed(), below.getRed()), mix(top.getGreen(), below.getGreen()),
                            mix(top.getBlue(), below.getBlue()), juce::uint8(std::lround(alpha * 255.0f)));
    };
    EXPECT_TRUE(gui::near(gui::render(button).getPixelAt(30, 0), over(outline, 0.5f, panel, 0.5f), 3))
        << gui::render(button).getPixelAt(30, 0).toDisplayString(true) << ": a thin palette outline";
    // The button is toggled off here, so red in the second row has to come from the edge this
    // property asks for and not from the on fill.
    button.getProperties().set("coloredEdge", true);
    const auto edge = gui::render(button).getPixelAt(30, 1);
    EXPECT_GT(edge.getRed(), 0x60) << "a 1.8 px edge in the on colour";
    EXPECT_LT(edge.getGreen(), 0x40);
    button.setLookAndFeel(nullptr);
}

TEST(FineSlider, ShiftDragAndWheelAreATenth)
{
    FineSlider slider;
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setRange(20.0, 20000.0);
    slider.setBounds(0, 0, 60, 60);
    slider.setValue(1000.0);

    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    // The helper takes the current position first and the press position second. The press records
    // where the drag starts, so it must come before any mouseDrag.
    slider.mouseDown(gui::mouseEvent(slider, { 30, 300 }, { 30, 300 }, shift));
    slider.mouseDrag(gui::mouseEvent(slider, { 30, 100 }, { 30, 300 }, shift)); // 200 px up
    // With shift the whole range of 19980 takes 2000 px, so 200 px up adds 19980 x 200 / 2000 =
    // 1998.
    EXPECT_NEAR(slider.getValue(), 1000.0 + 1998.0, 1e-6);
    // Unclamped this would reach 1000 + 19980 = 20980, which is past the maximum.
    slider.mouseDrag(gui::mouseEvent(slider, { 30, -1700 }, { 30, 300 }, shift)); // 2000 px: clamped
    EXPECT_EQ(slider.getValue(), 20000.0);
    slider.mouseUp(gui::mouseEvent(slider, { 30, -1700 }, { 30, 300 }, shift));

    slider.setValue(1000.0);
    slider.setEnabled(false);
    slider.mouseDown(gui::mouseEvent(slider, { 30, 300 }, { 30, 300 }, shift));
    slider.mouseDrag(gui::mouseEvent(slider, { 30, 100 }, { 30, 300 }, shift));
    EXPECT_EQ(slider.getValue(), 1000.0) << "a disabled slider does not move";
    slider.setEnabled(true);

    // The wheel: a tenth of the plain movement.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    slider.setValue(1000.0);
    slider.mouseWheelMove(gui::mouseEvent(slider, { 30, 30 }, { 30, 30 }), wheel);
    const double plain = slider.getValue() - 1000.0;
    slider.setValue(1000.0);
    slider.mouseWheelMove(gui::mouseEvent(slider, { 30, 30 }, { 30, 30 }, juce::ModifierKeys::shiftModifier), wheel);
    const double fine = slider.getValue() - 1000.0;
    // Guards the ratio check below: if the wheel did nothing at all, both movements would be 0 and
    // the comparison would pass.
    EXPECT_NE(plain, 0.0);
    EXPECT_NEAR(fine, plain / 10.0, std::abs(plain) * 0.2);
}

TEST(BandControlStrip, NotchFormOfTheQKnob)
{
    OrvaneTesselAudioProcessor processor;
    BandControlStrip strip(processor);
    strip.setBounds(0, 0, 1000, 160);
    set(processor, "band0_type", 3); // the strip rebinds for the notch once the change is done
    // Lets the pending rebind run; until then the knob may still be in its bell form.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // The notch checks fit a linear map from Q 0.1-10 to a shown width of 10-40: width = 10 + 30 x
    // (q - 0.1) / 9.9. A shown 25 is therefore stored as 0.1 + 9.9 / 2 = 5.05, and a stored 0.1
    // shows as 10.
    EXPECT_EQ(strip.qKnob.getTextFromValue(strip.qKnob.getValue()), "11.8");
    // The synchronous notification makes the knob write its parameter within this call, so the
    // next line can read it.
    strip.qKnob.setValue(25.0, juce::sendNotificationSync);
    EXPECT_NEAR(raw(processor, "band0_q"), 5.05f, 0.01f);
    strip.timerCallback();
    EXPECT_EQ(strip.gainKnob.getTooltip(), "Notch Depth (dB)");
    EXPECT_EQ(strip.qKnob.getTooltip(), "Notch Width Q 10-40");

    // The host automates Q: the knob follows within a tick.
    set(processor, "band0_q", 0.1f);
    strip.timerCallback();
    EXPECT_NEAR(strip.qKnob.getValue(), 10.0, 0.05);

    // Back to Bell: the direct Q knob, and the parameter kept its value.
    strip.typeBox.setSelectedId(1, juce::sendNotificationSync);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // The knob stood at 10 in notch form, which is also a valid direct Q. If the rebind pushed
    // that old knob value through, the parameter would read 10 here instead of 0.1.
    EXPECT_NEAR(raw(processor, "band0_q"), 0.1f, 1e-4f);
    EXPECT_NEAR(strip.qKnob.getMaximum(), 10.0, 1e-9);
    strip.timerCallback();
    EXPECT_EQ(strip.gainKnob.getTooltip(), "Gain (dB)");
}

TEST(BandControlStrip, SpectralAndDynamicModesExcludeEachOtherAndRemember)
{
    OrvaneTesselAudioProcessor processor;
    BandControlStrip strip(processor);
    strip.setBandIndex(2);
    set(processor, "band2_thresh", -20);

    strip.spectralButton.triggerClick();
    // triggerClick only posts the click, so the loop must run before the parameters show its
    // effect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_GT(raw(processor, "band2_spectral"), 0.5f);
    EXPECT_FLOAT_EQ(raw(processor, "band2_dynrange"), -3.0f) << "a first-time spectral range";
    // Only the range gets a first-time value; a threshold set beforehand is kept.
    EXPECT_FLOAT_EQ(raw(processor, "band2_thresh"), -20.0f);

    strip.spectralButton.triggerClick(); // off: remembers -20
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    set(processor, "band2_thresh", -45);
    // The threshold was moved to -45 while SPECTRAL was off, so getting -20 back proves that the
    // value comes from the remembered settings and not from the parameter's current state.
    strip.spectralButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FLOAT_EQ(raw(processor, "band2_thresh"), -20.0f) << "the spectral settings came back";

    strip.dynButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_LT(raw(processor, "band2_spectral"), 0.5f) << "DYN switched SPEC off";
    EXPECT_GT(raw(processor, "band2_dynon"), 0.5f);
    // Both modes share the range parameter but remember it separately: the -3 left by SPECTRAL
    // gives way to the starting value of DYN.
    EXPECT_FLOAT_EQ(raw(processor, "band2_dynrange"), -18.0f) << "a first-time dynamic range";

    // The knobs' enabled state is refreshed on the tick, so it is read only after one.
    strip.timerCallback();
    EXPECT_TRUE(strip.lookaheadKnob.isEnabled());
    EXPECT_FALSE(strip.densityKnob.isEnabled());
    EXPECT_TRUE(strip.threshKnob.isEnabled());
}

TEST(BandControlStrip, SelectingTheSameBandDoesNotRebind)
{
    OrvaneTesselAudioProcessor processor;
    set(processor, "band5_freq", 1234);
    BandControlStrip strip(processor);
    // Counted after construction, so that only rebuilds caused by setBandIndex matter. A new strip
    // already shows band 0, which makes selecting 0 a no-op.
    const int before = strip.rebuildCount;
    strip.setBandIndex(0);
    EXPECT_EQ(strip.rebuildCount, before);
    strip.setBandIndex(5);
    EXPECT_EQ(strip.rebuildCount, before + 1);
    EXPECT_NEAR(strip.freqKnob.getValue(), 1234.0, 0.1);
    // With neither SPECTRAL nor DYN on for this band, all three knobs that serve those modes are
    // disabled.
    strip.timerCallback();
    EXPECT_FALSE(strip.densityKnob.isEnabled());
    EXPECT_FALSE(strip.threshKnob.isEnabled());
    EXPECT_FALSE(strip.lookaheadKnob.isEnabled());
}

TEST(BandControlStrip, LayoutAndPaint)
{
    OrvaneTesselAudioProcessor processor;
    BandControlStrip strip(processor);
    OrvaneTesselLookAndFeel lookAndFeel;
    strip.setLookAndFeel(&lookAndFeel);
    strip.setBounds(0, 0, 1000, 160);
    EXPECT_EQ(strip.freqKnob.getX(), 121);
    EXPECT_EQ(strip.spectralButton.getX(), 364);
    EXPECT_EQ(strip.densityKnob.getX(), 399);
    EXPECT_EQ(strip.dynButton.getX(), 482);
    EXPECT_EQ(strip.threshKnob.getX(), 517);
    EXPECT_EQ(strip.lookaheadKnob.getX(), 917);
    // A band's type goes by the name hosts show for it, here as in the band list and the tabs.
    const auto* type = dynamic_cast<juce::AudioParameterChoice*>(processor.apvts.getParameter("band0_type"));
    // Stops the test before the pointer is used if the ID is unknown or the parameter is not a
    // choice.
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(strip.typeBox.getNumItems(), type->choices.size());
    for (int i = 0; i < type->choices.size(); ++i)
        EXPECT_EQ(strip.typeBox.getItemText(i), type->choices[i]);

    const auto image = gui::render(strip);
    EXPECT_TRUE(gui::near(image.getPixelAt(700, 2), background.overlaidWith(withAlpha(bandColour(0), 0xd9)), 8))
        << "the band-coloured top edge";
    EXPECT_TRUE(gui::near(image.getPixelAt(364, 100), background.overlaidWith(withAlpha(bandColour(0), 0x66)), 8))
        << "the divider before SPECTRAL";
    EXPECT_TRUE(gui::near(image.getPixelAt(200, 100), background.overlaidWith(withAlpha(bandColour(0), 0x0f)), 4)
                || image.getPixelAt(200, 100) != background)
        << "the EQ section's tint";
    // The look and feel was declared after the strip and so is destroyed first; the strip has to
    // let go of it before that.
    strip.setLookAndFeel(nullptr);
}

TEST(BandListPanel, RowsCaptionsAndEntries)
{
    OrvaneTesselAudioProcessor processor;
    BandListPanel list(processor);
    list.setBounds(0, 82, 160, 638);
    // Set directly on the panel; the tick that follows builds the row order for these three bands.
    list.numBands = 3;
    list.timerCallback();
    EXPECT_EQ(list.rowOrder, (std::vector<int> { 0, 1, 2 })); // 80, 400, 1000 Hz, as the tabs run
    set(processor, "band2_freq", 5000);
    set(processor, "band1_freq", 80);
    set(processor, "band0_freq", 1000);
    list.timerCallback();
    // The labels are indexed by band and not by row. After the sort the rows hold bands 1, 0, 2,
    // so label 1 sits on top and label 2 two rows of 72 px lower, at y 167.
    EXPECT_EQ(list.freqLabels[2].getText(), "5.0k");
    EXPECT_EQ(list.freqLabels[0].getText(), "1.0k");
    EXPECT_EQ(list.freqLabels[1].getText(), "80");
    EXPECT_EQ(list.freqLabels[1].getY(), 23) << "lowest on top";
    EXPECT_EQ(list.freqLabels[2].getY(), 23 + 2 * 72) << "highest at the bottom";

    // Stands in for typing and committing: the synchronous notification runs the label's change
    // handler before the next check.
    auto enter = [](juce::Label& label, const juce::String& text) { label.setText(text, juce::sendNotificationSync); };
    enter(list.freqLabels[0], "2.5k");
    EXPECT_NEAR(raw(processor, "band0_freq"), 2500.0f, 0.1f);
    // Out-of-range entries are clamped, not rejected: 50000 becomes 20000, 5 becomes 20, and a
    // gain of 24 becomes 18.
    enter(list.freqLabels[0], "50000");
    EXPECT_NEAR(raw(processor, "band0_freq"), 20000.0f, 0.1f);
    enter(list.freqLabels[0], "5");
    EXPECT_NEAR(raw(processor, "band0_freq"), 20.0f, 0.1f);
    enter(list.gainLabels[1], "24");
    EXPECT_NEAR(raw(processor, "band1_gain"), 18.0f, 1e-4f);
    enter(list.gainLabels[1], "-4.5");
    list.timerCallback();
    EXPECT_EQ(list.gainLabels[1].getText(), "-4.5dB");
    EXPECT_EQ(list.gainLabels[1].findColour(juce::Label::textColourId), red.withAlpha(juce::uint8(0xe6)));
    EXPECT_EQ(list.gainLabels[2].getText(), "+0.0dB");

    // While a field is edited nothing is re-sorted or rewritten.
    list.editingLabel = true;
    // The order is 0, 1, 2 here, from 20, 80 and 5000 Hz. Band 1 at 19000 Hz would move to the
    // bottom if the tick sorted while editing.
    const auto order = list.rowOrder;
    set(processor, "band1_freq", 19000);
    list.timerCallback();
    EXPECT_EQ(list.rowOrder, order);
    list.editingLabel = false;

    int selected = -1;
    list.onBandSelected = [&selected](int band) { selected = band; };
    list.mouseDown(gui::mouseEvent(list, { 80, 10 }, { 80, 10 }));
    EXPECT_EQ(selected, -1) << "the header selects nothing";
    // The header takes 24 px and each row 72, so three rows end at y 240 and this click at 245
    // falls below them. The click at 101 is in the second row, which spans 96 to 168.
    list.mouseDown(gui::mouseEvent(list, { 80, 24 + 72 * 3 + 5 }, { 80, 24 + 72 * 3 + 5 }));
    EXPECT_EQ(selected, -1) << "empty space selects nothing";
    list.mouseDown(gui::mouseEvent(list, { 80, 24 + 72 + 5 }, { 80, 24 + 72 + 5 }));
    // The callback reports the band shown in the row, not the row's number.
    EXPECT_EQ(selected, list.rowOrder[1]);
}

TEST(HPLPPanel, LayoutAndTint)
{
    OrvaneTesselAudioProcessor processor;
    HPLPPanel panel(processor.apvts);
    panel.setBounds(0, 0, 1000, 160);
    // Each filter is centred in its half of the panel: (500 - 78 - 158) / 2 = 132, and the
    // low-pass side repeats it 500 px further right. At width 1600 the same sum gives 282.
    EXPECT_EQ(panel.hpOnButton.getBounds(), juce::Rectangle<int>(132, 69, 32, 22));
    EXPECT_EQ(panel.hpFreqKnob.getBounds(), juce::Rectangle<int>(167, 0, 78, 142));
    EXPECT_EQ(panel.hpSlopeBox.getX(), 248);
    EXPECT_EQ(panel.lpOnButton.getX(), 632);
    EXPECT_EQ(panel.lpFreqKnob.getX(), 667);
    EXPECT_EQ(panel.lpSlopeBox.getX(), 748);
    panel.setBounds(0, 0, 1600, 160); // wide: knobs stay 78, the margin grows
    EXPECT_EQ(panel.hpFreqKnob.getWidth(), 78);
    EXPECT_EQ(panel.hpOnButton.getX(), (800 - 78 - 158) / 2);

    panel.setBounds(0, 0, 1000, 160);
    set(processor, "hp_enabled", 1);
    const auto tinted = gui::render(panel).getPixelAt(20, 120);
    set(processor, "hp_enabled", 0);
    const auto plain = gui::render(panel).getPixelAt(20, 120);
    EXPECT_EQ(plain, background);
    EXPECT_GT(tinted.getGreen(), plain.getGreen()) << "green tint while the high-pass is on";

    set(processor, "hp_slope", 0);
    EXPECT_EQ(panel.hpSlopeBox.getText(), "6 dB/oct");
}

TEST(MeterBar, ZonesHoldAndCorrelation)
{
    MeterBar meter;
    meter.setBounds(0, 0, 27, 476);
    // Height of the level bar, which spans -60 to +6 dB: y = (1 - (dB + 60) / 66) x 371. That puts
    // 0 dB near y 34 and -6 dB near 67, so the probes at 300, 50 and 20 fall in the green, amber
    // and red zones.
    const int h = 371;
    // Renders anew on each call, so it sees the readings just assigned.
    auto at = [&](int x, int y) { return gui::render(meter).getPixelAt(x, y); };

    EXPECT_EQ(at(5, 200), backgroundDeep) << "silence: an empty bar";
    meter.rmsLeft = 1.0f; // 0 dB: green and amber, no red
    const auto image = gui::render(meter);
    EXPECT_TRUE(gui::near(image.getPixelAt(5, 300), backgroundDeep.overlaidWith(green.withAlpha(juce::uint8(0xbf))), 3))
        << "green over the bar's dark ground";
    EXPECT_GT(image.getPixelAt(5, 50).getRed(), 0xa0) << "amber between -6 and 0 dB";
    EXPECT_LT(image.getPixelAt(5, 20).getRed(), 0x30) << "no red at full scale";

    meter.rmsLeft = 1.5f; // +3.5 dB
    // 20 x log10(1.5) is 3.52 dB, which gives y 13. The probe 3 px lower is at about 3.2 dB, still
    // inside the red zone. The local red below hides the palette colour of that name.
    const int yL = int((1.0f - (3.52f + 60.0f) / 66.0f) * h);
    const auto red = gui::render(meter).getPixelAt(5, yL + 3);
    EXPECT_GT(red.getRed(), 0xa0);
    EXPECT_LT(red.getGreen(), 0x80) << "a red zone above 0 dB";

    // A single peak of 0.5 holds in green for 60 ticks, then falls 0.5 dB per tick, whatever the
    // number of paints; a meter whose readings stand still asks for no paint.
    MeterBar hold;
    hold.setBounds(0, 0, 27, 476);
    hold.peakLeft = 0.5f;
    EXPECT_TRUE(hold.tick());
    hold.peakLeft = 0.0f;
    // 0.5 is -6.02 dB, just under the amber limit of -6, so the hold line is green.
    EXPECT_NEAR(hold.holdDbLeft, -6.02f, 0.01f);
    const int holdY = int((1.0f - (-6.02f + 60.0f) / 66.0f) * h);
    // Painting repeatedly must not use up the hold time; only tick advances it.
    for (int paint = 0; paint < 5; ++paint)
        EXPECT_EQ(gui::render(hold).getPixelAt(5, holdY + 1), green);
    for (int tick = 0; tick < 60; ++tick)
        EXPECT_FALSE(hold.tick()) << "holding: nothing moves";
    EXPECT_NEAR(hold.holdDbLeft, -6.02f, 0.01f);
    EXPECT_TRUE(hold.tick());
    EXPECT_NEAR(hold.holdDbLeft, -6.52f, 0.01f);
    // At 0.5 dB per tick the hold passes -60 dB after 107 of these 200 ticks, so the meter must
    // have come to rest by the end.
    for (int tick = 0; tick < 200; ++tick)
        hold.tick();
    EXPECT_FALSE(hold.tick()) << "fallen out of sight, it stays still";
    EXPECT_EQ(gui::render(hold).getPixelAt(0, 0), background) << "the corners are painted";

    // Correlation: -1 red left half, +1 green right half, 0.2 a short amber block right of centre.
    const int track = h + 15 + 4;
    // From here track is a row inside the correlation bar and hides the palette colour used in the
    // first test.
    meter.correlation = -1.0f;
    EXPECT_GT(at(5, track).getRed(), 0xa0);
    EXPECT_LT(at(5, track).getGreen(), 0x80);
    meter.correlation = 1.0f;
    EXPECT_GT(at(21, track).getGreen(), 0xa0);
    meter.correlation = 0.2f;
    // The centre is at x 13.5, so 0.2 of the half width reaches to about x 16: 15 is lit and 22 is
    // not.
    EXPECT_GT(at(15, track).getRed(), 0xa0) << "amber just right of centre";
    EXPECT_LT(at(22, track).getRed(), 0x60) << "but not to the edge";
    // The fixed parts add up to 371 + 15 + 1 + 11 = 398, which leaves at most 78 px for the
    // correlation track.
    EXPECT_LE(h + 15 + MeterBar::correlationTrackHeight(476, h) + 1 + 11, 476) << "track and caption inside";
}
