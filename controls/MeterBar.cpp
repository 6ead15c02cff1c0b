/*
 * Turns linear levels into a painted stereo meter driven by its own timer. tick() reads the
 * atomics, moves the held peaks and compares the result with what was last shown, and a difference
 * makes the timer ask for a repaint. paint() then loads the RMS and correlation values afresh and
 * gives each channel to paintChannel(). The held values are plain members because timer and paint
 * callbacks both run on the message thread.
 */
#include "controls/MeterBar.h"
#include "controls/Palette.h"

using namespace Palette;

namespace
{
float position(float dB)
{
    // Maps -60 dB to 0 and +6 dB to 1, clamping beyond; 0 dB lands at 60 / 66, about 0.91.
    return juce::jlimit(0.0f, 1.0f, (dB + 60.0f) / 66.0f);
}

float toDb(float linear)
{
    // Zero and negative input skip the logarithm and give -80, which is below the scale and so
    // leaves the bar empty. An input of 0.5 gives about -6 dB.
    return linear > 0.0f ? std::max(20.0f * std::log10(linear), -80.0f) : -80.0f;
}
} // namespace

MeterBar::MeterBar()
{
    // Opaque means JUCE does not paint the parent behind the meter, so paint() has to cover every
    // pixel.
    setOpaque(true);
    // About 30 ticks a second, which makes the 60-tick peak hold last about 2 s and the fall about
    // 15 dB a second.
    startTimer(33);
}

MeterBar::~MeterBar()
{
    stopTimer();
}

int MeterBar::correlationTrackHeight(int meterHeight, int barHeight)
{
    // Track from h + 15, then a 1 px gap, the 11 px caption and 1 px of margin.
    return juce::jlimit(0, 8, meterHeight - (barHeight + 15) - 13);
}

void MeterBar::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll(background); // opaque: the corners outside the rounded frame are the panel's
    g.setColour(backgroundDeep);
    painter.fillRoundedRectangle(g, { 0.0f, 0.0f, float(W), float(H) }, 4.0f);
    g.setColour(outline);
    painter.drawRoundedRectangle(g, { 0.5f, 0.5f, float(W) - 1.0f, float(H) - 1.0f }, 4.0f, 0.5f);

    const int h = int(float(H) * 0.78f);
    // At W = 27 each bar is 10 px wide: the left one covers 2 to 12 and the right one 14 to 24.
    const int w = (W - 6) / 2;
    paintChannel(g, 2, h, w, rmsLeft, holdDbLeft);
    paintChannel(g, w + 4, h, w, rmsRight, holdDbRight);

    g.setFont(painter.font(11.0f));
    g.setColour(label);
    painter.text(g, "L", juce::Rectangle<int>(2, h + 1, w, 12), juce::Justification::centred);
    painter.text(g, "R", juce::Rectangle<int>(w + 4, h + 1, w, 12), juce::Justification::centred);

    // Loaded once, so that the indicator's length and colour come from the same reading even if
    // the owner stores a new one meanwhile.
    const float c = juce::jlimit(-1.0f, 1.0f, correlation.load());
    const int t = h + 15;
    const int ch = correlationTrackHeight(H, h);
    const float xc = 2.0f + float(W - 4) / 2.0f;
    // Maps -1 to x = 2, 0 to the centre and +1 to W - 2. At W = 27, a correlation of 0.5 fills
    // from 13.5 to 19.25.
    const float xp = 2.0f + (c + 1.0f) / 2.0f * float(W - 4);
    g.setColour(outline);
    painter.fillRoundedRectangle(g, { 2.0f, float(t), float(W - 4), float(ch) }, 2.0f);
    const auto indicator = c > 0.3f ? green : c > -0.3f ? accent : red;
    g.setColour(withAlpha(indicator, 0xcc));
    // The sign decides which end is the left edge, so the width is not negative.
    if (c >= 0.0f)
        painter.fillRoundedRectangle(g, { xc, float(t), xp - xc, float(ch) }, 2.0f);
    else
        painter.fillRoundedRectangle(g, { xp, float(t), xc - xp, float(ch) }, 2.0f);

    g.setFont(painter.font(10.0f));
    g.setColour(label);
    painter.fittedText(g, "CORR", juce::Rectangle<int>(1, t + ch + 1, W - 2, 11), juce::Justification::centred, 1, 0.8f);
    painter.text(g, "-", juce::Rectangle<int>(2, t - 1, 8, 8), juce::Justification::centred);
    painter.text(g, "+", juce::Rectangle<int>(W - 10, t - 1, 8, 8), juce::Justification::centred);
}

bool MeterBar::tick()
{
    auto hold = [](float peak, float& holdDb, int& holdTicks)
    {
        const float P = toDb(peak);
        // A higher peak restarts the count; otherwise the count must run out before the line
        // begins to fall.
        if (P > holdDb)
        {
            holdDb = P;
            holdTicks = 60;
        }
        else if (holdTicks > 0)
            --holdTicks;
        else
            holdDb = std::max(holdDb - 0.5f, -100.0f);
    };
    hold(peakLeft, holdDbLeft, holdTicksLeft);
    hold(peakRight, holdDbRight, holdTicksRight);
    // Raw peaks are left out because the meter draws just their held values.
    const std::array<float, 5> readings { rmsLeft.load(), rmsRight.load(), holdDbLeft, holdDbRight, correlation.load() };
    if (readings == shownReadings)
        return false;
    shownReadings = readings;
    return true;
}

void MeterBar::paintChannel(juce::Graphics& g, int x, int h, int w, float level, float holdDb) const
{
    const float L = toDb(level);
    const float fh = float(h), fx = float(x), fw = float(w);
    g.setColour(backgroundDeep);
    g.fillRect(fx, 0.0f, fw, fh);

    const float yL = (1.0f - position(L)) * fh;
    // Distances from the top: -6 dB is 12 dB below the +6 dB end of the 66 dB scale, and 0 dB is 6
    // below it. With h = 132 they are 24 and 12. A level of -3 dB then has yL = 18: green fills
    // from 24 down and amber from 18 to 24.
    const float minus6 = fh * 12.0f / 66.0f, zero = fh * 6.0f / 66.0f;
    if (yL < fh)
    {
        // The zones meet without overlapping, since their translucent colours would mix where they
        // did.
        const float greenTop = std::max(minus6, yL);
        g.setColour(withAlpha(green, 0xbf));
        g.fillRect(fx, greenTop, fw, fh - greenTop);
        if (L > -6.0f)
        {
            const float amberTop = std::max(zero, yL);
            g.setColour(withAlpha(accent, 0xcc));
            g.fillRect(fx, amberTop, fw, minus6 - amberTop);
        }
        if (L > 0.0f)
        {
            g.setColour(withAlpha(red, 0xe6));
            g.fillRect(fx, yL, fw, zero - yL);
        }
    }

    if (holdDb > -60.0f)
    {
        g.setColour(holdDb > 0.0f ? red : holdDb > -6.0f ? accent : green);
        g.fillRect(fx, (1.0f - position(holdDb)) * fh, fw, 2.0f);
    }

    if (w > 0)
    {
        // The 0 dB line comes last so that it stays visible across a full bar.
        g.setColour(withAlpha(grid, 0x80));
        g.fillRect(x, int(zero), w, 1);
    }
    // The dB scale is not labelled: at the editor's 27 px meter width there is no room beside the
    // bars, and labels drawn over them would hide the levels they mark.
}
