/*
 * Ties one row of controls to the parameters of the current band and moves those ties when the
 * band or its filter type changes. JUCE attachments carry values both ways for most controls; the
 * notch Q is mapped by hand, and SPEC and DYN only mirror their parameters while their clicks go
 * to switchMode. setBandIndex rebinds at once and a type change does so asynchronously, both
 * through rebuildAttachments. A 50 ms timer covers what attachments do not: blinking, tooltips,
 * enablement and the notch knob. resized and paint work out the same columns separately and have
 * to agree.
 */
#include "controls/BandControlStrip.h"
#include "controls/Palette.h"
#include "processor/ValueText.h"

using namespace Palette;

BandControlStrip::BandControlStrip(Session& sessionToEdit)
    : session(sessionToEdit), parameters(&sessionToEdit.parameterTree()), cache(sessionToEdit.parameterValues())
{
    for (auto* toggle : { &onButton, &soloButton, &sidechainButton, &spectralButton, &dynButton })
    {
        // Solo keeps this colour for good, while rebuildAttachments gives the other four toggles
        // the band's colour.
        const auto colour = toggle == &soloButton ? solo : accent;
        toggle->setClickingTogglesState(true);
        toggle->setColour(juce::TextButton::buttonColourId, panel);
        toggle->setColour(juce::TextButton::buttonOnColourId, withAlpha(colour, 0x40));
        toggle->setColour(juce::TextButton::textColourOffId, label);
        toggle->setColour(juce::TextButton::textColourOnId, colour);
        addAndMakeVisible(toggle);
    }

    // The order matters: the attachment maps the parameter to an item by its position, and the
    // tests for type 3 rely on Notch being fourth. The items must be in place before
    // rebuildAttachments runs, because the attachment selects one as soon as it is made.
    typeBox.addItemList({ "Bell", "High Shelf", "Low Shelf", "Notch" }, 1); // as the parameter names them
    msBox.addItemList({ "Stereo", "Mid", "Side" }, 1);
    addAndMakeVisible(typeBox);
    addAndMakeVisible(msBox);

    static const char* tooltips[10] = { "Frequency",        "Gain / Slope / Depth", "Q / Bandwidth", "Spectral Density",
                                        "Threshold (dBFS)", "Ratio",                "Attack (ms)",   "Release (ms)",
                                        "Dynamic Range (dB)", "Lookahead (ms)" };
    auto all = knobs();
    // The tooltips are matched to the knobs by position alone, so the two lists must keep the same
    // order.
    for (size_t k = 0; k < all.size(); ++k)
    {
        auto* knob = all[k];
        knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 14);
        knob->setColour(juce::Slider::textBoxTextColourId, text);
        knob->setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
        knob->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00000000));
        knob->setTooltip(tooltips[k]);
        addAndMakeVisible(knob);
    }

    // This takes back what the loop above set for these two. A click must not flip the button
    // itself: switchMode writes the parameter, and the mirror then changes the button.
    spectralButton.setClickingTogglesState(false);
    dynButton.setClickingTogglesState(false);
    spectralButton.onClick = [this] { switchMode(true); };
    dynButton.onClick = [this] { switchMode(false); };
    // A slider attachment reports the start and end of a drag to the host by itself. The notch
    // form has none, so the drag opens the gesture here and onValueChange writes into it until the
    // drag ends.
    qKnob.onDragStart = [this]
    {
        if (qAttachment == nullptr)
            notchQGesture.begin(param("_q"));
    };
    qKnob.onDragEnd = [this] { notchQGesture.end(); };

    rebuildAttachments();
    startTimer(50);
}

BandControlStrip::~BandControlStrip()
{
    // These callbacks capture this, and notchQGesture is declared after the knobs, so it is
    // destroyed before them. Clearing the callbacks first means that a control can't reach it
    // while the members go.
    stopTimer();
    cancelPendingUpdate();
    typeBox.onChange = nullptr;
    qKnob.onValueChange = nullptr;
    qKnob.onDragStart = nullptr;
    qKnob.onDragEnd = nullptr;
}

// Index k means the same parameter here, in knobSuffixes and in the constructor's tooltips; a new
// knob has to go into all three at the same place.
std::array<FineSlider*, 10> BandControlStrip::knobs()
{
    return { &freqKnob,  &gainKnob,  &qKnob,       &densityKnob, &threshKnob,
             &ratioKnob, &attackKnob, &releaseKnob, &rangeKnob,   &lookaheadKnob };
}

