/*
 * Lists the bands as rows sorted by frequency, with editable frequency and gain labels. A 50 ms
 * timer calls refreshRows, which compares a snapshot of the values with the last one shown and
 * touches labels, layout and paint only if they differ. Labels belong to bands and are moved
 * between rows; rowOrder translates a row into a band for layout, mouse and paint alike. Clicks
 * and edits select a band and report it through onBandSelected, and typed values go to the
 * parameters as single gestures.
 */
#include "controls/BandListPanel.h"
#include "controls/Palette.h"
#include "controls/ParameterGesture.h"
#include "processor/ValueText.h"

#include <algorithm>

using namespace Palette;

BandListPanel::BandListPanel(Session& sessionToEdit)
    : session(sessionToEdit), parameters(sessionToEdit.parameterValues())
{
    for (size_t i = 0; i < 8; ++i)
    {
        freqLabels[i].setFont(font(18.0f));
        freqLabels[i].setColour(juce::Label::textColourId, text);
        gainLabels[i].setFont(font(14.0f));
        for (auto* label : { &freqLabels[i], &gainLabels[i] })
        {
            label->setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
            label->setColour(juce::Label::outlineWhenEditingColourId, accent);
            label->setColour(juce::TextEditor::textColourId, text);
            label->setColour(juce::TextEditor::backgroundColourId, panel);
            // One click opens the editor, and losing the focus keeps the typed text rather than
            // dropping it.
            label->setEditable(true, true, false);
            label->setTitle("Band " + juce::String(int(i) + 1) + (label == &freqLabels[i] ? " frequency" : " gain"));
            label->setDescription("Type a value: 2k, 1.5 kHz, 800 Hz; -3 dB, +3");
            label->addListener(this);
            // The labels cover part of each row, so the panel listens to their clicks too;
            // mouseDown then selects the band under the label.
            label->addMouseListener(this, false);
            addAndMakeVisible(label);
        }
    }
    startTimer(50);
}

BandListPanel::~BandListPanel()
{
    stopTimer();
}

juce::String BandListPanel::frequencyText(float hz)
{
    // Below 1000 the fraction is cut off, not rounded: 440.7 gives "440", while 1500 gives "1.5k".
    return hz >= 1000.0f ? juce::String(hz / 1000.0f, 1) + "k" : juce::String(int(hz));
}

juce::String BandListPanel::gainText(float dB)
{
    return (dB >= 0.0f ? "+" : "") + juce::String(dB, 1) + "dB";
}

void BandListPanel::timerCallback()
{
    // Setting a label's text closes its editor, so the rows rest while someone is typing.
    if (!editingLabel)
        refreshRows();
}

