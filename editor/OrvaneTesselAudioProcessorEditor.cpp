/*
 * Builds the plug-in's window, keeps its controls in step with the session, and turns clicks into
 * parameter changes. The controls sit on one canvas laid out in fixed logical coordinates, and a
 * transform scales that canvas to the chosen window size. The constructor binds the controls and
 * then takes over the timers of the display, strip, list and meters, so timerCallback drives them
 * and polls for changes made elsewhere, such as undo, slot switches or automation. selectBand and
 * showFilterPanel swap two panels that share one place, with filterPanelShown and selectedBand as
 * the common state. Code that changes the number of bands must call rebuildBandTabs before
 * selectBand, because the selection lights buttons that have to exist already.
 */
#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "controls/Palette.h"
#include "controls/ParameterGesture.h"
#include "editor/PreferenceFiles.h"
#include "processor/ValueText.h"

#include <algorithm>

using namespace Palette;

OrvaneTesselAudioProcessorEditor::OrvaneTesselAudioProcessorEditor(juce::AudioProcessor& owner, Session& sessionToEdit,
                                                                   const EngineTelemetry& telemetryToShow)
    : juce::AudioProcessorEditor(owner),
      session(sessionToEdit),
      telemetry(telemetryToShow),
      bandList(sessionToEdit),
      filterPanel(sessionToEdit.parameterTree()),
      display(sessionToEdit, telemetryToShow),
      strip(sessionToEdit),
      presetBar(sessionToEdit)
{
    setLookAndFeel(&lookAndFeel);
    abButtons[0].setButtonText("A");
    abButtons[1].setButtonText("B");

    addAndMakeVisible(canvas);
    // The canvas lets clicks pass through itself but not through its children, so empty areas
    // behave like the editor's own background while the controls still work.
    canvas.setInterceptsMouseClicks(false, true);
    canvas.paintCallback = [this](juce::Graphics& g) { drawContent(g); };

    // This can call resized() at once, while bandTabs is still empty; the loop over tabOrder()
    // then places nothing. The tabs get their bounds later, when rebuildBandTabs() calls resized()
    // itself.
    setSize(logicalWidth, logicalHeight);
    setResizable(false, false);

    titleLabel.setText("ORVANE\nTESSEL", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(15.0f, juce::Font::bold | juce::Font::italic));
    titleLabel.setBorderSize({});
    titleLabel.setColour(juce::Label::textColourId, accent);
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    canvas.addAndMakeVisible(titleLabel);

    presetBar.onMessage = [this](const juce::String& text, bool problem) { showMessage(text, problem); };
    undoButton.setButtonText(juce::String::fromUTF8("\xe2\x86\xb6"));
    redoButton.setButtonText(juce::String::fromUTF8("\xe2\x86\xb7"));
    undoButton.setTooltip("Undo (Ctrl+Z)");
    redoButton.setTooltip("Redo (Ctrl+Shift+Z or Ctrl+Y)");
    undoButton.onClick = [this] { undo(); };
    redoButton.onClick = [this] { redo(); };
    canvas.addAndMakeVisible(undoButton);
    canvas.addAndMakeVisible(redoButton);
    // Without keyboard focus the window would not receive the undo and redo shortcuts that
    // keyPressed handles.
    setWantsKeyboardFocus(true);
    canvas.addAndMakeVisible(presetBar);
    messageBanner.setFont(font(13.0f));
    messageBanner.setJustificationType(juce::Justification::centred);
    // The label's clicks are forwarded to this editor's mouseDown, which recognises them by
    // eventComponent and hides the banner. The destructor removes the listener again.
    messageBanner.addMouseListener(this, false);
    canvas.addChildComponent(messageBanner);

    addBandButton.onClick = [this] { addBand(); };
    removeBandButton.onClick = [this] { removeBand(); };
    canvas.addAndMakeVisible(addBandButton);
    canvas.addAndMakeVisible(removeBandButton);

    // Opening the window switches the analyzer on, whatever the parameter held before. It goes
    // through the parameter, so the host is told of the change as well.
    if (auto* analyzerOn = session.parameterTree().getParameter("analyzer_on"))
        analyzerOn->setValueNotifyingHost(1.0f);

    displayRangeBox.addItemList({ juce::String::fromUTF8("\xc2\xb1" "18 dB"), juce::String::fromUTF8("\xc2\xb1" "12 dB"),
                                  juce::String::fromUTF8("\xc2\xb1" "6 dB") },
                                1);
    displayRangeBox.setTooltip("EQ display range (vertical zoom)");
    canvas.addAndMakeVisible(displayRangeBox);
    const float range = loadDisplayRange();
    display.dbRange = juce::jlimit(1.0f, 24.0f, range);
    display.repaint();
    // The box picks the step that covers the loaded value: 6 or less gives item 3, up to 12 gives
    // item 2, anything larger item 1. A value of 10 would select the 12 dB item while the display
    // itself keeps 10.
    displayRangeBox.setSelectedId(range <= 6.0f ? 3 : range <= 12.0f ? 2 : 1, juce::dontSendNotification);
    displayRangeBox.onChange = [this]
    {
        // Item ids start at 1, hence the subtraction. With nothing selected the id is 0, which
        // gives -1 and is limited to index 0, the 18 dB range.
        const int index = juce::jlimit(0, 2, displayRangeBox.getSelectedId() - 1);
        const float v = index == 0 ? 18.0f : index == 1 ? 12.0f : 6.0f;
        display.dbRange = juce::jlimit(1.0f, 24.0f, v);
        display.repaint();
        saveDisplayRange(v);
    };

    auto& tree = session.parameterTree();
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    autoGainButton.setClickingTogglesState(true);
    autoGainButton.setTooltip("Auto Gain: keep the output as loud as the input");
    canvas.addAndMakeVisible(autoGainButton);
    autoGainAttachment = std::make_unique<ButtonAttachment>(tree, "auto_gain", autoGainButton);
    deltaButton.setClickingTogglesState(true);
    deltaButton.setTooltip("Delta: hear only what the EQ changes (the output minus the input)");
    deltaButton.setColour(juce::TextButton::buttonOnColourId, withAlpha(accent, 0x40));
    deltaButton.setColour(juce::TextButton::textColourOnId, accent);
    canvas.addAndMakeVisible(deltaButton);
    deltaAttachment = std::make_unique<ButtonAttachment>(tree, ParameterIds::delta, deltaButton);

    compareBox.setTextWhenNothingSelected("Compare...");
    compareBox.setTooltip("Compare with another track: where both are loud in the same bands the display marks "
                          "the collision; click a mark to add a cut there");
    compareBox.onChange = [this]
    {
        // Choosing the rename item leaves comparedId as it was, so lookAtMap can put the box back
        // on the running comparison. For the rest, the id is turned into an index into compareIds;
        // one outside the list, including the "No comparison" item, gives 0, which means no
        // comparison.
        const int item = compareBox.getSelectedId();
        if (item == renameItem)
            renameTrack(); // the box shows the comparison again below
        else
            comparedId = item >= firstTrackItem && item - firstTrackItem < int(compareIds.size())
                             ? compareIds[size_t(item - firstTrackItem)]
                             : 0;
        lastMapLook = 0;
        lookAtMap();
    };
    // The timer looks at the map only while a track is being compared. Looking again as the box
    // opens brings the list up to date when no comparison is running.
    compareBox.onOpening = [this] { lookAtMap(); };
    canvas.addAndMakeVisible(compareBox);
    // A click on a mark travels from here to offerCut, which asks in a menu, and from there to
    // addCut, which changes the parameters.
    display.onCollisionClicked = [this](const SessionSpectrum::Collision& collision) { offerCut(collision); };

    // A header box bound to a choice (or stepped) parameter.
    auto bindBox = [this, &tree](juce::ComboBox& box, const juce::StringArray& items, const char* tooltip,
                                 const char* parameterId, std::unique_ptr<ComboBoxAttachment>& attachment)
    {
        // The items must be in the box before the attachment is made: the attachment selects the
        // parameter's current value at once and works out the index from the number of items. With
        // three items a normalised value of 0.5 selects the second; an empty box could show
        // nothing.
        box.addItemList(items, 1);
        box.setTooltip(tooltip);
        canvas.addAndMakeVisible(box);
        attachment = std::make_unique<ComboBoxAttachment>(tree, parameterId, box);
    };
    bindBox(shapeBox, { "Analog", "Digital" },
            "Band shape: Analog keeps every band's and the HP/LP's curve up to the top of the range; Digital is the "
            "classic design, whose curves squeeze together near the top",
            "band_shape", shapeAttachment);
    bindBox(modeBox, { "Zero Latency", "Natural Phase", "Linear Phase" }, "Processing mode", "processing_mode",
            modeAttachment);
    bindBox(oversamplingBox, { "OS: Off", "OS: 2x", "OS: 4x", "OS: 8x" }, "Oversampling (Zero Latency mode)",
            "oversampling_mode", oversamplingAttachment);
    bindBox(resolutionBox, { "Low", "Medium", "High", "Maximum" },
            "Linear Phase resolution: longer filters resolve lower and narrower bands, with more latency",
            "phase_resolution", resolutionAttachment);
    bindBox(analyzerRangeBox, { "60 dB", "90 dB", "120 dB" }, "Analyzer range", "analyzer_range",
            analyzerRangeAttachment);
    bindBox(analyzerSpeedBox, { "Slow", "Medium", "Fast" }, "Analyzer speed", "analyzer_speed",
            analyzerSpeedAttachment);

    uiScaleBox.addItemList({ "50%", "75%", "100%", "125%", "150%" }, 1);
    uiScaleBox.setTooltip("UI Scale");
    canvas.addAndMakeVisible(uiScaleBox);
    // The scale may come out smaller than the saved one. It is not saved here, and the box is set
    // without a notification, so a small screen does not overwrite the user's choice.
    uiScale = scaleThatFits(loadUiScale());
    uiScaleBox.setSelectedId(uiScale >= 1.5f    ? 5
                             : uiScale >= 1.25f ? 4
                             : uiScale >= 1.0f  ? 3
                             : uiScale >= 0.75f ? 2
                                                : 1,
                             juce::dontSendNotification);
    uiScaleBox.onOpening = [this]
    {
        // Scales too large for the current screen are greyed out each time the box opens, since
        // the window may have moved to another display. The current scale and the smaller ones
        // stay enabled even if they do not fit, so there is a way down from a window that is too
        // large.
        const auto screen = screenArea();
        for (int i = 0; i < int(std::size(uiScales)); ++i)
            uiScaleBox.setItemEnabled(i + 1, uiScales[i] <= uiScale || fitsOn(screen, uiScales[i]));
    };
    uiScaleBox.onChange = [this]
    {
        // uiScale must be set before setSize, because setSize leads to resized(), which builds the
        // canvas transform from it. The window is moved back onto the screen last, once its new
        // size is known.
        uiScale = uiScales[juce::jlimit(0, int(std::size(uiScales)) - 1, uiScaleBox.getSelectedId() - 1)];
        saveUiScale(uiScale);
        setSize(int(float(logicalWidth) * uiScale), int(float(logicalHeight) * uiScale));
        keepWindowOnScreen();
    };

    abButtons[0].setTooltip(juce::String::fromUTF8("A: left-click to switch, right-click to copy B\xe2\x86\x92" "A"));
    abButtons[1].setTooltip(juce::String::fromUTF8("B: left-click to switch, right-click to copy A\xe2\x86\x92" "B"));
    for (int j = 0; j < 2; ++j)
    {
        // A click does not light the button by itself. refreshABButtons sets both from
        // session.currentSlot(), so the lit one follows the slot really in use, also when it
        // changes without a click.
        abButtons[size_t(j)].setClickingTogglesState(false);
        abButtons[size_t(j)].onClick = [this, j] { switchToSlot(j); };
        abButtons[size_t(j)].onMenuRequested = [this, j] { showSlotMenu(j); };
        canvas.addAndMakeVisible(abButtons[size_t(j)]);
    }
    refreshABButtons();

    outputGainKnob.setTooltip("Output Gain (-24 to +24 dB)");
    inputTrimKnob.setTooltip("Input Trim (-24 to +24 dB)");
    for (auto* knob : { &outputGainKnob, &inputTrimKnob })
    {
        knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        canvas.addAndMakeVisible(knob);
    }
    outputGainAttachment = std::make_unique<SliderAttachment>(tree, "output_gain", outputGainKnob);
    inputTrimAttachment = std::make_unique<SliderAttachment>(tree, "input_gain", inputTrimKnob);

    display.onBandSelected = [this](int band) { selectBand(band); };
    display.onFilterSelected = [this] { showFilterPanel(); };
    canvas.addAndMakeVisible(display);
    display.setInterceptsMouseClicks(true, false);
    canvas.addAndMakeVisible(strip);

    bandList.onBandSelected = [this](int band) { selectBand(band); };
    bandList.onAddBand = [this] { addBand(); };
    canvas.addAndMakeVisible(bandList);

    // Both filter buttons open the same panel and neither toggles on a click; showFilterPanel
    // lights the two together and selectBand puts them out.
    auto styleFilterButton = [this](juce::TextButton& button, juce::Colour colour)
    {
        button.setClickingTogglesState(false);
        button.setColour(juce::TextButton::buttonOnColourId, withAlpha(colour, 0x4c));
        button.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
        button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        button.getProperties().set("coloredEdge", true);
        button.onClick = [this] { showFilterPanel(); };
        canvas.addAndMakeVisible(button);
    };
    styleFilterButton(hpButton, green);
    styleFilterButton(lpButton, accent);
    hpButton.setTooltip("High-pass filter");
    lpButton.setTooltip("Low-pass filter");

    // Added hidden, because it takes the same rectangle as the strip. selectBand and
    // showFilterPanel each show one of the two and hide the other.
    canvas.addChildComponent(filterPanel);
    canvas.addAndMakeVisible(inputMeter);
    canvas.addAndMakeVisible(outputMeter);

    // The names a screen reader speaks for controls whose own text is a symbol, a value or nothing
    // at all. Band tabs are not in the table, since they are made again at run time and get their
    // titles in rebuildBandTabs.
    const std::pair<juce::Component*, const char*> titles[] = {
        { &undoButton, "Undo" },
        { &redoButton, "Redo" },
        { &displayRangeBox, "Display range" },
        { &autoGainButton, "Auto gain" },
        { &deltaButton, "Delta: hear only what the EQ changes" },
        { &compareBox, "Compare with another track" },
        { &shapeBox, "Band shape" },
        { &modeBox, "Processing mode" },
        { &oversamplingBox, "Oversampling" },
        { &resolutionBox, "Linear Phase resolution" },
        { &analyzerRangeBox, "Analyzer range" },
        { &analyzerSpeedBox, "Analyzer speed" },
        { &uiScaleBox, "Window scale" },
        { &abButtons[0], "Slot A" },
        { &abButtons[1], "Slot B" },
        { &inputTrimKnob, "Input trim" },
        { &outputGainKnob, "Output gain" },
        { &addBandButton, "Add a band" },
        { &removeBandButton, "Remove the last band" },
        { &hpButton, "High-pass filter" },
        { &lpButton, "Low-pass filter" },
        { &inputMeter, "Input level" },
        { &outputMeter, "Output level" },
        { &display, "Equaliser display" },
        { &messageBanner, "Message" },
    };
    for (const auto& [component, title] : titles)
        component->setTitle(title);
    display.setDescription("Drag a band's handle for frequency and gain, the wheel for Q, double-click to reset "
                           "the gain. Keys: 1 to 8 select a band, left and right move its frequency, up and down "
                           "its gain (Shift: finer).");

    // The tabs are built first, as selectBand goes through bandTabs to light the chosen one.
    rebuildBandTabs();
    selectBand(0);

    if (uiScale != 1.0f)
        setSize(int(float(logicalWidth) * uiScale), int(float(logicalHeight) * uiScale));
    // This comes after the tooltips are set, because a change of mode also runs describeControls,
    // which copies the tooltips into the descriptions.
    showModeControls();
    for (auto* driven : std::initializer_list<juce::Timer*> { &display, &strip, &bandList, &inputMeter, &outputMeter })
        driven->stopTimer(); // driven from this editor's clock instead
    // 33 ms is about 30 frames a second; timerCallback later switches between this and a slower
    // period.
    startTimer(33);
}

