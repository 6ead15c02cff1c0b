// Editing as users edit: only their own actions change settings, every change reaches the host as
// a gesture and the undo history as one step, typed values read as typed, and each control drives
// its own parameter of its own band.

#include "EditorRig.h"
#include "GuiTestHelpers.h"
#include "ParameterAccess.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
void pump(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Every band parameter of a band, to show that something left them alone.
std::vector<float> bandValues(OrvaneTesselAudioProcessor& processor, int band)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        if (static_cast<juce::RangedAudioParameter*>(parameter)->getParameterID().startsWith("band" + juce::String(band) + "_"))
            values.push_back(parameter->getValue());
    return values;
}

// What the host hears from the plug-in: gestures and values, in order.
struct HostLog : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b'egin, 'c'hange, 'e'nd
        int index;
    };
    std::vector<Event> events;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { events.push_back({ 'c', index }); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { events.push_back({ 'b', index }); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { events.push_back({ 'e', index }); }

    // The changes made outside a gesture of their parameter (none is right), or -1 for no change.
    int changesOutsideGestures() const
    {
        int outside = 0, changes = 0;
        std::map<int, int> open;
        for (const auto& e : events)
        {
            if (e.kind == 'b')
                ++open[e.index];
            else if (e.kind == 'e')
                --open[e.index];
            else if (++changes > 0 && open[e.index] <= 0)
                ++outside;
        }
        for (const auto& [index, count] : open)
            if (count != 0)
                ++outside; // a gesture left open, or ended twice
        return changes == 0 ? -1 : outside;
    }
};

const juce::ModifierKeys rightButton(juce::ModifierKeys::rightButtonModifier);
} // namespace

// SPEC and DYN recall their mode's dynamics settings on a user's click only. Everything else that
// sets those switches (the strip binding to the band when the window opens or the band is
// selected again, an A/B recall, the host's automation, a restored session) leaves every band
// setting as it finds it.
TEST(EditorEditing, SpectralAndDynamicSwitchesActOnlyOnTheUsersClick)
{
    enum Scenario { editorOpens, bandReselected, slotRecall, hostWritesSwitch, stateRestore };
    for (const char* switchId : { "band0_spectral", "band0_dynon" })
        for (auto scenario : { editorOpens, bandReselected, slotRecall, hostWritesSwitch, stateRestore })
        {
            SCOPED_TRACE(testing::Message() << switchId << ", scenario " << int(scenario));
            EditorRig rig;
            auto& p = rig.processor;
            // The user's own settings, with the switch on: what every scenario must end with.
            const std::pair<const char*, float> own[] = { { "band0_thresh", -33 }, { "band0_ratio", 3.3f },
                                                          { "band0_attack", 7.7f }, { "band0_release", 222 },
                                                          { "band0_dynrange", 4.4f } };
            for (const auto& [id, value] : own)
                set(p, id, value);
            set(p, switchId, 1);
            const auto expected = bandValues(p, 0);
            const auto settings = rig.state();
            if (scenario != editorOpens)
            {
                set(p, switchId, 0); // the switch starts off, the rest as the user left it
                for (const auto& [id, value] : own)
                    set(p, id, value);
            }
            if (scenario == slotRecall)
            {
                rig.processor.setStateInformation(settings.getData(), int(settings.getSize()));
                p.storeABSlot(1);
                set(p, switchId, 0);
                p.storeABSlot(0);
                p.loadABSlot(0);
            }

            auto& editor = rig.open();
            switch (scenario)
            {
                case editorOpens: break;
                case bandReselected:
                    set(p, switchId, 1);
                    editor.selectBand(1);
                    editor.selectBand(0);
                    break;
                case slotRecall: editor.switchToSlot(1); break;
                case hostWritesSwitch: set(p, switchId, 1); break;
                case stateRestore: p.setStateInformation(settings.getData(), int(settings.getSize())); break;
            }
            pump();
            editor.strip.timerCallback();
            EXPECT_EQ(bandValues(p, 0), expected);
            EXPECT_TRUE((juce::String(switchId).endsWith("_spectral") ? editor.strip.spectralButton : editor.strip.dynButton)
                            .getToggleState())
                << "the switch shows its parameter";
        }
}