void BandListPanel::refreshRows()
{
    // Rows by rising frequency, top to bottom, as the tabs run left to right; what the rows show
    // of them, so that they are touched and repainted only when it changes.
    const int count = std::clamp(numBands, 0, 8);
    std::array<int, 8> order {};
    for (int r = 0; r < count; ++r)
        order[size_t(r)] = r;
    const auto& bands = parameters.bands;
    // An insertion sort: stable, like std::stable_sort, without its temporary buffer.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && bands[size_t(order[size_t(j)])].freq->load() < bands[size_t(order[size_t(j - 1)])].freq->load(); --j)
            std::swap(order[size_t(j)], order[size_t(j - 1)]);
    // The count, the selected band, then four numbers for each row; slots of absent rows stay 0.
    std::array<float, 2 + 4 * 8> look {};
    look[0] = float(count);
    look[1] = float(selectedBand);
    for (int r = 0; r < count; ++r)
    {
        const auto& band = bands[size_t(order[size_t(r)])];
        look[size_t(2 + 4 * r)] = float(order[size_t(r)]);
        // Switch and type share one number: a notch gives 7 when on and 3 when off, so the types 0
        // to 3 never collide.
        look[size_t(3 + 4 * r)] = band.enabled->load() * 4.0f + band.type->load();
        look[size_t(4 + 4 * r)] = band.freq->load();
        look[size_t(5 + 4 * r)] = band.gain->load();
    }
    if (look == shownLook)
        return;
    // Labels are laid out again only if the count or the order changed, not for a mere change of
    // value.
    const bool moved = look[0] != shownLook[0]
                       || !std::equal(order.begin(), order.begin() + count, rowOrder.begin(), rowOrder.end());
    shownLook = look;

    for (int r = 0; r < count; ++r)
    {
        const int f = order[size_t(r)];
        const auto& band = bands[size_t(f)];
        const float gain = band.gain->load();
        const bool enabled = band.enabled->load() > 0.5f;
        // No notification, or labelTextChanged would write the rounded text back: 1234 Hz is shown
        // as "1.2k" and would become 1200.
        freqLabels[size_t(f)].setText(frequencyText(band.freq->load()), juce::dontSendNotification);
        freqLabels[size_t(f)].setColour(juce::Label::textColourId, enabled ? text : label);
        gainLabels[size_t(f)].setText(gainText(gain), juce::dontSendNotification);
        gainLabels[size_t(f)].setColour(juce::Label::textColourId, gain > 0.01f    ? withAlpha(green, 0xe6)
                                                                   : gain < -0.01f ? withAlpha(red, 0xe6)
                                                                                   : label);
    }
    if (moved)
    {
        // layoutRows reads rowOrder, so it has to be stored first.
        rowOrder.assign(order.begin(), order.begin() + count);
        layoutRows();
    }
    repaint();
}

void BandListPanel::layoutRows()
{
    // The smaller of the two counts keeps the row index within rowOrder when numBands is ahead of
    // the last refresh.
    const int rows = std::min(numBands, int(rowOrder.size()));
    for (int r = 0; r < rows; ++r)
    {
        const auto f = size_t(rowOrder[size_t(r)]);
        freqLabels[f].setBounds(48, 72 * r + 23, 60, 40);
        gainLabels[f].setBounds(48, 72 * r + 58, 64, 40);
    }
    // Only rows that come or go change their visibility: hiding a label drops its keyboard focus.
    for (size_t i = 0; i < 8; ++i)
    {
        const bool shown = std::find(rowOrder.begin(), rowOrder.begin() + rows, int(i)) != rowOrder.begin() + rows;
        freqLabels[i].setVisible(shown);
        gainLabels[i].setVisible(shown);
    }
}

int BandListPanel::bandOf(const juce::Component* component) const
{
    for (int i = 0; i < 8; ++i)
        if (component == &freqLabels[size_t(i)] || component == &gainLabels[size_t(i)])
            return i;
    return -1;
}

void BandListPanel::select(int band)
{
    // Stored before the callback runs, so code called from there already finds the new selection.
    selectedBand = band;
    if (onBandSelected)
        onBandSelected(band);
    repaint();
}

void BandListPanel::mouseDown(const juce::MouseEvent& e)
{
    if (const int band = bandOf(e.eventComponent); band >= 0)
    {
        if (band != selectedBand)
            select(band);
        return;
    }
    const int y = e.getEventRelativeTo(this).getPosition().y;
    // The header needs its own test: integer division turns y = 10 into row 0, because -14 / 72 is
    // 0.
    if (y < 24)
        return;
    // With three bands, y = 200 gives 176 / 72 = 2, the last band, and y = 240 gives 3, which
    // equals numBands and so means the add row.
    const int row = (y - 24) / 72;
    if (row == numBands && numBands < 8)
    {
        if (onAddBand) // the "+ add band" row
            onAddBand();
        return;
    }
    if (row >= numBands || row >= int(rowOrder.size()))
        return;
    select(rowOrder[size_t(row)]);
}