void OrvaneTesselAudioProcessorEditor::describeControls()
{
    // A screen reader reads a control's title and description: the description says what the
    // tooltip says (which changes with the processing mode for the controls that act in one only).
    std::function<void(juce::Component&)> describe = [&describe](juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Children without a settable tooltip, or with an empty one, keep the description they
            // have. That is how the display keeps the text about its handles and keys, as it is
            // not a tooltip client.
            if (auto* tooltip = dynamic_cast<juce::SettableTooltipClient*>(child))
                if (tooltip->getTooltip().isNotEmpty())
                    child->setDescription(tooltip->getTooltip());
            describe(*child);
        }
    };
    describe(canvas);
}

OrvaneTesselAudioProcessorEditor::~OrvaneTesselAudioProcessorEditor()
{
    session.windowClosed();
    stopTimer();
    messageBanner.removeMouseListener(this);
    // Components hold a plain pointer to their LookAndFeel, so it is cleared here, before the
    // object it points to can be destroyed.
    setLookAndFeel(nullptr);
    outputGainAttachment.reset();
    inputTrimAttachment.reset();
    autoGainAttachment.reset();
    deltaAttachment.reset();
    modeAttachment.reset();
    oversamplingAttachment.reset();
    analyzerRangeAttachment.reset();
    analyzerSpeedAttachment.reset();
}