// A right click on A or B opens the copy menu and does nothing else, through the real mouse path.
TEST(EditorEditing, RightClickOnASlotOnlyOpensItsMenu)
{
    EditorRig rig;
    auto& editor = rig.open();
    set(rig.processor, "band0_gain", 5);
    const auto slotA = rig.processor.copyOfABSlot(0).toXmlString();
    auto& b = editor.abButtons[1];
    b.setBounds(0, 0, 26, 22);
    int menus = 0; // the menu itself needs a screen to open on
    b.onMenuRequested = [&menus] { ++menus; };
    b.mouseDown(gui::mouseEvent(b, { 10, 10 }, { 10, 10 }, rightButton));
    b.mouseUp(gui::mouseEvent(b, { 10, 10 }, { 10, 10 }, rightButton));
    pump();
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(rig.processor.currentABSlot.load(), 0);
    EXPECT_EQ(raw(rig.processor, "band0_gain"), 5.0f);
    EXPECT_EQ(rig.processor.copyOfABSlot(0).toXmlString(), slotA) << "the live settings were not stored";

    // A left click still switches.
    b.mouseDown(gui::mouseEvent(b, { 10, 10 }, { 10, 10 }, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    b.mouseUp(gui::mouseEvent(b, { 10, 10 }, { 10, 10 }, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    pump();
    EXPECT_EQ(rig.processor.currentABSlot.load(), 1);
}

// A notch's handle sits on the 0 dB line: dragging it moves its frequency only, and no grab makes
// the handle jump to the pointer, including the second press of a double-click.
TEST(EditorEditing, DraggingANotchMovesItsFrequencyAndNothingJumps)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto& d = editor.display;
    set(rig.processor, "band1_type", 3);
    set(rig.processor, "band1_gain", -12);
    const float startFrequency = raw(rig.processor, "band1_freq");
    const juce::Point<float> handle { d.frequencyToX(startFrequency), d.gainToY(0) };
    const auto grab = handle + juce::Point<float>(6, -5); // off the handle's centre, within reach

    for (int clicks : { 1, 2 })
    {
        d.mouseDown(gui::mouseEvent(d, grab, grab, {}, clicks));
        d.mouseDrag(gui::mouseEvent(d, grab + juce::Point<float>(0.0f, 0.5f), grab));
        EXPECT_NEAR(raw(rig.processor, "band1_freq"), startFrequency, startFrequency * 0.01f) << "no jump, clicks " << clicks;
        d.mouseUp(gui::mouseEvent(d, grab, grab));
    }
    d.mouseDown(gui::mouseEvent(d, grab, grab));
    d.mouseDrag(gui::mouseEvent(d, grab + juce::Point<float>(80, 150), grab));
    d.mouseUp(gui::mouseEvent(d, grab, grab));
    EXPECT_NEAR(raw(rig.processor, "band1_freq"), d.xToFrequency(handle.x + 80), 1.0f);
    EXPECT_EQ(raw(rig.processor, "band1_gain"), -12.0f) << "the depth stays";

    // A bell keeps the pointer's offset too, in gain as in frequency.
    const juce::Point<float> bell { d.frequencyToX(raw(rig.processor, "band2_freq")), d.gainToY(raw(rig.processor, "band2_gain")) };
    const auto bellGrab = bell + juce::Point<float>(-7, 7);
    d.mouseDown(gui::mouseEvent(d, bellGrab, bellGrab));
    d.mouseDrag(gui::mouseEvent(d, bellGrab + juce::Point<float>(0, -40), bellGrab));
    d.mouseUp(gui::mouseEvent(d, bellGrab, bellGrab));
    EXPECT_NEAR(raw(rig.processor, "band2_gain"), d.yToGain(bell.y - 40), 0.06f);
}

// The notch form's reset puts the Q back on the parameter's own default, not the nearest tenth
// of the knob's 10..40 scale.
TEST(EditorEditing, NotchQResetRestoresTheDefault)
{
    EditorRig rig;
    auto& editor = rig.open();
    set(rig.processor, "band0_type", 3);
    pump();
    set(rig.processor, "band0_q", 4);
    editor.strip.timerCallback();
    auto& q = editor.strip.qKnob;
    q.setBounds(0, 0, 80, 100);
    q.mouseDoubleClick(gui::mouseEvent(q, { 40, 40 }, { 40, 40 }, {}, 2));
    auto* parameter = rig.processor.apvts.getParameter("band0_q");
    EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue());
}

// Every change the editor makes is inside a gesture of its parameter, so touch and latch
// automation record it.
TEST(EditorEditing, EveryChangeFromTheWindowIsAGesture)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto& d = editor.display;
    auto& p = rig.processor;
    set(p, "band3_type", 3);
    set(p, "hp_enabled", 1);
    pump();
    auto handleOf = [&](int band)
    {
        const float gain = band == 3 ? 0.0f : raw(p, ParameterIds::band(band, "_gain"));
        return juce::Point<float>(d.frequencyToX(raw(p, ParameterIds::band(band, "_freq"))), d.gainToY(gain));
    };
    auto knobDrag = [](juce::Slider& knob)
    {
        knob.setBounds(0, 0, 80, 100);
        knob.mouseDown(gui::mouseEvent(knob, { 40, 40 }, { 40, 40 }));
        knob.mouseDrag(gui::mouseEvent(knob, { 40, 10 }, { 40, 40 }));
        knob.mouseUp(gui::mouseEvent(knob, { 40, 10 }, { 40, 40 }));
    };

    const std::pair<const char*, std::function<void()>> actions[] = {
        { "drag a band", [&] {
             const auto h = handleOf(1);
             d.mouseDown(gui::mouseEvent(d, h, h));
             d.mouseDrag(gui::mouseEvent(d, h + juce::Point<float>(30, -20), h));
             d.mouseUp(gui::mouseEvent(d, h, h));
         } },
        { "drag the HP", [&] {
             const juce::Point<float> h { d.frequencyToX(raw(p, "hp_freq")), d.gainToY(0) };
             d.mouseDown(gui::mouseEvent(d, h, h));
             d.mouseDrag(gui::mouseEvent(d, h + juce::Point<float>(40, 0), h));
             d.mouseUp(gui::mouseEvent(d, h, h));
         } },
        { "wheel", [&] {
             juce::MouseWheelDetails wheel {};
             wheel.deltaY = 0.5f;
             d.mouseWheelMove(gui::mouseEvent(d, handleOf(2), handleOf(2)), wheel);
             d.mouseWheelMove(gui::mouseEvent(d, handleOf(2), handleOf(2)), wheel);
             pump(500);
         } },
        { "double-click a band", [&] { d.mouseDoubleClick(gui::mouseEvent(d, handleOf(1), handleOf(1), {}, 2)); } },
        { "type in the list", [&] { editor.bandList.freqLabels[2].setText("2k", juce::sendNotificationSync); } },
        { "drag a knob", [&] { knobDrag(editor.strip.gainKnob); } },
        { "drag the notch Q", [&] {
             editor.selectBand(3);
             knobDrag(editor.strip.qKnob);
         } },
        { "SPEC", [&] { editor.strip.spectralButton.triggerClick(); pump(); } },
        { "DYN", [&] { editor.strip.dynButton.triggerClick(); pump(); } },
        { "add a band", [&] { editor.addBandButton.triggerClick(); pump(); } },
        { "remove a band", [&] { editor.removeBandButton.triggerClick(); pump(); } },
        { "next preset", [&] { editor.presetBar.nextButton.triggerClick(); pump(); } },
        { "undo", [&] { editor.undoButton.triggerClick(); pump(); } },
    };
    for (const auto& [what, action] : actions)
    {
        HostLog log;
        p.addListener(&log);
        action();
        p.removeListener(&log);
        EXPECT_EQ(log.changesOutsideGestures(), 0) << what << " (-1: it changed nothing)";
    }
}

// Undo and redo: one step per gesture (the wheel's ticks and an action's several writes are one),
// keys and buttons, a history per A/B slot, and none after a restored session.
TEST(EditorEditing, UndoAndRedoStepByStep)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto& d = editor.display;
    auto& p = rig.processor;
    const auto h = juce::Point<float>(d.frequencyToX(raw(p, "band1_freq")), d.gainToY(0));
    d.mouseDown(gui::mouseEvent(d, h, h));
    for (int x = 5; x <= 60; x += 5)
        d.mouseDrag(gui::mouseEvent(d, h + juce::Point<float>(float(x), -float(x) / 5), h));
    d.mouseUp(gui::mouseEvent(d, h, h));
    const float draggedFrequency = raw(p, "band1_freq"), draggedGain = raw(p, "band1_gain");
    ASSERT_NE(draggedFrequency, 400.0f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    const auto moved = juce::Point<float>(d.frequencyToX(draggedFrequency), d.gainToY(draggedGain));
    for (int tick = 0; tick < 3; ++tick)
        d.mouseWheelMove(gui::mouseEvent(d, moved, moved), wheel);
    pump(500);
    EXPECT_NEAR(raw(p, "band1_q"), 0.707f + 0.9f, 0.02f);

    editor.strip.setBandIndex(1);
    editor.strip.dynButton.triggerClick();
    pump();
    ASSERT_EQ(raw(p, "band1_dynrange"), -18.0f);

    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    editor.keyPressed(juce::KeyPress('z', ctrl, 0)); // DYN and its settings, together
    EXPECT_EQ(raw(p, "band1_dynon"), 0.0f);
    EXPECT_EQ(raw(p, "band1_dynrange"), -6.0f);
    editor.keyPressed(juce::KeyPress('z', ctrl, 0)); // the three wheel ticks
    EXPECT_NEAR(raw(p, "band1_q"), 0.71f, 1e-4f);
    editor.undoButton.triggerClick(); // the drag
    pump();
    EXPECT_EQ(raw(p, "band1_freq"), 400.0f);
    EXPECT_EQ(raw(p, "band1_gain"), 0.0f);
    EXPECT_FALSE(p.undoHistory().canUndo());
    editor.keyPressed(juce::KeyPress('y', ctrl, 0));
    EXPECT_EQ(raw(p, "band1_freq"), draggedFrequency);
    editor.keyPressed(juce::KeyPress('z', ctrl.withFlags(juce::ModifierKeys::shiftModifier), 0));
    EXPECT_NEAR(raw(p, "band1_q"), 0.707f + 0.9f, 0.02f);

    // Each slot its own history: B's undo never writes A's steps into B, and A's comes back with A.
    editor.switchToSlot(1);
    EXPECT_EQ(raw(p, "band1_freq"), 400.0f) << "B as it was stored";
    editor.bandList.gainLabels[0].setText("-4", juce::sendNotificationSync);
    EXPECT_EQ(raw(p, "band0_gain"), -4.0f);
    editor.keyPressed(juce::KeyPress('z', ctrl, 0));
    EXPECT_EQ(raw(p, "band0_gain"), 0.0f);
    EXPECT_FALSE(p.undoHistory().canUndo());
    editor.keyPressed(juce::KeyPress('z', ctrl, 0));
    EXPECT_EQ(raw(p, "band1_freq"), 400.0f) << "A's drag is not undone in B";
    editor.switchToSlot(0);
    EXPECT_EQ(raw(p, "band1_freq"), draggedFrequency);
    editor.keyPressed(juce::KeyPress('z', ctrl, 0));
    EXPECT_NEAR(raw(p, "band1_q"), 0.71f, 1e-4f) << "A's own history";

    // A restored session has no history.
    const auto state = rig.state();
    p.setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_FALSE(p.undoHistory().canUndo());
    EXPECT_FALSE(p.undoHistory().canRedo());
}

// Values typed as people type them, in the list and in a knob's text box; nonsense leaves the value.
TEST(EditorEditing, TypedValuesReadAsTyped)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto& p = rig.processor;
    auto& frequency = editor.bandList.freqLabels[1];
    auto& gain = editor.bandList.gainLabels[1];
    const struct
    {
        juce::Label* label;
        const char* typed;
        const char* id;
        float expected;
    } listEntries[] = {
        { &frequency, "2k", "band1_freq", 2000 },     { &frequency, "1,5k", "band1_freq", 1500 },
        { &frequency, "800 Hz", "band1_freq", 800 },  { &frequency, "2 kHz", "band1_freq", 2000 },
        { &frequency, "loud", "band1_freq", 2000 },   { &gain, "-3 dB", "band1_gain", -3 },
        { &gain, "+3", "band1_gain", 3 },             { &gain, "three", "band1_gain", 3 },
    };
    for (const auto& c : listEntries)
    {
        c.label->setText(c.typed, juce::sendNotificationSync);
        EXPECT_NEAR(raw(p, c.id), c.expected, 0.05f) << c.typed;
    }

    // The knob's own text box, as a user types into it.
    auto& knob = editor.strip.freqKnob;
    editor.selectBand(1);
    knob.showTextBox();
    auto* box = dynamic_cast<juce::Label*>(knob.getChildComponent(knob.getNumChildComponents() - 1));
    ASSERT_NE(box, nullptr);
    for (const auto& [typed, expected] : { std::pair { "1.5k", 1500.0f }, { "250 Hz", 250.0f }, { "wide", 250.0f } })
    {
        box->setText(typed, juce::sendNotificationSync);
        EXPECT_NEAR(raw(p, "band1_freq"), expected, 0.05f) << typed;
    }
    EXPECT_EQ(knob.getTextFromValue(knob.getValue()), "250 Hz");
}