std::array<const char*, 10> BandControlStrip::knobSuffixes() const
{
    return { "_freq", "_gain", "_q", "_spectdens", "_thresh", "_ratio", "_attack", "_release", "_dynrange",
             "_lookahead" };
}

juce::RangedAudioParameter* BandControlStrip::param(const char* suffix) const
{
    return parameters->getParameter(ParameterIds::band(bandIndex, suffix));
}

// Gives the value in the parameter's own units, not 0..1. An unknown suffix reads as 0, which the
// callers take as type Bell or as a switch that is off.
float BandControlStrip::raw(const char* suffix) const
{
    auto* value = parameters->getRawParameterValue(ParameterIds::band(bandIndex, suffix));
    return value != nullptr ? value->load() : 0.0f;
}

void BandControlStrip::setPlain(const char* suffix, float value)
{
    if (auto* p = param(suffix))
        ParameterGesture::setOnce(*p, value);
}

void BandControlStrip::setBandIndex(int newBandIndex)
{
    // The attachment test lets a call for the current band through if nothing has been bound yet.
    if (newBandIndex == bandIndex && freqAttachment != nullptr)
        return;
    // The index is held to 0..7 because it goes straight into the eight-entry snapshot arrays: 9
    // becomes 7 and -2 becomes 0.
    bandIndex = juce::jlimit(0, 7, newBandIndex);
    rebuildAttachments();
    repaint();
}