// Returns the parameter's value in its own units, such as Hz or dB, not the normalised 0 to 1. An
// unknown id reads as 0, so a misspelt one shows up as a zero setting and not as a crash.
float OrvaneTesselAudioProcessorEditor::raw(juce::StringRef id) const
{
    auto* value = session.parameterTree().getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

juce::String OrvaneTesselAudioProcessorEditor::tabCaption(float frequency)
{
    // Rounding comes before the choice of unit, so that 999.6 becomes 1000 and reads "1.0k", not
    // "1000". In the same way 440.4 reads "440" and 12345 reads "12.3k".
    const int m = int(frequency + 0.5f);
    return m < 1000 ? juce::String(m) : juce::String(float(m) / 1000.0f, 1) + "k";
}

juce::String OrvaneTesselAudioProcessorEditor::tabTitle(int band) const
{
    // The names stand in the order of the type parameter's values, where 0 is the bell that addCut
    // sets. The limit below keeps the index inside the table.
    static const char* types[] = { "Bell", "High Shelf", "Low Shelf", "Notch" };
    const int type = juce::jlimit(0, 3, int(raw(ParameterIds::band(band, "_type"))));
    return "Band " + juce::String(band + 1) + ": " + types[type] + ", "
           + ValueText::format(ValueText::Unit::hertz, raw(ParameterIds::band(band, "_freq")));
}

// Gives the band index for each tab position from left to right, by rising frequency. Bands at
// 1000, 100 and 1000 Hz give 1, 0, 2: the sort is stable, so bands of equal frequency keep their
// numerical order and their tabs do not change places.
std::vector<int> OrvaneTesselAudioProcessorEditor::tabOrder() const
{
    std::vector<int> order;
    for (int b = 0; b < bandTabs.size(); ++b)
        order.push_back(b);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b)
                     { return raw(ParameterIds::band(a, "_freq")) < raw(ParameterIds::band(b, "_freq")); });
    return order;
}

void OrvaneTesselAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(backgroundDeep);
}

