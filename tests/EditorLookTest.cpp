// The window as a user sees it: every value shown whole, small text readable, nothing half hidden,
// controls that do nothing looking it, a title for every control that a screen reader can say,
// the keyboard reaching the bands, and a window that paints nothing while nothing changes.

#include "AllocationCounter.h"
#include "EditorRig.h"
#include "GuiTestHelpers.h"
#include "ParameterAccess.h"
#include "RecordingContext.h"
#include "controls/Palette.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
void pump(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A rig with its editor open from the start.
struct OpenEditor : EditorRig
{
    explicit OpenEditor(juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
        : EditorRig(wrapper)
    {
        open();
    }
};

template <typename Visit>
void forEachChild(juce::Component& parent, Visit&& visit)
{
    for (auto* child : parent.getChildren())
    {
        visit(*child);
        forEachChild(*child, visit);
    }
}

// WCAG 2 contrast ratio between two colours.
double contrast(juce::Colour a, juce::Colour b)
{
    auto luminance = [](juce::Colour c)
    {
        auto channel = [](float v) { return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.getFloatRed()) + 0.7152 * channel(c.getFloatGreen()) + 0.0722 * channel(c.getFloatBlue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The best contrast any pixel in an area has against a background: the text's own colour, where
// a stroke covers a whole pixel.
double textContrast(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    double best = 1.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max(best, contrast(image.getPixelAt(x, y), background));
    return best;
}

// The box around the pixels in an area that differ from a background.
juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Rectangle<int> ink;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (contrast(image.getPixelAt(x, y), background) > 1.6)
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
    return ink;
}
} // namespace

// Every item of every list box in the window fits its box: "±18 dB", "Maximum", "Linear Phase".
TEST(EditorLook, EveryChoiceShowsWhole)
{
    OpenEditor open;
    int boxes = 0;
    forEachChild(*open.editor, [&](juce::Component& child)
                 {
                     auto* box = dynamic_cast<juce::ComboBox*>(&child);
                     if (box == nullptr)
                         return;
                     ++boxes;
                     const int selected = box->getSelectedId();
                     auto* text = dynamic_cast<juce::Label*>(box->getChildComponent(0));
                     ASSERT_NE(text, nullptr);
                     for (int i = 0; i < box->getNumItems(); ++i)
                     {
                         box->setSelectedId(box->getItemId(i), juce::dontSendNotification);
                         const auto room = text->getBorderSize().subtractedFrom(text->getLocalBounds());
                         EXPECT_LE(text->getFont().getStringWidthFloat(text->getText()), float(room.getWidth()))
                             << box->getTitle() << ": " << text->getText();
                     }
                     box->setSelectedId(selected, juce::dontSendNotification);
                 });
    EXPECT_GE(boxes, 11);
}

// Small text against its background: 4.5:1 at least (grid labels, L/R and CORR, "+ add band"),
// and the labels at the plot's edges whole rather than cut by them.
TEST(EditorLook, SmallTextIsReadableAndWhole)
{
    OpenEditor open;
    auto& e = *open.editor;
    const auto display = gui::render(e.display);
    const int w = display.getWidth(), h = display.getHeight();
    const int plotBottom = h - 14;
    const auto plotBackground = display.getPixelAt(w - 40, plotBottom / 2 + 30);

    const auto top = inkBounds(display, { w - 30, 1, 30, 20 }, display.getPixelAt(w - 40, 3)); // under the +18 line
    EXPECT_GE(top.getY(), 2) << "the +18 label inside the plot";
    EXPECT_GE(top.getHeight(), 6);
    EXPECT_FALSE(e.messageBanner.getBounds().intersects(top + e.display.getPosition()))
        << "a notice over the display leaves the +18 label in sight";
    const auto bottomBackground = display.getPixelAt(w / 2 + 7, h - 2);
    const auto right = inkBounds(display, { w - 40, plotBottom + 1, 40, 13 }, bottomBackground);
    EXPECT_LT(right.getRight(), w - 1) << "the 20k label inside the display";
    EXPECT_GE(right.getWidth(), 12) << "all of \"20k\"";

    // The meter's captions under its bars: the channels' letters, then the correlation track's.
    const int meterHeight = e.inputMeter.getHeight(), bars = int(float(meterHeight) * 0.78f);
    const juce::Rectangle<int> letterL { 2, bars + 1, 10, 12 },
        corr { 2, bars + 15 + MeterBar::correlationTrackHeight(meterHeight, bars) + 1, 23, 11 };
    const struct
    {
        const char* what;
        juce::Image image;
        juce::Rectangle<int> area;
        juce::Colour background;
    } texts[] = {
        { "dB label", display, { w - 30, int(e.display.gainToY(12)) - 7, 28, 14 }, plotBackground },
        { "frequency label", display, { int(e.display.frequencyToX(200)) - 14, plotBottom + 1, 28, 12 }, bottomBackground },
        { "L under the meter", gui::render(e.inputMeter), letterL, Palette::backgroundDeep },
        { "CORR", gui::render(e.inputMeter), corr, Palette::backgroundDeep },
        { "+ add band", gui::render(e.bandList), { 30, 24 + 72 * 4 + 28, 100, 16 }, Palette::background },
    };
    for (const auto& t : texts)
        EXPECT_GE(textContrast(t.image, t.area, t.background), 4.5) << t.what;

    // Large enough to read at 75 %, the scale a laptop's screen opens at: capitals at least 7 px
    // tall at 100 %, so over 5 on the screen.
    const auto meter = gui::render(e.inputMeter);
    EXPECT_GE(inkBounds(meter, letterL, Palette::backgroundDeep).getHeight(), 7) << "L under the meter";
    EXPECT_GE(inkBounds(meter, corr, Palette::backgroundDeep).getHeight(), 6) << "CORR";
}

// Switched on at their default corners, the HP at 20 Hz and the LP at 20 kHz sit on the plot's
// edges: they are drawn whole and grabbed where they are drawn, and a drag from there does not jump.
TEST(EditorLook, EdgeHandlesAreWholeAndGrabbable)
{
    OpenEditor open;
    set(open.processor, "hp_enabled", 1);
    set(open.processor, "lp_enabled", 1);
    auto& d = open.editor->display;
    const float y0 = d.gainToY(0);
    const auto image = gui::render(d);
    EXPECT_GT(contrast(image.getPixelAt(14 + 8, int(y0)), image.getPixelAt(40, int(y0) - 30)), 2.0)
        << "the HP ring's right side is drawn";
    d.mouseDown(gui::mouseEvent(d, { 20, y0 }, { 20, y0 }));
    EXPECT_TRUE(d.hpActive);
    d.mouseDrag(gui::mouseEvent(d, { 21, y0 }, { 20, y0 }));
    EXPECT_LT(raw(open.processor, "hp_freq"), 21.0f) << "a pixel's drag moves it a pixel's worth";
    d.mouseUp(gui::mouseEvent(d, { 21, y0 }, { 20, y0 }));
    const float right = float(d.getWidth()) - 20;
    d.mouseDown(gui::mouseEvent(d, { right, y0 }, { right, y0 }));
    EXPECT_TRUE(d.lpActive);
    d.mouseUp(gui::mouseEvent(d, { right, y0 }, { right, y0 }));
}

// A knob that does nothing in the present state looks it: its arc fades, not only its number.
TEST(EditorLook, InactiveKnobsLookInactive)
{
    OpenEditor open;
    auto& strip = open.editor->strip;
    auto arcBrightness = [&]
    {
        strip.timerCallback();
        auto& knob = strip.threshKnob;
        const auto image = gui::render(knob);
        float best = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getSaturation() > 0.3f)
                    best = std::max(best, image.getPixelAt(x, y).getBrightness() * image.getPixelAt(x, y).getFloatAlpha());
        return best;
    };
    set(open.processor, "band0_thresh", -30);
    const float inactive = arcBrightness();
    set(open.processor, "band0_dynon", 1);
    const float active = arcBrightness();
    EXPECT_FALSE(strip.threshKnob.isEnabled() && inactive == active);
    EXPECT_LT(inactive, active * 0.5f) << "the coloured arc fades";
}

// "+ add band" adds a band, as its look promises.
TEST(EditorLook, TheAddBandHintAddsABand)
{
    OpenEditor open;
    auto& list = open.editor->bandList;
    list.mouseDown(gui::mouseEvent(list, { 80, 24 + 72 * 4 + 30 }, { 80, 24 + 72 * 4 + 30 }));
    EXPECT_EQ(raw(open.processor, "active_bands"), 5.0f);
    EXPECT_EQ(open.editor->bandTabs.size(), 5);
}

// Every control has a title a screen reader can say; a band's tab says its number, type and
// frequency.
TEST(EditorLook, EveryControlHasATitle)
{
    OpenEditor open;
    set(open.processor, "band1_type", 3);
    open.editor->refreshHeader();
    int controls = 0;
    forEachChild(*open.editor, [&](juce::Component& child)
                 {
                     const bool control = dynamic_cast<juce::Button*>(&child) != nullptr
                                          || dynamic_cast<juce::Slider*>(&child) != nullptr
                                          || dynamic_cast<juce::ComboBox*>(&child) != nullptr
                                          || (dynamic_cast<juce::Label*>(&child) != nullptr
                                              && static_cast<juce::Label&>(child).isEditable());
                     if (!control || child.getParentComponent() == nullptr
                         || dynamic_cast<juce::ComboBox*>(child.getParentComponent()) != nullptr
                         || dynamic_cast<juce::Slider*>(child.getParentComponent()) != nullptr)
                         return;
                     ++controls;
                     EXPECT_TRUE(child.getTitle().isNotEmpty()) << typeid(child).name() << " at "
                                                                << child.getBounds().toString();
                 });
    EXPECT_GT(controls, 50);
    EXPECT_EQ(open.editor->bandTabs[1]->getTitle(), "Band 2: Notch, 400 Hz");
    EXPECT_EQ(open.editor->strip.releaseKnob.getTitle(), "Band 1 release");
    set(open.processor, "processing_mode", 2);
    open.editor->refreshHeader();
    EXPECT_TRUE(open.editor->strip.dynButton.getDescription().contains("acts in Zero Latency mode only"))
        << "a description a screen reader reads, as the mode has it";
}

// With the display focused, the keys reach the bands: 1..8 select, the arrows move frequency and
// gain (Shift: finer), each press one gesture the undo history joins while they follow quickly.
TEST(EditorLook, TheKeyboardMovesTheSelectedBand)
{
    OpenEditor open;
    auto& d = open.editor->display;
    auto& p = open.processor;
    EXPECT_TRUE(d.keyPressed(juce::KeyPress('2', {}, '2')));
    EXPECT_EQ(open.editor->selectedBand, 1);
    d.keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
    EXPECT_NEAR(raw(p, "band1_freq"), 400.0 * std::pow(2.0, 1.0 / 12.0), 0.1);
    d.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    d.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_NEAR(raw(p, "band1_gain"), 0.6f, 1e-4f);
    EXPECT_TRUE(d.keyPressed(juce::KeyPress('8', {}, '8'))) << "no band 8 in use: taken, nothing done";
    EXPECT_EQ(open.editor->selectedBand, 1);
    p.undoHistory().undo();
    EXPECT_EQ(raw(p, "band1_gain"), 0.0f);
}

// The Standalone window says plainly when no audio runs, and how to choose a device.
TEST(EditorLook, TheStandaloneSaysWhenNoAudioRuns)
{
    OpenEditor open(juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *open.editor;
    for (int tick = 0; tick < 12; ++tick)
        e.refreshHeader();
    EXPECT_TRUE(e.messageBanner.isVisible());
    EXPECT_TRUE(e.messageBanner.getText().contains("Options > Audio/MIDI Settings"));
    open.playNoise(1);
    e.refreshHeader();
    EXPECT_FALSE(e.messageBanner.isVisible()) << "gone once audio runs";

    OpenEditor plugin; // in a host, the host owns the audio devices
    for (int tick = 0; tick < 12; ++tick)
        plugin.editor->refreshHeader();
    EXPECT_FALSE(plugin.editor->messageBanner.isVisible());
}

// A window left open with nothing playing and nothing touched asks for no paint: the display,
// the meters and the list stay still; audio and edits wake them.
TEST(EditorLook, AnIdleWindowStaysStill)
{
    OpenEditor open;
    auto& e = *open.editor;
    open.playNoise(50);
    e.refreshHeader();
    e.display.refresh();
    e.inputMeter.tick();
    EXPECT_TRUE(open.processor.telemetry().watched());

    // Silence: the spectrum settles, then nothing moves.
    for (int i = 0; i < 400 && e.display.refresh(); ++i)
    {
        juce::AudioBuffer<float> silence(2, 256);
        silence.clear();
        juce::MidiBuffer midi;
        open.processor.processBlock(silence, midi);
    }
    for (int i = 0; i < 300; ++i)
        e.inputMeter.tick();
    EXPECT_FALSE(e.display.refresh());
    EXPECT_FALSE(e.inputMeter.tick());
    for (int frame = 0; frame < 6; ++frame) // every kind of frame: display, list and strip, header
        EXPECT_EQ(AllocationCounter::count([&] { e.timerCallback(); }), 0) << "an idle frame allocates nothing";

    // The window's clock slows after a second of stillness, and the first change speeds it up.
    for (int frame = 0; frame < 40; ++frame)
        e.timerCallback();
    EXPECT_EQ(e.getTimerInterval(), 100);
    set(open.processor, "band2_gain", 3);
    e.timerCallback();
    EXPECT_EQ(e.getTimerInterval(), 33) << "an edit";
    EXPECT_FALSE(e.display.refresh());
    open.playNoise(40);
    EXPECT_TRUE(e.display.refresh()) << "audio";
}

// Painting builds nothing once a picture has been painted: the display with its analyzer, dynamic
// and spectral overlays, handles and readout, the meters, the strip with its knobs, the list and
// the whole window, at 100 % and 150 %, while the audio moves what they show. (The context draws
// nothing, so what is counted is the paint's own making, not a renderer's.)
TEST(EditorLook, PaintingBuildsNothing)
{
    OpenEditor open;
    auto& e = *open.editor;
    auto& p = open.processor;
    set(p, "band0_freq", 3000);
    set(p, "band0_dynon", 1);
    set(p, "band0_thresh", -50);
    set(p, "band1_spectral", 1);
    set(p, "band2_type", 3);
    set(p, "band0_solo", 1);
    set(p, "hp_enabled", 1);
    set(p, "lp_enabled", 1);
    e.display.dragBand = 0; // the readout shows
    open.playNoise(60);
    e.timerCallback();
    ASSERT_LT(p.telemetry().gainChangeDb(0), -0.5f) << "the dynamic band is working";

    const std::pair<const char*, juce::Component*> parts[] = {
        { "display", &e.display },  { "meter", &e.inputMeter },          { "strip", &e.strip },
        { "band list", &e.bandList }, { "filter panel", &e.filterPanel }, { "window", &e },
    };
    for (const float scale : { 1.0f, 1.5f })
        for (const auto& [name, part] : parts)
        {
            auto paint = [&, part = part](RecordingContext& context)
            {
                juce::Graphics g(context);
                return AllocationCounter::count([&] { part->paintEntireComponent(g, true); });
            };
            RecordingContext first(part->getLocalBounds(), scale);
            paint(first);
            open.playNoise(8); // the analyzer, the meters and the overlays move on
            e.timerCallback();
            RecordingContext next(part->getLocalBounds(), scale);
            EXPECT_EQ(paint(next), 0) << name << " at " << scale;
            EXPECT_GE(next.drawn(), first.drawn() * 3 / 4) << name << ": the second picture is drawn as fully";
        }
}

// The preset's name is read whole in the header: every factory preset's, with the marker of a
// change, fits its button at the button's font, squeezed by no more than a tenth; the name field
// that opens over it for Save As shows as much.
TEST(EditorLook, PresetNamesFitTheHeader)
{
    OpenEditor open;
    auto& bar = open.editor->presetBar;
    const auto font = Palette::font(PresetBar::nameFontHeight);
    EXPECT_EQ(float(bar.nameButton.getProperties()[OrvaneTesselLookAndFeel::fontHeightProperty]), PresetBar::nameFontHeight);
    for (const auto& preset : FactoryPresets::all())
    {
        const auto caption = juce::String(preset.name) + " *";
        EXPECT_LE(font.getStringWidthFloat(caption) * 0.9f, float(bar.nameButton.getWidth() - 6)) << caption;
    }
    EXPECT_EQ(bar.nameEditor.getBounds(), bar.nameButton.getBounds());
}