void BandControlStrip::rebuildAttachments()
{
    // Binding the type box can change its selection and so call the onChange left from the last
    // build. The flag keeps that from queuing another rebuild.
    rebuilding = true;
    ++rebuildCount;
    // A notch drag still under way belongs to the Q it began on, so its gesture is closed before
    // the knob is bound again.
    notchQGesture.end();
    // All old attachments go before any new one is made. Assigning over a live one would build the
    // new attachment first; that pushes the new band's value into the control, and the old
    // attachment, still listening, would write it to the previous band.
    for (auto* a : { &onAttachment, &soloAttachment, &sidechainAttachment })
        a->reset();
    spectralMirror.reset();
    dynMirror.reset();
    for (auto* a : { &freqAttachment, &gainAttachment, &qAttachment, &densityAttachment, &threshAttachment,
                     &ratioAttachment, &attackAttachment, &releaseAttachment, &rangeAttachment, &lookaheadAttachment })
        a->reset();
    typeAttachment.reset();
    msAttachment.reset();

    const auto colour = bandColour(bandIndex);
    for (auto* toggle : { &onButton, &sidechainButton, &spectralButton, &dynButton })
    {
        toggle->setColour(juce::TextButton::buttonOnColourId, withAlpha(colour, 0x40));
        toggle->setColour(juce::TextButton::textColourOnId, colour);
        toggle->setColour(juce::TextButton::textColourOffId, withAlpha(colour, 0x80));
        toggle->repaint();
    }
    for (auto* knob : knobs())
        knob->setColour(juce::Slider::thumbColourId, colour);
    // What a screen reader says: the band, then the control.
    const auto band = "Band " + juce::String(bandIndex + 1) + " ";
    const std::pair<juce::Component*, const char*> titles[] = {
        { &onButton, "on" },           { &soloButton, "solo" },          { &sidechainButton, "side chain" },
        { &typeBox, "type" },          { &msBox, "stereo, mid or side" }, { &freqKnob, "frequency" },
        { &gainKnob, "gain" },         { &qKnob, "Q" },                  { &spectralButton, "spectral" },
        { &densityKnob, "spectral density" }, { &dynButton, "dynamic" }, { &threshKnob, "threshold" },
        { &ratioKnob, "ratio" },       { &attackKnob, "attack" },        { &releaseKnob, "release" },
        { &rangeKnob, "dynamic range" }, { &lookaheadKnob, "look-ahead" } };
    for (const auto& [component, title] : titles)
        component->setTitle(band + title);

    auto& tree = *parameters;
    auto id = [this](const char* suffix) { return ParameterIds::band(bandIndex, suffix); };
    onAttachment = std::make_unique<ButtonAttachment>(tree, id("_enabled"), onButton);
    soloAttachment = std::make_unique<ButtonAttachment>(tree, id("_solo"), soloButton);
    sidechainAttachment = std::make_unique<ButtonAttachment>(tree, id("_sidechain"), sidechainButton);
    freqAttachment = std::make_unique<SliderAttachment>(tree, id("_freq"), freqKnob);
    gainAttachment = std::make_unique<SliderAttachment>(tree, id("_gain"), gainKnob);

    // The form follows the type parameter. In notch form qAttachment stays null, and the drag
    // handler and the double-click default below use that to tell which scale the knob has.
    if (int(raw("_type")) == 3)
        buildNotchForm();
    else
    {
        // The notch handler has to go before the ordinary attachment sets the knob. Otherwise a
        // plain Q of 1 would be read as a notch position, clamped to 10 and written back as Q 0.1.
        qKnob.onValueChange = nullptr;
        qKnob.textFromValueFunction = nullptr;
        qKnob.valueFromTextFunction = nullptr;
        qAttachment = std::make_unique<SliderAttachment>(tree, id("_q"), qKnob);
    }

    typeAttachment = std::make_unique<ComboBoxAttachment>(tree, id("_type"), typeBox);
    // This also fires when the host changes the type, since the attachment sets the box with a
    // notification. The Q knob therefore changes form in either case.
    typeBox.onChange = [this]
    {
        if (!rebuilding)
            triggerAsyncUpdate();
    };
    msAttachment = std::make_unique<ComboBoxAttachment>(tree, id("_msmode"), msBox);
    // One way only, from parameter to button, and without a notification. The suffix must name an
    // existing parameter, because the result of param is dereferenced.
    auto mirror = [this](const char* suffix, juce::Button& button)
    {
        auto attachment = std::make_unique<juce::ParameterAttachment>(
            *param(suffix), [&button](float value) { button.setToggleState(value >= 0.5f, juce::dontSendNotification); });
        // A bare ParameterAttachment does not send the current value when it is made. Without this
        // call the button would keep showing the previous band's state until the parameter next
        // changed.
        attachment->sendInitialUpdate();
        return attachment;
    };
    spectralMirror = mirror("_spectral", spectralButton);
    densityAttachment = std::make_unique<SliderAttachment>(tree, id("_spectdens"), densityKnob);
    dynMirror = mirror("_dynon", dynButton);
    threshAttachment = std::make_unique<SliderAttachment>(tree, id("_thresh"), threshKnob);
    ratioAttachment = std::make_unique<SliderAttachment>(tree, id("_ratio"), ratioKnob);
    attackAttachment = std::make_unique<SliderAttachment>(tree, id("_attack"), attackKnob);
    releaseAttachment = std::make_unique<SliderAttachment>(tree, id("_release"), releaseKnob);
    rangeAttachment = std::make_unique<SliderAttachment>(tree, id("_dynrange"), rangeKnob);
    lookaheadAttachment = std::make_unique<SliderAttachment>(tree, id("_lookahead"), lookaheadKnob);

    auto all = knobs();
    const auto suffixes = knobSuffixes();
    for (size_t k = 0; k < all.size(); ++k)
    {
        auto* p = param(suffixes[k]);
        if (p == nullptr)
            continue;
        // The default is turned from 0..1 into the parameter's units, which is what an attached
        // knob holds. The notch knob needs one more step: a default Q of 1.0 would become 0.9 /
        // 9.9 * 30 + 10, about 12.7.
        double reset = p->convertFrom0to1(p->getDefaultValue());
        if (all[k] == &qKnob && qAttachment == nullptr)
            reset = notchKnobFromQ(float(reset));
        all[k]->setDoubleClickReturnValue(true, reset);
    }
    rebuilding = false;
}