void OrvaneTesselAudioProcessorEditor::resized()
{
    // All bounds below are in logical units and do not depend on the window's size; the transform
    // alone does the scaling. A control placed from getWidth() or getHeight() of the editor would
    // be scaled twice.
    canvas.setBounds(0, 0, logicalWidth, logicalHeight);
    canvas.setTransform(juce::AffineTransform::scale(uiScale));

    titleLabel.setBounds(14, 8, 74, 38);
    presetBar.setBounds(90, 15, 232, 22); // room for the longest factory preset's name
    undoButton.setBounds(326, 15, 22, 22);
    redoButton.setBounds(350, 15, 22, 22);
    displayRangeBox.setBounds(376, 15, 68, 22);
    autoGainButton.setBounds(448, 15, 66, 22);
    shapeBox.setBounds(518, 15, 72, 22);
    modeBox.setBounds(594, 15, 104, 22);
    oversamplingBox.setBounds(702, 15, 78, 22);
    // Shares the place of the oversampling box; showModeControls keeps one of the two visible.
    resolutionBox.setBounds(oversamplingBox.getBounds());
    analyzerRangeBox.setBounds(784, 15, 62, 22);
    analyzerSpeedBox.setBounds(850, 15, 68, 22);
    uiScaleBox.setBounds(922, 15, 56, 22);
    abButtons[0].setBounds(982, 15, 26, 22);
    abButtons[1].setBounds(1010, 15, 26, 22);
    inputTrimKnob.setBounds(1046, 1, 38, 38);
    outputGainKnob.setBounds(1106, 1, 38, 38);
    messageBanner.setBounds(160, 52, 904, 26); // clear of the gain scale at the display's right edge
    addBandButton.setBounds(2, 54, 77, 24);
    removeBandButton.setBounds(81, 54, 77, 24);
    bandList.setBounds(0, 82, 160, 638);
    display.setBounds(160, 52, 944, 480);
    inputMeter.setBounds(1104, 68, 27, 462);
    outputMeter.setBounds(1133, 68, 27, 462);
    hpButton.setBounds(160, 532, 42, 28);
    // bandTabs is indexed by band, the position by rank in frequency. Eight tabs of 80 starting at
    // 204 end at 844, just short of the compare box at 850. refreshHeader tests for the same 204 +
    // 80 * p, so the two must change together.
    const auto order = tabOrder();
    for (size_t p = 0; p < order.size(); ++p)
        bandTabs[order[p]]->setBounds(204 + 80 * int(p), 532, 80, 28);
    compareBox.setBounds(850, 534, 134, 24);
    deltaButton.setBounds(990, 534, 68, 24);
    lpButton.setBounds(1062, 532, 42, 28);
    filterPanel.setBounds(160, 560, 1000, 160);
    strip.setBounds(160, 560, 1000, 160);
}

// Runs as the canvas's paint callback, so it draws in logical coordinates and beneath the child
// controls. It takes positions from the controls' bounds where it can, so that captions follow
// them when resized() changes.
void OrvaneTesselAudioProcessorEditor::drawContent(juce::Graphics& g)
{
    g.fillAll(backgroundDeep);
    g.setColour(background);
    g.fillRect(0, 0, 1160, 52);
    g.setColour(withAlpha(accent, 0x99));
    painter.fillRoundedRectangle(g, { 4.0f, 6.0f, 3.0f, 40.0f }, 1.5f);
    g.setColour(outline);
    g.fillRect(0, 51, 1160, 1);

    g.setFont(painter.font(10.0f));
    g.setColour(label);
    // Captions start at y 2 and are 13 high, so they end at 15, where the header's boxes begin.
    auto caption = [&](const char* text, int x, int width)
    { painter.text(g, text, juce::Rectangle<int>(x, 2, width, 13), juce::Justification::centred); };
    auto captionOver = [&](const char* text, const juce::Component& over) { caption(text, over.getX(), over.getWidth()); };
    // Both boxes have the same bounds, so either can give the position; the visible one decides
    // the word. showModeControls repaints when that changes.
    captionOver(resolutionBox.isVisible() ? "RESOLUTION" : "OVERSAMPLING", oversamplingBox);
    captionOver("PRESET", presetBar);
    captionOver("DISPLAY", displayRangeBox);
    captionOver("MODE", modeBox);
    captionOver("SHAPE", shapeBox);
    captionOver("RANGE", analyzerRangeBox);
    captionOver("SPEED", analyzerSpeedBox);
    captionOver("SCALE", uiScaleBox);
    caption("A / B", abButtons[0].getX(), abButtons[1].getRight() - abButtons[0].getX());

    // Each gain knob with its name and value underneath, the value lit while it is not 0 dB; the
    // text is made again only when the value changes.
    auto gainCaption = [&](GainCaption& shown, const char* name, const juce::Slider& knob, float value)
    {
        // The empty text covers the first paint, when the stored value may already equal the
        // parameter's. Zero and positive values get a plus sign here, while a negative number
        // brings its own minus: 0 reads "+0.0 dB" and -2.5 reads "-2.5 dB".
        if (shown.text.isEmpty() || shown.value != value)
        {
            shown.value = value;
            shown.text = juce::String(name) + " " + (value >= 0 ? "+" : "") + juce::String(value, 1) + " dB";
        }
        g.setColour(value != 0.0f ? accent : label);
        painter.text(g, shown.text, juce::Rectangle<int>(knob.getBounds().getCentreX() - 30, 39, 60, 12),
                     juce::Justification::centred);
    };
    gainCaption(gainCaptions[0], "IN", inputTrimKnob, raw("input_gain"));
    gainCaption(gainCaptions[1], "OUT", outputGainKnob, raw("output_gain"));

    g.setColour(background);
    g.fillRect(1104, 52, 56, 668);
    g.setColour(outline);
    g.fillRect(1104, 52, 1, 480);
    g.setColour(label);
    painter.text(g, "IN", juce::Rectangle<int>(1104, 54, 27, 12), juce::Justification::centred);
    painter.text(g, "OUT", juce::Rectangle<int>(1133, 54, 27, 12), juce::Justification::centred);

    g.setColour(background);
    g.fillRect(0, 532, 1160, 28);
    g.setColour(outline);
    g.fillRect(0, 532, 1160, 1);
    g.fillRect(0, 560, 1160, 1);

    // The selection can point past the last tab for a moment, for example after an undo that
    // lowers the count, so it is checked before it is used as an index.
    if (selectedBand < bandTabs.size())
    {
        const auto c = bandColour(selectedBand);
        const int x = bandTabs[selectedBand]->getX(); // the tabs stand in the bands' order of frequency
        g.setColour(withAlpha(c, 0x1f));
        g.fillRect(x, 532, 80, 28);
        g.setColour(withAlpha(c, 0xb2));
        g.fillRect(x, 532, 80, 1);
    }

    g.setColour(background);
    g.fillRect(0, 560, 1160, 160);
}

