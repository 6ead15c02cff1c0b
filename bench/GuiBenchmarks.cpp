// Paint cost of the editor's components, as a share of the timer period that repaints them.

#include "RatioReporter.h"
#include "controls/BandControlStrip.h"
#include "controls/BandListPanel.h"
#include "controls/MeterBar.h"
#include "controls/OrvaneTesselLookAndFeel.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <chrono>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvaneTesselAudioProcessor processor;
    OrvaneTesselLookAndFeel lookAndFeel;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Paints the component into an image at the given scale; reports the share of its repaint period.
void paintAt(benchmark::State& state, juce::Component& component, double periodMs)
{
    const float scale = float(state.range(0)) / 100.0f;
    component.setLookAndFeel(&fixture().lookAndFeel);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(float(component.getWidth()) * scale),
                      juce::roundToInt(float(component.getHeight()) * scale), true);
    double totalMs = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        component.paintEntireComponent(g, true);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double perPaint = totalMs / double(state.iterations());
    state.counters["ms_per_paint"] = perPaint;
    state.counters["share_of_period_%"] = 100.0 * perPaint / periodMs;
    state.SetItemsProcessed(int64_t(state.iterations()));
    component.setLookAndFeel(nullptr);
}

void BandControlStripPaint(benchmark::State& state)
{
    BandControlStrip strip(fixture().processor);
    strip.setBounds(0, 0, 1000, 160);
    paintAt(state, strip, 50.0);
}

void BandListPanelPaint(benchmark::State& state)
{
    BandListPanel list(fixture().processor);
    list.setBounds(0, 0, 160, 638);
    list.numBands = 8;
    list.timerCallback();
    paintAt(state, list, 50.0);
}

void MeterBarPaint(benchmark::State& state)
{
    MeterBar meter;
    meter.setBounds(0, 0, 27, 476);
    meter.rmsLeft = 0.5f;
    meter.rmsRight = 0.7f;
    meter.peakLeft = 0.9f;
    meter.correlation = 0.6f;
    paintAt(state, meter, 33.0);
}
} // namespace

BENCHMARK(BandControlStripPaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BandListPanelPaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(MeterBarPaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    fixture();
    return runWithRatios(argc, argv, "MeterBarPaint/100");
}