// Puts the Q knob on its 10..40 scale, a straight-line mapping of Q 0.1..10, so that Q 5.05 stands
// at 25. The change handler is installed last, so setting the range and the starting value can't
// write the parameter.
void BandControlStrip::buildNotchForm()
{
    qAttachment.reset();
    qKnob.onValueChange = nullptr;
    // Continuous, so that a reset lands on the Q's own default rather than the nearest tenth.
    qKnob.setNormalisableRange(juce::NormalisableRange<double>(10.0, 40.0));
    qKnob.setValue(notchKnobFromQ(raw("_q")), juce::dontSendNotification);
    qKnob.setNumDecimalPlacesToDisplay(1);
    qKnob.textFromValueFunction = [](double v) { return juce::String(v, 1); };
    // Text that can't be parsed gives back the present value, so the knob stays where it is.
    qKnob.valueFromTextFunction = [this](const juce::String& t)
    { return double(ValueText::parse(ValueText::Unit::plain, t).value_or(float(qKnob.getValue()))); };
    // The value was set before the text functions were in place, so the box has to be filled again
    // with them.
    qKnob.updateText();
    qKnob.onValueChange = [this]
    {
        const float q = qFromNotchKnob(float(qKnob.getValue()));
        // Within a drag the values share the open gesture; a change from elsewhere is written as a
        // gesture of its own.
        if (notchQGesture.isOpen())
            notchQGesture.set(q);
        else
            setPlain("_q", q);
    };
}

// Holds the five settings that the two modes share. Density and look-ahead are not kept, as each
// serves one mode only.
BandControlStrip::DynamicsSnapshot BandControlStrip::captureDynamics() const
{
    return { true, raw("_thresh"), raw("_ratio"), raw("_attack"), raw("_release"), raw("_dynrange") };
}

void BandControlStrip::switchMode(bool spectralClicked)
{
    // A user's click on SPEC or DYN: the switch flips, and a mode switched on gets its own
    // dynamics settings back (first time: the current ones with a range that suits the mode).
    // One undo step, one gesture per parameter.
    const UndoHistory::Step step(session.undoHistory());
    auto& own = spectralClicked ? spectralSnapshots[size_t(bandIndex)] : dynamicSnapshots[size_t(bandIndex)];
    auto& other = spectralClicked ? dynamicSnapshots[size_t(bandIndex)] : spectralSnapshots[size_t(bandIndex)];
    const char* ownSwitch = spectralClicked ? "_spectral" : "_dynon";
    const char* otherSwitch = spectralClicked ? "_dynon" : "_spectral";
    // Read from the parameter, since the click has not changed the button. A value below 0.5 means
    // the mode is off and this click turns it on.
    const bool nowOn = raw(ownSwitch) < 0.5f;

    if (!nowOn)
    {
        // Switching off only stores the settings; the parameters keep their values until a mode is
        // switched on again.
        own = captureDynamics();
        setPlain(ownSwitch, 0.0f);
        return;
    }
    // A click leaves at most one of the two modes on. The other mode's settings must be captured
    // before the writes at the end replace them. With DYN on at range -10, a first click on SPEC
    // stores -10 for DYN and sets -3; a later click on DYN stores -3 for SPEC and brings back -10.
    if (raw(otherSwitch) > 0.5f)
    {
        other = captureDynamics();
        setPlain(otherSwitch, 0.0f);
    }
    setPlain(ownSwitch, 1.0f);
    if (!own.valid)
    {
        own = captureDynamics();
        own.range = spectralClicked ? -3.0f : -18.0f;
    }
    setPlain("_thresh", own.threshold);
    setPlain("_ratio", own.ratio);
    setPlain("_attack", own.attack);
    setPlain("_release", own.release);
    setPlain("_dynrange", own.range);
}