// Destroys every tab and makes new ones from the current count, so pointers to old tabs must not
// be kept across a call. The new tabs are unlit until selectBand lights one. The display and the
// list get the same count here, and resized() then places the tabs by frequency.
void OrvaneTesselAudioProcessorEditor::rebuildBandTabs()
{
    bandTabs.clear();
    const int n = juce::jlimit(0, 8, int(raw("active_bands")));
    for (int b = 0; b < n; ++b)
    {
        auto* tab = bandTabs.add(new juce::TextButton(tabCaption(raw(ParameterIds::band(b, "_freq")))));
        tab->setColour(juce::TextButton::buttonOnColourId, withAlpha(bandColour(b), 38));
        tab->setColour(juce::TextButton::textColourOnId, juce::Colours::white);
        tab->setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        tab->getProperties().set("coloredEdge", true);
        tab->setTooltip("Band " + juce::String(b + 1));
        tab->setTitle(tabTitle(b));
        tab->onClick = [this, b] { selectBand(b); };
        canvas.addAndMakeVisible(tab);
    }
    display.numBands = n;
    display.repaint();
    bandList.numBands = n;
    bandList.refreshRows();
    resized();
}

// Takes a band index counted from 0 and makes the strip, the display, the list and the tabs agree
// on it. The buttons are set without notifications, as this only mirrors a choice already made. An
// index without a tab lights none.
void OrvaneTesselAudioProcessorEditor::selectBand(int band)
{
    filterPanelShown = false;
    selectedBand = band;
    strip.setBandIndex(band);
    strip.setVisible(true);
    filterPanel.setVisible(false);
    hpButton.setToggleState(false, juce::dontSendNotification);
    lpButton.setToggleState(false, juce::dontSendNotification);
    display.selectedBand = band;
    display.repaint();
    bandList.selectedBand = band;
    bandList.repaint();
    const auto order = tabOrder();
    for (size_t p = 0; p < order.size(); ++p)
        bandTabs[order[p]]->setToggleState(order[p] == band, juce::dontSendNotification);
    repaint();
}

// selectedBand is left as it is; filterPanelShown is what tells refreshHeader not to light that
// band's tab again while the panel is open.
void OrvaneTesselAudioProcessorEditor::showFilterPanel()
{
    filterPanelShown = true;
    strip.setVisible(false);
    filterPanel.setVisible(true);
    hpButton.setToggleState(true, juce::dontSendNotification);
    lpButton.setToggleState(true, juce::dontSendNotification);
    for (auto* tab : bandTabs)
        tab->setToggleState(false, juce::dontSendNotification);
    repaint();
}

void OrvaneTesselAudioProcessorEditor::refreshABButtons()
{
    const int slot = session.currentSlot();
    abButtons[0].setToggleState(slot == 0, juce::dontSendNotification);
    abButtons[1].setToggleState(slot == 1, juce::dontSendNotification);
    repaint();
}

void OrvaneTesselAudioProcessorEditor::switchToSlot(int slot)
{
    // The live settings are stored in the slot being left before the other is loaded, so that
    // edits made since the last switch are there on return.
    session.storeABSlot(session.currentSlot());
    session.loadABSlot(slot);
    refreshABButtons();
}

// The source is the other slot, 1 - target: target 0 copies slot 1 into slot 0. The current slot
// is stored first, so that if it is the source its latest edits are the ones copied. The target
// ends up loaded, whichever slot was in use before.
void OrvaneTesselAudioProcessorEditor::copySlotInto(int target)
{
    session.storeABSlot(session.currentSlot());
    session.copyABSlot(1 - target, target);
    session.loadABSlot(target);
    refreshABButtons();
}

// A new message replaces the one on show and starts its countdown afresh. refreshHeader counts
// messageTicksLeft down and hides the banner when it reaches 0.
void OrvaneTesselAudioProcessorEditor::showMessage(const juce::String& text, bool problem)
{
    messageBanner.setText(text, juce::dontSendNotification);
    messageBanner.setColour(juce::Label::backgroundColourId, withAlpha(problem ? red : panel, 0xee));
    messageBanner.setColour(juce::Label::textColourId, problem ? juce::Colours::white : Palette::text);
    messageBanner.setVisible(true);
    messageBanner.toFront(false);
    messageTicksLeft = problem ? 80 : 30; // header refreshes, 10 a second: problems stay long enough to read
}

void OrvaneTesselAudioProcessorEditor::showWhetherAudioRuns()
{
    // A second without a process call means no audio device is open (or it has stopped).
    static const juce::String noAudio = "No audio device is open: choose one under Options > Audio/MIDI Settings, "
                                        "at the top left of this window.";
    // The block count is compared with the one seen at the last header refresh; any difference
    // means audio ran in between. messageTicksLeft has three kinds of value: above 0 counts down,
    // 0 is idle, and -1 holds the no-audio notice until blocks arrive again.
    const auto blocks = telemetry.processedBlocks();
    if (blocks != lastProcessedBlocks)
    {
        lastProcessedBlocks = blocks;
        ticksWithoutAudio = 0;
        // Only the held notice is taken down when audio returns. An ordinary message shown in the
        // meantime has a positive count and runs its normal time.
        if (messageTicksLeft < 0)
        {
            messageTicksLeft = 0;
            messageBanner.setVisible(false);
        }
    }
    else if (++ticksWithoutAudio == 10)
    {
        showMessage(noAudio, true);
        // Set after showMessage, which has just stored a countdown of 80; the other order would
        // let the notice time out.
        messageTicksLeft = -1;
    }
}

void OrvaneTesselAudioProcessorEditor::mouseDown(const juce::MouseEvent& e)
{
    // The editor's own clicks arrive here too, so the source is checked.
    if (e.eventComponent == &messageBanner)
        messageBanner.setVisible(false);
}

void OrvaneTesselAudioProcessorEditor::showSlotMenu(int slot)
{
    juce::PopupMenu menu;
    menu.addItem(1, slot == 0 ? "Copy B into A" : "Copy A into B");
    // The menu returns at once and answers later, when the host may have closed this window. The
    // SafePointer becomes null in that case. A dismissed menu gives 0, so nothing is copied.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(abButtons[size_t(slot)]),
                       [safe = juce::Component::SafePointer<OrvaneTesselAudioProcessorEditor>(this), slot](int result)
                       {
                           if (safe != nullptr && result == 1)
                               safe->copySlotInto(slot);
                       });
}

void OrvaneTesselAudioProcessorEditor::undo()
{
    session.undoHistory().undo();
    // A step of the history may have changed the number of bands, so the tabs are rebuilt at once
    // and not at the next header refresh.
    rebuildBandTabs();
}

void OrvaneTesselAudioProcessorEditor::redo()
{
    session.undoHistory().redo();
    rebuildBandTabs();
}

