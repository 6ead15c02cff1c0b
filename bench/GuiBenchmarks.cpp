// Paint cost of the editor's components, as a share of the timer period that repaints them.

#include "RatioReporter.h"
#include "controls/BandControlStrip.h"
#include "controls/BandListPanel.h"
#include "controls/MeterBar.h"
#include "controls/OrvaneTesselLookAndFeel.h"
#include "editor/EQDisplay.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
// CPU time of this thread in milliseconds: the paint's own cost, whatever else the machine does.
double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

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
        const double start = threadMs();
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        component.paintEntireComponent(g, true);
        totalMs += threadMs() - start;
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


namespace
{
void setParameter(OrvaneTesselAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Eight bands, some dynamic and some spectral, with audio run through so that the analyzer, the
// gain changes and the cut curves all have something to show.
OrvaneTesselAudioProcessor& busyProcessor()
{
    static OrvaneTesselAudioProcessor* processor = []
    {
        auto* p = &fixture().processor;
        p->prepareToPlay(48000, 512);
        setParameter(*p, "active_bands", 8);
        for (int b = 0; b < 8; ++b)
        {
            setParameter(*p, ParameterIds::band(b, "_gain"), b % 2 == 0 ? 4.0f : -4.0f);
            setParameter(*p, ParameterIds::band(b, b % 3 == 0 ? "_spectral" : "_dynon"), 1.0f);
            setParameter(*p, ParameterIds::band(b, "_thresh"), -40.0f);
        }
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        juce::Random random(5);
        for (int block = 0; block < 200; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, (random.nextFloat() - 0.5f) * 0.4f + 0.3f * std::sin(0.07f * float(i)));
            p->processBlock(buffer, midi);
        }
        return p;
    }();
    return *processor;
}

void EQDisplayFrame(benchmark::State& state)
{
    EQDisplay display(busyProcessor(), busyProcessor().telemetry());
    display.setBounds(0, 0, 944, 480);
    display.numBands = 8;
    // One frame is the timer's work (spectrum copy and response) plus the paint.
    const float scale = float(state.range(0)) / 100.0f;
    juce::Image image(juce::Image::ARGB, juce::roundToInt(944 * scale), juce::roundToInt(480 * scale), true);
    double totalMs = 0;
    for (auto _ : state)
    {
        const double start = threadMs();
        display.spectrum.resize(AnalyzerCapture::numBins);
        int frame = 0;
        busyProcessor().telemetry().readSpectrum(display.spectrum.data(), frame);
        display.computeResponse();
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        display.paintEntireComponent(g, true);
        totalMs += threadMs() - start;
    }
    const double perFrame = totalMs / double(state.iterations());
    state.counters["ms_per_paint"] = perFrame;
    state.counters["share_of_period_%"] = 100.0 * perFrame / 33.0;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void EditorFullRepaint(benchmark::State& state)
{
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(busyProcessor().createEditor());
    const float scale = float(state.range(0)) / 100.0f;
    editor->uiScale = scale;
    editor->setSize(int(1160 * scale), int(720 * scale));
    paintAt(state, *editor, 100.0);
    busyProcessor().editorBeingDeleted(editor);
    delete editor;
}
} // namespace

BENCHMARK(EQDisplayFrame)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorFullRepaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // JUCE's own, not in its headers
}

namespace
{
// Without a window manager some of JUCE's requests fail with X errors, which would end the process.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

double wallMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The message thread's load with the editor open in a real window (an X display, Xvfb will do):
// its CPU time per second of wall time over two seconds of the message loop, with audio playing
// through the processor in real time on a thread of its own (the analyzer on), or with no audio at
// all. The loop sleeps until its next event, as a host's does (JUCE's runDispatchLoopUntil would
// poll every millisecond), and each iteration first measures the same loop with a blank window of
// the same size: the editor's own load is the difference. Arguments: scale in percent, playing (1)
// or idle (0). Each item is a millisecond of wall time, so the ratio column compares CPU per
// millisecond.
struct LoopLoad
{
    double cpuMs = 0, wallMs = 0;
    double percent() const { return wallMs > 0 ? 100.0 * cpuMs / wallMs : 0.0; }
};

// Wakes the loop now and then, so that it notices its time is up in a window with no timers.
struct Wake : juce::Timer
{
    Wake() { startTimer(50); }
    ~Wake() override { stopTimer(); }
    void timerCallback() override {}
};

LoopLoad runLoop(int milliseconds)
{
    const Wake wake;
    const double cpu = threadMs(), wall = wallMs(), end = wall + milliseconds;
    while (wallMs() < end)
        juce::dispatchNextMessageOnSystemQueue(false); // waits for the next event
    return { threadMs() - cpu, wallMs() - wall };
}

void showWindow(juce::Component& window, float scale)
{
    window.setSize(int(1160 * scale), int(720 * scale));
    window.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible(true);
}

struct BlankWindow : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

void EditorWindowMessageThread(benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError("needs an X display");
        return;
    }
    XSetErrorHandler(ignoreXErrors);
    const float scale = float(state.range(0)) / 100.0f;
    const bool playing = state.range(1) != 0;
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 512);

    std::atomic<bool> stop { false };
    std::thread audio;
    if (playing)
        audio = std::thread([&]
                            {
                                juce::AudioBuffer<float> buffer(2, 512);
                                juce::MidiBuffer midi;
                                juce::Random random(3);
                                auto next = std::chrono::steady_clock::now();
                                while (!stop)
                                {
                                    for (int ch = 0; ch < 2; ++ch)
                                        for (int i = 0; i < 512; ++i)
                                            buffer.setSample(ch, i, (random.nextFloat() - 0.5f) * 0.3f
                                                                        + 0.2f * std::sin(0.05f * float(i)));
                                    processor.processBlock(buffer, midi);
                                    next += std::chrono::microseconds(10667); // 512 samples at 48 kHz
                                    std::this_thread::sleep_until(next);
                                }
                            });

    LoopLoad blankTotal, editorTotal;
    for (auto _ : state)
    {
        {
            BlankWindow blank;
            showWindow(blank, scale);
            runLoop(300);
            const auto load = runLoop(2000);
            blankTotal.cpuMs += load.cpuMs;
            blankTotal.wallMs += load.wallMs;
        }
        auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditor());
        editor->uiScale = scale;
        showWindow(*editor, scale);
        runLoop(1000); // the first paints, the analyzer filling
        const auto load = runLoop(2000);
        editorTotal.cpuMs += load.cpuMs;
        editorTotal.wallMs += load.wallMs;
        state.SetIterationTime(load.cpuMs * 1e-3);
        state.SetItemsProcessed(state.items_processed() + int64_t(load.wallMs));
        editor->removeFromDesktop();
        processor.editorBeingDeleted(editor);
        delete editor;
    }
    stop = true;
    if (audio.joinable())
        audio.join();
    state.counters["loop_cpu_%"] = blankTotal.percent();
    state.counters["with_editor_cpu_%"] = editorTotal.percent();
    state.counters["editor_cpu_%"] = editorTotal.percent() - blankTotal.percent();
}
} // namespace

BENCHMARK(EditorWindowMessageThread)
    ->ArgsProduct({ { 100, 150 }, { 1, 0 } })
    ->ArgNames({ "scale", "playing" })
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    fixture();
    return runWithRatios(argc, argv, "MeterBarPaint/100");
}