void BandListPanel::editorShown(juce::Label* label, juce::TextEditor&)
{
    // An editor can also open from the keyboard, by tabbing into the label, so the selection is
    // made to follow here as well as in mouseDown.
    editingLabel = true;
    const int band = bandOf(label);
    if (band >= 0 && band != selectedBand)
        select(band);
}

void BandListPanel::setPlain(int band, const char* suffix, float value)
{
    if (auto* param = session.parameterTree().getParameter(ParameterIds::band(band, suffix)))
        ParameterGesture::setOnce(*param, value);
}

void BandListPanel::labelTextChanged(juce::Label* label)
{
    const int band = bandOf(label);
    if (band < 0)
        return;
    // Typed as people type ("2k", "1,5 kHz", "-3 dB"); anything else leaves the value, and the
    // row shows it again at the next refresh.
    const bool frequency = label == &freqLabels[size_t(band)];
    const auto typed = ValueText::parse(frequency ? ValueText::Unit::hertz : ValueText::Unit::decibels, label->getText());
    if (typed)
        setPlain(band, frequency ? "_freq" : "_gain", *typed);
    // The count is never negative, so -1 makes the comparison in refreshRows fail. Without it,
    // rejected text or an unchanged value would leave the snapshot equal and the typed text
    // standing.
    shownLook[0] = -1.0f; // the row shows its value again, whatever was typed
    refreshRows();
}

void BandListPanel::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll(background);
    g.setColour(outline);
    if (H > 0)
        g.fillRect(W - 1, 0, 1, H);

    g.setColour(panel);
    g.fillRect(0, 0, W, 24);
    g.setColour(outline);
    if (W > 0)
        g.fillRect(0, 23, W, 1);
    g.setFont(painter.font(12.0f));
    g.setColour(label);
    painter.text(g, "BANDS", juce::Rectangle<int>(0, 0, W, 24), juce::Justification::centred);

    static const char* typeNames[] = { "Bell", "High Shelf", "Low Shelf", "Notch" }; // as the parameter names them
    for (int r = 0; r < numBands; ++r)
    {
        // Until a refresh has ordered a newly added row, it is drawn as the band with the row's
        // own number.
        const int f = r < int(rowOrder.size()) ? rowOrder[size_t(r)] : r;
        const int y0 = 72 * r + 24;
        const auto colour = bandColour(f);
        const auto& band = parameters.bands[size_t(f & 7)];
        const bool enabled = band.enabled->load() > 0.5f;
        const int type = int(band.type->load());

        if (f == selectedBand)
        {
            g.setColour(withAlpha(panel, 0xe6));
            g.fillRect(0, y0, W - 1, 72);
            g.setColour(colour);
            g.fillRect(0, y0, 3, 72);
        }
        g.setColour(enabled ? colour : withAlpha(colour, 0x4c));
        painter.fillEllipse(g, { 8.0f, float(y0 + 30), 12.0f, 12.0f });

        g.setFont(painter.font(18.0f));
        g.setColour(enabled ? text : textDim);
        painter.text(g, bandNumber(f), juce::Rectangle<int>(24, y0, 18, 72), juce::Justification::centredLeft);

        g.setFont(painter.font(13.0f));
        g.setColour(enabled ? label : textDim);
        // A type outside 0..3 is drawn as "?" instead of reading past the names.
        painter.text(g, type >= 0 && type < 4 ? typeNames[type] : "?", juce::Rectangle<int>(48, y0, W - 52, 72),
                     juce::Justification::centredLeft);

        if (W - 4 > 4)
        {
            g.setColour(withAlpha(outline, 0x66));
            g.fillRect(4, y0 + 71, W - 8, 1);
        }
    }

    // This row sits just below the last band, where mouseDown finds row == numBands; with eight
    // bands both leave it out.
    if (numBands < 8)
    {
        g.setFont(painter.font(11.0f));
        g.setColour(label);
        painter.text(g, "+ add band", juce::Rectangle<int>(0, 72 * numBands + 24, W, 72), juce::Justification::centred);
    }
}