bool OrvaneTesselAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // The command modifier is Ctrl on Windows and Linux and Cmd on macOS. Combinations with Alt
    // are refused, as AltGr arrives as Ctrl and Alt together on some keyboards. Returning false
    // leaves the key to others.
    if (!mods.isCommandDown() || mods.isAltDown())
        return false;
    const int code = key.getKeyCode();
    if ((code == 'Z' || code == 'z') && !mods.isShiftDown())
        undo();
    else if (((code == 'Z' || code == 'z') && mods.isShiftDown()) || code == 'Y' || code == 'y')
        redo();
    else
        return false;
    return true;
}

void OrvaneTesselAudioProcessorEditor::addBand()
{
    // The count and the new band's switch: one change for the host's automation and for undo.
    const int n = int(raw("active_bands"));
    // Bands count from 0, so the old count is also the new band's index: with 4 bands in use,
    // index 4 is the fifth. At 8 nothing is added and the code below selects the last band.
    if (n < 8)
    {
        // The object looks unused, but its lifetime is what joins the two changes into one undo
        // step; both must stay inside this block.
        const UndoHistory::Step step(session.undoHistory());
        ParameterGesture::setOnce(*session.parameterTree().getParameter("active_bands"), float(n + 1));
        ParameterGesture::setOnce(*session.parameterTree().getParameter(ParameterIds::band(n, "_enabled")), 1.0f);
    }
    rebuildBandTabs();
    selectBand(int(raw("active_bands")) - 1);
}

void OrvaneTesselAudioProcessorEditor::removeBand()
{
    const int n = int(raw("active_bands"));
    // One band is kept at the least. Removing lowers the count and leaves the band's own
    // parameters alone, so adding it again brings its settings back.
    if (n < 2)
        return;
    ParameterGesture::setOnce(*session.parameterTree().getParameter("active_bands"), float(n - 1));
    rebuildBandTabs();
    // The last index left is n - 2. Going from 4 bands to 3, a selection of 3 moves to 2, while a
    // selection of 1 stays.
    selectBand(std::min(n - 2, selectedBand));
}

void OrvaneTesselAudioProcessorEditor::lookAtMap()
{
    lastMapLook = juce::Time::getMillisecondCounter();
    auto& map = SessionMap::shared();
    // Only while a comparison is shown does this window look: every instance's audio then
    // measures its output's spectrum, and none does while nobody looks.
    if (comparedId != 0)
        map.watch();
    const auto ownId = session.mapRow().id();
    const auto entries = map.entries();

    // The box: no comparison, every other track, and the name of this one.
    std::vector<std::uint64_t> ids;
    juce::StringArray names;
    for (const auto& entry : entries)
        if (entry.id != ownId)
        {
            ids.push_back(entry.id);
            names.add(entry.name);
        }
    const auto ownName = session.trackName();
    juce::StringArray shown;
    // Separators are not counted as items, so this list can be compared directly with the wanted
    // one, which has the first entry, the tracks and the name of this track.
    for (int i = 0; i < compareBox.getNumItems(); ++i)
        shown.add(compareBox.getItemText(i));
    juce::StringArray wanted { "No comparison" };
    wanted.addArray(names);
    wanted.add("This track: " + ownName + (session.trackNamedByHost() ? "" : "..."));
    // The box is refilled only when something differs, so the regular looks leave a steady list
    // untouched. Ids are compared as well as names, because two tracks may have the same name
    // while the ids behind the items have changed.
    if (ids != compareIds || shown != wanted)
    {
        compareIds = ids;
        compareBox.clear(juce::dontSendNotification);
        compareBox.addItem(wanted[0], noComparison);
        for (int i = 0; i < names.size(); ++i)
            compareBox.addItem(names[i], firstTrackItem + i);
        compareBox.addSeparator();
        compareBox.addItem(wanted[wanted.size() - 1], renameItem);
        compareBox.setItemEnabled(renameItem, !session.trackNamedByHost());
    }
    // The choice is remembered by id, not by position, so it survives tracks joining or leaving
    // the list. An id no longer listed ends the comparison.
    const auto compared = std::find(compareIds.begin(), compareIds.end(), comparedId);
    if (compared == compareIds.end())
        comparedId = 0; // it went away
    // Sent without a notification: onChange calls this method, so notifying would enter it again
    // from within itself.
    compareBox.setSelectedId(comparedId == 0 ? noComparison : firstTrackItem + int(compared - compareIds.begin()),
                             juce::dontSendNotification);

    // These point into the local entries vector, so they are good for this call only; what the
    // display needs is copied into the comparison below.
    const SessionMap::Entry* own = nullptr;
    const SessionMap::Entry* other = nullptr;
    for (const auto& entry : entries)
    {
        if (entry.id == ownId)
            own = &entry;
        else if (entry.id == comparedId)
            other = &entry;
    }
    if (comparedId == 0 || other == nullptr)
    {
        // Forgetting the last spoken text means that choosing the same track again later is
        // announced anew, even if its collisions are the same.
        display.setComparison(std::nullopt);
        collisionsSaid.clear();
        compareBox.setDescription({});
        return;
    }
    EQDisplay::Comparison comparison;
    comparison.otherName = other->name;
    comparison.other = other->levelsDb;
    // The array starts out as zeros, which in dB would be a loud level in every band. Filling it
    // with -200 keeps a track with no entry of its own from seeming to collide.
    comparison.own.fill(-200.0f);
    if (own != nullptr)
        comparison.own = own->levelsDb;
    SessionSpectrum mine, theirs;
    for (int b = 0; b < SessionMap::numBands; ++b)
    {
        mine.bands.push_back({ OutputSpectrum::bandFrequency(b), comparison.own[size_t(b)] });
        theirs.bands.push_back({ OutputSpectrum::bandFrequency(b), comparison.other[size_t(b)] });
    }
    comparison.collisions = SessionSpectrum::collisions(mine, theirs);
    // Said, not only shown: a screen reader hears where the tracks collide when that changes.
    const auto said = describeCollisions(other->name, comparison.collisions);
    // The map is looked at repeatedly, so without this comparison the screen reader would repeat
    // the same sentence at each look.
    if (said != collisionsSaid)
    {
        collisionsSaid = said;
        compareBox.setDescription(said);
        juce::AccessibilityHandler::postAnnouncement(said, juce::AccessibilityHandler::AnnouncementPriority::medium);
    }
    // The comparison is moved from here, so anything that reads it, such as the description above,
    // has to come first.
    display.setComparison(std::move(comparison));
}

juce::String OrvaneTesselAudioProcessorEditor::describeCollisions(const juce::String& other,
                                                                  const std::vector<SessionSpectrum::Collision>& found)
{
    if (found.empty())
        return "No collision with " + other;
    juce::StringArray regions;
    for (const auto& collision : found)
        regions.add(ValueText::format(ValueText::Unit::hertz, float(collision.from)) + " to " + ValueText::format(ValueText::Unit::hertz, float(collision.to)));
    return "Collides with " + other + ": " + regions.joinIntoString(", ");
}