void BandControlStrip::timerCallback()
{
    soloBlinkOn = (juce::Time::getMillisecondCounter() / 1000) % 2 == 0; // a second on, a second off

    // The solo button's colours change only with its state or the blink.
    const int soloLook = soloButton.getToggleState() ? (soloBlinkOn ? 2 : 1) : 0;
    if (soloLook != shownSoloLook)
    {
        shownSoloLook = soloLook;
        const bool soloed = soloLook > 0;
        soloButton.setColour(juce::TextButton::buttonOnColourId,
                             soloed ? withAlpha(solo, soloBlinkOn ? 0xe6 : 0x0d) : withAlpha(solo, 0x40));
        soloButton.setColour(juce::TextButton::textColourOnId,
                             soloed && !soloBlinkOn ? withAlpha(solo, 0x26) : solo);
    }

    // Read through the cache: a timer tick builds no parameter names.
    const auto& band = cache.bands[size_t(bandIndex)];
    {
        const bool notch = int(band.type->load()) == 3;
        // An empty optional differs from both true and false, so the first tick sets the tooltips
        // whatever the type is.
        if (notch != shownNotchTooltips)
        {
            shownNotchTooltips = notch;
            gainKnob.setTooltip(notch ? "Notch Depth (dB)" : "Gain (dB)");
            qKnob.setTooltip(notch ? "Notch Width Q 10-40" : "Q / Bandwidth");
        }
        if (notch)
        {
            // Without an attachment this poll is how the host's or an undo's change of Q reaches
            // the notch knob. Differences up to 0.05, half a displayed tenth, are left alone as
            // rounding, and no notification is sent, so the value is not written back.
            const float k = notchKnobFromQ(band.q->load());
            if (std::abs(float(qKnob.getValue()) - k) > 0.05f)
                qKnob.setValue(k, juce::dontSendNotification);
        }
    }
    // The strip's own paint shows the gain knob's caption (GAIN or DEPTH) and the blinking solo.
    const int look = (int(band.type->load()) == 3 ? 1 : 0) + (soloButton.getToggleState() && soloBlinkOn ? 2 : 0);
    if (look != shownLook)
    {
        shownLook = look;
        repaint();
    }

    // Dynamic, spectral, solo and side chain act in Zero Latency only; the other modes play the
    // band's curve, and the window says so rather than ignoring the controls silently.
    const bool zeroLatency = cache.mode() == ProcessingMode::zeroLatency;
    if (showsZeroLatency != zeroLatency)
    {
        showsZeroLatency = zeroLatency;
        const juce::String elsewhere = zeroLatency ? "" : " - acts in Zero Latency mode only: Natural Phase and "
                                                          "Linear Phase play the band's curve";
        spectralButton.setTooltip("Spectral: track and cut up to five resonances" + elsewhere);
        dynButton.setTooltip("Dynamic: the gain follows the level" + elsewhere);
        soloButton.setTooltip("Solo: hear this band's region alone" + elsewhere);
        sidechainButton.setTooltip("Side chain: the detector listens to channels 3 and 4" + elsewhere);
        const std::pair<FineSlider*, const char*> dynamicsKnobs[] = {
            { &densityKnob, "Spectral Density" }, { &threshKnob, "Threshold (dBFS)" }, { &ratioKnob, "Ratio" },
            { &attackKnob, "Attack (ms)" },       { &releaseKnob, "Release (ms)" },    { &rangeKnob, "Dynamic Range (dB)" },
            { &lookaheadKnob, "Lookahead (ms)" } };
        for (const auto& [knob, tip] : dynamicsKnobs)
            knob->setTooltip(tip + elsewhere);
        for (auto* button : { &spectralButton, &dynButton, &soloButton, &sidechainButton })
            button->setEnabled(zeroLatency);
    }

    const bool spectral = zeroLatency && spectralButton.getToggleState();
    const bool dynamic = zeroLatency && dynButton.getToggleState();
    // Density belongs to the spectral mode and look-ahead to the dynamic one, while the five knobs
    // between them serve either. Outside Zero Latency both flags are false and all seven are
    // disabled.
    densityKnob.setEnabled(spectral);
    for (auto* knob : { &threshKnob, &ratioKnob, &attackKnob, &releaseKnob, &rangeKnob })
        knob->setEnabled(spectral || dynamic);
    lookaheadKnob.setEnabled(dynamic);
}

void BandControlStrip::resized()
{
    const int W = getWidth(), H = getHeight();
    const int b = std::min(26, (H - 6) / 3);
    const int m = std::min(22, (H - 8) / 2);
    // 197 is the width taken by everything but the ten knobs. At W = 897 each knob gets 70 and the
    // last ends at 197 + 700 = 897. Below W = 557 the minimum of 36 takes over.
    const int c = std::max(36, (W - 197) / 10);
    const int knobHeight = H - 30;

    onButton.setBounds(3, 1, 32, b - 1);
    soloButton.setBounds(3, b + 1, 32, b - 1);
    sidechainButton.setBounds(3, 2 * b + 1, 32, b - 1);
    // Each box under its caption.
    typeBox.setBounds(38, 13, 80, m);
    // The 15 pixels below the type box leave room for the M/S caption, which paint places 11 above
    // this box.
    msBox.setBounds(38, m + 28, 80, m);
    freqKnob.setBounds(121, 0, c, knobHeight);
    gainKnob.setBounds(121 + c, 0, c, knobHeight);
    qKnob.setBounds(121 + 2 * c, 0, c, knobHeight);
    spectralButton.setBounds(124 + 3 * c, 1, 32, b - 1);
    densityKnob.setBounds(159 + 3 * c, 0, c, knobHeight);
    dynButton.setBounds(162 + 4 * c, 1, 32, b - 1);
    int x = 197 + 4 * c;
    for (auto* knob : { &threshKnob, &ratioKnob, &attackKnob, &releaseKnob, &rangeKnob, &lookaheadKnob })
    {
        knob->setBounds(x, 0, c, knobHeight);
        x += c;
    }
}

