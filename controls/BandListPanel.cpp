#include "controls/BandListPanel.h"
#include "controls/Palette.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <algorithm>

using namespace Palette;

BandListPanel::BandListPanel(OrvaneTesselAudioProcessor& processorToUse) : processor(processorToUse)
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
            label->setEditable(true, true, false);
            label->addListener(this);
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
    return hz >= 1000.0f ? juce::String(hz / 1000.0f, 1) + "k" : juce::String(int(hz));
}

juce::String BandListPanel::gainText(float dB)
{
    return (dB >= 0.0f ? "+" : "") + juce::String(dB, 1) + "dB";
}

void BandListPanel::timerCallback()
{
    if (editingLabel)
        return;

    auto raw = [this](int band, const char* suffix)
    { return processor.apvts.getRawParameterValue(ParameterIds::band(band, suffix))->load(); };

    rowOrder.resize(size_t(std::clamp(numBands, 0, 8)));
    for (size_t r = 0; r < rowOrder.size(); ++r)
        rowOrder[r] = int(r);
    std::sort(rowOrder.begin(), rowOrder.end(), [&](int a, int b) { return raw(a, "_freq") > raw(b, "_freq"); });

    for (int f : rowOrder)
    {
        const float freq = raw(f, "_freq"), gain = raw(f, "_gain");
        const bool enabled = raw(f, "_enabled") > 0.5f;
        freqLabels[size_t(f)].setText(frequencyText(freq), juce::dontSendNotification);
        freqLabels[size_t(f)].setColour(juce::Label::textColourId, enabled ? text : textDim);
        gainLabels[size_t(f)].setText(gainText(gain), juce::dontSendNotification);
        gainLabels[size_t(f)].setColour(juce::Label::textColourId,
                                        gain > 0.01f    ? withAlpha(green, 0xe6)
                                        : gain < -0.01f ? withAlpha(red, 0xe6)
                                                        : textDim);
    }
    layoutRows();
    repaint();
}

void BandListPanel::layoutRows()
{
    for (size_t i = 0; i < 8; ++i)
    {
        freqLabels[i].setVisible(false);
        gainLabels[i].setVisible(false);
    }
    for (int r = 0; r < numBands && r < int(rowOrder.size()); ++r)
    {
        const auto f = size_t(rowOrder[size_t(r)]);
        freqLabels[f].setBounds(48, 72 * r + 23, 60, 40);
        gainLabels[f].setBounds(48, 72 * r + 58, 64, 40);
        freqLabels[f].setVisible(true);
        gainLabels[f].setVisible(true);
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
    if (y < 24)
        return;
    const int row = (y - 24) / 72;
    if (row >= numBands || row >= int(rowOrder.size()))
        return;
    select(rowOrder[size_t(row)]);
}

void BandListPanel::editorShown(juce::Label* label, juce::TextEditor&)
{
    editingLabel = true;
    const int band = bandOf(label);
    if (band >= 0 && band != selectedBand)
        select(band);
}

void BandListPanel::setPlain(int band, const char* suffix, float value)
{
    if (auto* param = processor.apvts.getParameter(ParameterIds::band(band, suffix)))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

void BandListPanel::labelTextChanged(juce::Label* label)
{
    const int band = bandOf(label);
    if (band < 0)
        return;
    const auto typed = label->getText().trim();
    float value = float(typed.getDoubleValue());
    if (label == &freqLabels[size_t(band)])
    {
        if (typed.endsWithIgnoreCase("k"))
            value *= 1000.0f;
        setPlain(band, "_freq", juce::jlimit(20.0f, 20000.0f, value));
    }
    else
        setPlain(band, "_gain", juce::jlimit(-18.0f, 18.0f, value));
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
    g.setFont(font(12.0f));
    g.setColour(label);
    g.drawText("BANDS", 0, 0, W, 24, juce::Justification::centred, true);

    static const char* typeNames[] = { "Bell", "H.Shelf", "L.Shelf", "Notch" };
    for (int r = 0; r < numBands; ++r)
    {
        const int f = r < int(rowOrder.size()) ? rowOrder[size_t(r)] : r;
        const int y0 = 72 * r + 24;
        const auto colour = bandColour(f);
        const bool enabled = processor.apvts.getRawParameterValue(ParameterIds::band(f, "_enabled"))->load() > 0.5f;
        const int type = int(processor.apvts.getRawParameterValue(ParameterIds::band(f, "_type"))->load());

        if (f == selectedBand)
        {
            g.setColour(withAlpha(panel, 0xe6));
            g.fillRect(0, y0, W - 1, 72);
            g.setColour(colour);
            g.fillRect(0, y0, 3, 72);
        }
        g.setColour(enabled ? colour : withAlpha(colour, 0x4c));
        g.fillEllipse(8.0f, float(y0 + 30), 12.0f, 12.0f);

        g.setFont(font(18.0f));
        g.setColour(enabled ? text : textDim);
        g.drawText(juce::String(f + 1), 24, y0, 18, 72, juce::Justification::centredLeft, true);

        g.setFont(font(13.0f));
        g.setColour(enabled ? label : textDim);
        g.drawText(type >= 0 && type < 4 ? typeNames[type] : "?", 48, y0, 62, 72, juce::Justification::centredLeft,
                   true);

        if (W - 4 > 4)
        {
            g.setColour(withAlpha(outline, 0x66));
            g.fillRect(4, y0 + 71, W - 8, 1);
        }
    }

    if (numBands < 8)
    {
        g.setFont(font(11.0f));
        g.setColour(withAlpha(textDim, 0x80));
        g.drawText("+ add band", 0, 72 * numBands + 24, W, 72, juce::Justification::centred, true);
    }
}