// Each knob of the strip, turned for bands 1, 4 and 8, moves its own parameter of that band and
// nothing else.
TEST(EditorEditing, EveryStripKnobDrivesItsOwnParameterOfItsOwnBand)
{
    EditorRig rig;
    auto& editor = rig.open();
    auto& strip = editor.strip;
    const std::pair<FineSlider*, const char*> knobs[] = {
        { &strip.freqKnob, "_freq" },        { &strip.gainKnob, "_gain" },       { &strip.qKnob, "_q" },
        { &strip.densityKnob, "_spectdens" }, { &strip.threshKnob, "_thresh" },  { &strip.ratioKnob, "_ratio" },
        { &strip.attackKnob, "_attack" },    { &strip.releaseKnob, "_release" }, { &strip.rangeKnob, "_dynrange" },
        { &strip.lookaheadKnob, "_lookahead" },
    };
    for (int band : { 0, 3, 7 })
    {
        strip.setBandIndex(band);
        for (const auto& [knob, suffix] : knobs)
        {
            SCOPED_TRACE(ParameterIds::band(band, suffix).toStdString());
            auto* target = rig.processor.apvts.getParameter(ParameterIds::band(band, suffix));
            std::vector<float> before;
            for (auto* parameter : rig.processor.getParameters())
                before.push_back(parameter->getValue());
            const double value = knob->getMinimum() + 0.3 * (knob->getMaximum() - knob->getMinimum());
            knob->setValue(value, juce::sendNotificationSync);
            EXPECT_NEAR(target->convertFrom0to1(target->getValue()), value, 0.01 * (knob->getMaximum() - knob->getMinimum()));
            for (int i = 0; i < rig.processor.getParameters().size(); ++i)
                if (rig.processor.getParameters()[i] != target)
                    EXPECT_EQ(rig.processor.getParameters()[i]->getValue(), before[size_t(i)])
                        << static_cast<juce::RangedAudioParameter*>(rig.processor.getParameters()[i])->getParameterID();
        }
    }
}