void BandControlStrip::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // The same formula as in resized; change both together. e and f are the left edges of the SPEC
    // and DYN buttons, where the sections begin.
    const int c = std::max(36, (W - 197) / 10);
    const int e = 124 + 3 * c, f = 162 + 4 * c;
    const auto colour = bandColour(bandIndex);
    const float fw = float(W), fh = float(H);

    g.setColour(background);
    painter.fillRoundedRectangle(g, { 0.0f, 0.0f, fw, fh }, 6.0f);
    g.setColour(withAlpha(colour, 0xd9));
    painter.fillRoundedRectangle(g, { 0.0f, 0.0f, fw, 3.0f }, 1.5f);
    g.setColour(withAlpha(colour, 0x33));
    painter.drawRoundedRectangle(g, { 0.5f, 0.5f, std::max(fw - 1.0f, 0.0f), std::max(fh - 1.0f, 0.0f) }, 6.0f, 0.5f);
    g.setColour(withAlpha(colour, 0x0f));
    g.fillRect(0, 0, e, H);
    // At a height of 12 or less the dividers would have no length left.
    if (H - 6 > 6)
    {
        g.setColour(withAlpha(colour, 0x66));
        g.fillRect(e, 6, 1, H - 12);
        g.fillRect(f, 6, 1, H - 12);
    }

    using Box = juce::Rectangle<int>;
    const auto centred = juce::Justification::centred, left = juce::Justification::centredLeft;
    g.setFont(painter.font(10.5f, true));
    g.setColour(withAlpha(colour, 0xe6));
    painter.text(g, "EQ", Box(3, H - 14, e - 3, 12), left);
    painter.text(g, "SPECTRAL", Box(e + 3, H - 14, c + 35, 12), left);
    painter.text(g, "DYNAMIC", Box(165 + 4 * c, H - 14, 60, 12), left);

    g.setFont(painter.font(9.5f, true));
    g.setColour(text);
    painter.text(g, "TYPE", Box(typeBox.getX(), typeBox.getY() - 11, typeBox.getWidth(), 10), centred);
    painter.text(g, "M/S", Box(msBox.getX(), msBox.getY() - 11, msBox.getWidth(), 10), centred);

    g.setFont(painter.font(11.5f, true));
    g.setColour(label);
    const bool notch = int(cache.bands[size_t(bandIndex & 7)].type->load()) == 3;
    painter.text(g, "FREQ", Box(121, H - 30, c, 16), centred);
    painter.text(g, notch ? "DEPTH" : "GAIN", Box(121 + c, H - 30, c, 16), centred);
    painter.text(g, "Q", Box(121 + 2 * c, H - 30, c, 16), centred);
    painter.text(g, "DENSITY", Box(densityKnob.getX(), H - 30, densityKnob.getWidth(), 16), centred);
    // The space after the fourth knob is split among six captions. At W = 897, with c = 70, this
    // gives 420 / 6 = 70, the width of the knobs above.
    const int d = (W - 4 * c - 197) / 6;
    static const char* dynamics[] = { "THRESH", "RATIO", "ATTACK", "RELEASE", "RANGE", "LOOKAHEAD" };
    for (int k = 0; k < 6; ++k)
        painter.text(g, dynamics[k], Box(200 + 4 * c + k * d, H - 30, d, 16), centred);

    // A parent paints before its children, so this glow lies beneath the solo button. It follows
    // the same blink flag as the button's colours.
    if (soloButton.getToggleState() && soloBlinkOn)
    {
        const auto s = soloButton.getBounds().toFloat();
        g.setColour(withAlpha(solo, 0x80));
        painter.fillRoundedRectangle(g, s, 4.0f);
        g.setColour(solo);
        painter.drawRoundedRectangle(g, { s.getX() + 0.5f, s.getY() + 0.5f, std::max(s.getWidth() - 1.0f, 0.0f),
                                          std::max(s.getHeight() - 1.0f, 0.0f) }, 4.0f, 1.5f);
    }
}