void OrvaneTesselAudioProcessorEditor::offerCut(const SessionSpectrum::Collision& collision)
{
    // The comparison may have been cleared since the mark was drawn, so the header falls back to a
    // general name.
    const auto* compared = display.comparison() ? &*display.comparison() : nullptr;
    juce::PopupMenu menu;
    menu.addSectionHeader("Collides with " + (compared != nullptr ? compared->otherName : juce::String("another track")));
    // A cut has a negative gain, and the sign is turned for the text: a gainDb of -3 reads "by 3.0
    // dB". addCut uses the negative value as it is.
    menu.addItem(1, "Cut " + ValueText::format(ValueText::Unit::hertz, float(collision.frequency)) + " by " + juce::String(-collision.gainDb, 1)
                        + " dB (Q " + juce::String(collision.q, 2) + ")");
    // The callback holds its own copy of the collision, because the display's list can be replaced
    // while the menu is open, and a SafePointer in case the window closes.
    juce::Component::SafePointer<OrvaneTesselAudioProcessorEditor> editor(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&display).withMousePosition(),
                       [editor, collision](int chosen)
                       {
                           if (editor != nullptr && chosen == 1)
                               editor->addCut(collision);
                       });
}

void OrvaneTesselAudioProcessorEditor::addCut(const SessionSpectrum::Collision& collision)
{
    // The next band, or one switched off: a bell at the collision's centre, as wide as it, as one
    // step of the undo history.
    int band = int(raw("active_bands"));
    // Below eight bands the active count is itself the index of the next band: with 3 active,
    // index 3 is taken. With all eight active the first one switched off is reused, and if there
    // is none band stays -1.
    if (band >= 8)
    {
        band = -1;
        for (int b = 0; b < 8 && band < 0; ++b)
            if (raw(ParameterIds::band(b, "_enabled")) < 0.5f)
                band = b;
    }
    if (band < 0)
    {
        showMessage("All eight bands are in use: switch one off for the cut", true);
        return;
    }
    {
        // The block ends the undo step before the tabs are rebuilt, so one undo takes back the
        // whole cut.
        const UndoHistory::Step step(session.undoHistory());
        auto& tree = session.parameterTree();
        // Writes one parameter of the chosen band in its own units. The band may carry settings
        // from earlier use, which is why the calls below set not just the bell's shape but also
        // put its dynamic, spectral, mid/side and solo parameters to 0.
        const auto set = [&tree, band](const char* suffix, float value)
        { ParameterGesture::setOnce(*tree.getParameter(ParameterIds::band(band, suffix)), value); };
        // The count grows only when a new band is taken. A reused band already lies inside it.
        if (band >= int(raw("active_bands")))
            ParameterGesture::setOnce(*tree.getParameter("active_bands"), float(band + 1));
        set("_enabled", 1.0f);
        set("_type", 0.0f);
        set("_freq", float(collision.frequency));
        set("_q", float(collision.q));
        set("_gain", float(collision.gainDb));
        set("_dynon", 0.0f);
        set("_spectral", 0.0f);
        set("_msmode", 0.0f);
        set("_solo", 0.0f);
    }
    rebuildBandTabs();
    selectBand(band);
}

void OrvaneTesselAudioProcessorEditor::renameTrack()
{
    auto* window = new juce::AlertWindow("Rename this track", "The name the other instances' windows show for this track.",
                                         juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("name", session.trackName());
    window->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<OrvaneTesselAudioProcessorEditor> editor(this);
    // The last argument makes JUCE delete the window when it is dismissed, after the callback has
    // run, so the callback can still read the text field but nothing may use the pointer later.
    // The editor can vanish first, hence its SafePointer.
    window->enterModalState(true, juce::ModalCallbackFunction::create([editor, window](int result)
    {
        if (editor != nullptr && result == 1)
        {
            editor->session.setInstanceName(window->getTextEditorContents("name"));
            editor->lastMapLook = 0;
            editor->lookAtMap();
        }
    }), true);
}

void OrvaneTesselAudioProcessorEditor::showModeControls()
{
    // The header shows the setting the processing mode uses: oversampling in Zero Latency (shown,
    // inactive, in Natural Phase), the resolution in Linear Phase.
    const auto mode = session.parameterValues().mode();
    // refreshHeader calls this regularly, so an unchanged mode must cost next to nothing and cause
    // no repaint.
    if (int(mode) == lastShownMode)
        return;
    lastShownMode = int(mode);
    const bool linearPhase = mode == ProcessingMode::linearPhase, zeroLatency = mode == ProcessingMode::zeroLatency;
    resolutionBox.setVisible(linearPhase);
    oversamplingBox.setVisible(!linearPhase);
    oversamplingBox.setEnabled(zeroLatency);
    oversamplingBox.setTooltip(zeroLatency ? "Oversampling (Zero Latency mode)" : "Oversampling acts in Zero Latency mode only");
    strip.timerCallback(); // the strip's tooltips follow the mode too
    // Comes after every tooltip that depends on the mode has been renewed, the strip's included,
    // as it copies their present text.
    describeControls();
    repaint();
}

void OrvaneTesselAudioProcessorEditor::timerCallback()
{
    // One clock for the whole window, so that it wakes once per frame rather than once per
    // component: the display and the meters every frame, the list and the strip every other,
    // the header's own work every third.
    display.timerCallback();
    inputMeter.timerCallback();
    outputMeter.timerCallback();
    // The counter counts ticks, not time. Work done every third tick comes about every 100 ms at
    // the fast clock and about every 300 ms at the slow one.
    if (++frame % 2 == 0)
    {
        bandList.timerCallback();
        strip.timerCallback();
    }
    if (frame % 3 == 0)
    {
        copyMeterReadings(); // the processor's meter readings move ten times a second
        refreshHeader();
    }
    // Without a comparison the map is left alone here, and this window's watch on it is not
    // renewed.
    if (comparedId != 0 && juce::Time::getMillisecondCounter() - lastMapLook >= juce::uint32(SessionMap::refreshMs))
        lookAtMap();

    // After a second in which nothing moved (no audio, no automation, nobody editing) the clock
    // slows to ten frames a second; the first frame that finds a change brings it back. A user's
    // own clicks and drags repaint at once, whatever the clock.
    const bool moved = display.changedLastFrame || inputMeter.changedLastFrame || outputMeter.changedLastFrame;
    stillFrames = moved ? 0 : stillFrames + 1;
    const int period = stillFrames > 30 ? 100 : 33;
    // The timer is restarted only for a different period, since each start begins the interval
    // again.
    if (getTimerInterval() != period)
        startTimer(period);
}

float OrvaneTesselAudioProcessorEditor::scaleThatFits(float wanted)
{
    // The user's last scale, or the largest smaller one whose window (with a host's or the
    // Standalone's title and button bars around it) fits the screen it opens on: the scale the
    // user chose stays saved for a larger screen.
    const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // With no display to measure against, the wanted scale is taken as it is.
    if (screen == nullptr)
        return wanted;
    // Tried from the largest down, so the first match is the best one. With a logical size of 1160
    // by 720 and a usable area of 1920 by 1040, a wanted 1.5 needs 1760 by 1180 and fails, while
    // 1.25 needs 1470 by 1000 and is returned. The 0.5 at the end is not tested, so there is
    // always an answer.
    for (const float scale : { 1.5f, 1.25f, 1.0f, 0.75f })
        if (scale <= wanted && fitsOn(screen->userArea, scale))
            return scale;
    return 0.5f;
}

bool OrvaneTesselAudioProcessorEditor::fitsOn(juce::Rectangle<int> screen, float scale)
{
    constexpr int sideMargin = 20, chromeHeight = 100;
    return float(logicalWidth) * scale + sideMargin <= float(screen.getWidth())
           && float(logicalHeight) * scale + chromeHeight <= float(screen.getHeight());
}

juce::Rectangle<int> OrvaneTesselAudioProcessorEditor::screenArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // A window that is not showing has no useful position, so the primary display stands in. With
    // no display at all the huge rectangle makes every scale fit and leaves the window where it
    // is.
    const auto* screen = isShowing() ? displays.getDisplayForRect(getScreenBounds()) : displays.getPrimaryDisplay();
    return screen != nullptr ? screen->userArea : juce::Rectangle<int>(0, 0, 1 << 16, 1 << 16);
}

