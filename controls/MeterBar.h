#pragma once

#include "controls/Painter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

// A narrow stereo meter: RMS bars on a -60..+6 dB scale with green, amber and red zones, a falling
// peak-hold line, and a correlation indicator underneath. The owner stores the five readings.
class MeterBar : public juce::Component, public juce::Timer
{
public:
    MeterBar();
    ~MeterBar() override;

    void paint(juce::Graphics& g) override;

    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> correlation { 0.0f };

    float holdDbLeft = -100.0f;
    float holdDbRight = -100.0f;
    int holdTicksLeft = 0;
    int holdTicksRight = 0;

    // Top and height of the correlation track for a meter of height H with bars h high: it stays
    // inside the meter with its caption below it.
    static int correlationTrackHeight(int meterHeight, int barHeight);

    // One timer tick: the peak holds move on (a peak holds for 60 ticks, then falls 0.5 dB a tick);
    // true when the meter now shows something else.
    bool tick();
    void timerCallback() override
    {
        changedLastFrame = tick();
        if (changedLastFrame)
            repaint(); // nothing to paint while the readings stand still
    }
    bool changedLastFrame = true;

private:
    void paintChannel(juce::Graphics& g, int x, int h, int w, float level, float holdDb) const;
    std::array<float, 5> shownReadings {};
    Painter painter;
};