void OrvaneTesselAudioProcessorEditor::keepWindowOnScreen()
{
    // Only a window of our own (the Standalone's) is moved: a host's window is the host's to place.
    if (auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent()); window != nullptr && window->isOnDesktop())
        window->setBounds(window->getBounds().constrainedWithin(screenArea()));
}

void OrvaneTesselAudioProcessorEditor::refreshHeader()
{
    showModeControls();
    presetBar.refresh();
    undoButton.setEnabled(session.undoHistory().canUndo());
    redoButton.setEnabled(session.undoHistory().canRedo());
    // The test for a positive count comes first, so a held notice at -1 is neither counted down
    // nor hidden here.
    if (messageTicksLeft > 0 && --messageTicksLeft == 0)
        messageBanner.setVisible(false);
    // Inside a host, a pause in the audio calls can be normal and the advice about the audio
    // settings would not apply, so the check is for the Standalone alone.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        showWhetherAudioRuns();
    const int slot = session.currentSlot();
    if (slot != lastShownSlot)
    {
        lastShownSlot = slot;
        refreshABButtons();
    }

    const int n = int(raw("active_bands"));
    // The same limits as in addBand and removeBand, so the buttons grey out where those would do
    // nothing.
    addBandButton.setEnabled(n < 8);
    removeBandButton.setEnabled(n > 1);

    // The tabs' captions, titles and places follow the bands' frequencies and types, looked at
    // only when one of those moved.
    std::array<float, 2 + 2 * 8> tabLook {};
    // A snapshot of everything the tabs depend on, compared as a whole with the last one. Band
    // indices stay below 8, so adding 100 for the open filter panel cannot be mistaken for another
    // selection: band 3 gives 3 or 103. Slots of unused bands stay 0.
    tabLook[0] = float(n);
    tabLook[1] = float(selectedBand) + (filterPanelShown ? 100.0f : 0.0f);
    for (int b = 0; b < juce::jmin(n, 8); ++b)
    {
        tabLook[size_t(2 + 2 * b)] = session.parameterValues().bands[size_t(b)].freq->load();
        tabLook[size_t(3 + 2 * b)] = session.parameterValues().bands[size_t(b)].type->load();
    }
    // With the right number of tabs they are updated in place, which keeps the buttons alive while
    // a frequency is dragged. A different count leads to the rebuild further down.
    if (tabLook != shownTabLook && n == bandTabs.size())
    {
        shownTabLook = tabLook;
        bool changed = false;
        const auto order = tabOrder();
        for (size_t p = 0; p < order.size(); ++p)
        {
            const int b = order[p];
            auto* tab = bandTabs[b];
            const auto caption = tabCaption(raw(ParameterIds::band(b, "_freq")));
            if (tab->getButtonText() != caption)
            {
                tab->setButtonText(caption);
                changed = true;
            }
            if (const auto title = tabTitle(b); tab->getTitle() != title)
                tab->setTitle(title);
            // The order can change while the captions do not: bands at 1010 and 1040 Hz both read
            // "1.0k" when they pass each other. The position is therefore checked separately.
            if (tab->getX() != 204 + 80 * int(p))
                changed = true;
            if (!filterPanelShown)
                tab->setToggleState(b == selectedBand, juce::dontSendNotification);
        }
        if (changed)
            resized();
    }
    else if (tabLook != shownTabLook)
    {
        shownTabLook = tabLook;
        rebuildBandTabs();
    }

    display.setAnalyzerRange(raw("analyzer_range"));
    const int speed = juce::jlimit(0, 2, int(raw("analyzer_speed")));
    // The coefficient applies to each frame, and the nearer it is to 1 the slower the trace falls,
    // so 0.95 belongs to "Slow".
    display.setAnalyzerFall(speed == 0 ? 0.95f : speed == 1 ? 0.85f : 0.7f);

    // The header's own drawing shows the two gains' values: repainted when they change.
    const std::pair<float, float> gains { raw("input_gain"), raw("output_gain") };
    if (gains != shownGains)
    {
        shownGains = gains;
        // The captions are drawn by drawContent at y 39 to 51, reaching 30 either side of each
        // knob's centre. This area covers both with a little to spare, so the rest of the canvas
        // is not redrawn.
        canvas.repaint(inputTrimKnob.getX() - 20, 38, outputGainKnob.getRight() - inputTrimKnob.getX() + 40, 14);
    }
}

void OrvaneTesselAudioProcessorEditor::copyMeterReadings()
{
    // The pairs hold pointers because the readings are atomics, which cannot be copied as a group.
    // Each value is moved on its own, so one pass may mix readings from two updates. The meters'
    // callbacks have already run in this tick and pick the new values up in the next.
    for (auto [meter, stats] : { std::pair { &inputMeter, &telemetry.inputMeter() },
                                 std::pair { &outputMeter, &telemetry.outputMeter() } })
    {
        meter->rmsLeft.store(stats->rmsLeft.load());
        meter->rmsRight.store(stats->rmsRight.load());
        meter->peakLeft.store(stats->peakLeft.load());
        meter->peakRight.store(stats->peakRight.load());
        meter->correlation.store(stats->correlation.load());
    }
}
