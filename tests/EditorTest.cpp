#include "DspReference.h"
#include "GuiTestHelpers.h"
#include "ParameterAccess.h"
#include "controls/Palette.h"
#include "editor/EQDisplay.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "editor/SpectrumSmoother.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <gtest/gtest.h>

#include <complex>
#include <thread>

namespace
{

// Keeps the editor's preference files in a private home for the test.
class PrivateHome
{
public:
    PrivateHome()
    {
        if (const char* home = getenv("HOME"))
            saved = home;
        folder = juce::File::createTempFile("orvane-editor-home");
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateHome()
    {
        setenv("HOME", saved.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File folder;
    juce::String saved;
};

struct DisplayRig
{
    OrvaneTesselAudioProcessor processor;
    EQDisplay display { processor, processor.telemetry() };
    DisplayRig()
    {
        processor.prepareToPlay(48000, 256);
        display.setBounds(0, 0, 944, 480);
    }
    juce::Point<float> handleOf(int band)
    {
        return { display.frequencyToX(raw(processor, ParameterIds::band(band, "_freq"))),
                 display.gainToY(raw(processor, ParameterIds::band(band, "_gain"))) };
    }
};

void closeEditor(OrvaneTesselAudioProcessor& processor, juce::AudioProcessorEditor* editor)
{
    processor.editorBeingDeleted(editor);
    delete editor;
}
} // namespace

TEST(EQDisplay, MappingsAndGrid)
{
    DisplayRig rig;
    auto& d = rig.display;
    EXPECT_NEAR(d.xToFrequency(0), 20.0f, 1e-3f);
    EXPECT_NEAR(d.xToFrequency(944), 20000.0f, 0.1f);
    EXPECT_NEAR(d.frequencyToX(d.xToFrequency(300)), 300.0f, 1e-3f);
    EXPECT_NEAR(d.gainToY(0), (480 - 14) / 2.0f, 1e-4f);
    EXPECT_NEAR(d.yToGain(d.gainToY(5.5f)), 5.5f, 1e-4f);

    // dbRange 6 draws a line every 3 dB, 18 every 6 dB: probe the lines' rows on the right edge.
    for (const auto& [range, step] : { std::pair { 6.0f, 3.0f }, std::pair { 18.0f, 6.0f } })
    {
        d.dbRange = range;
        const auto image = gui::render(d);
        for (float g = -range + step; g < range; g += step)
            if (std::abs(g) > 0.01f)
                EXPECT_GT(image.getPixelAt(5, int(d.gainToY(g))).getBlue(), image.getPixelAt(5, int(d.gainToY(g)) + 3).getBlue())
                    << "a grid line at " << g << " dB for range " << range;
    }
}

TEST(EQDisplay, ResponseMatchesTheDesignAndNotchHandlesSitOnZero)
{
    DisplayRig rig;
    set(rig.processor, "hp_enabled", 0);
    set(rig.processor, "lp_enabled", 0);
    set(rig.processor, "band1_freq", 1000);
    set(rig.processor, "band1_gain", 6);
    set(rig.processor, "band1_q", 1);
    rig.display.computeResponse();
    const int x = int(std::round(rig.display.frequencyToX(1000)));
    EXPECT_NEAR(rig.display.response[size_t(x)], 6.0f, 0.1f);

    // HP at 6 dB/oct vs 12 dB/oct: an octave below the corner, -7 dB against -12.3 dB.
    set(rig.processor, "band1_gain", 0);
    set(rig.processor, "hp_enabled", 1);
    set(rig.processor, "hp_freq", 400);
    const int octaveBelow = int(std::round(rig.display.frequencyToX(200)));
    set(rig.processor, "hp_slope", 0);
    rig.display.computeResponse();
    EXPECT_NEAR(rig.display.response[size_t(octaveBelow)], -7.0f, 0.3f);
    set(rig.processor, "hp_slope", 1);
    rig.display.computeResponse();
    EXPECT_NEAR(rig.display.response[size_t(octaveBelow)], -12.3f, 0.3f);

    set(rig.processor, "band2_type", 3);
    set(rig.processor, "band2_freq", 3000);
    set(rig.processor, "band2_gain", -12);
    const auto at = rig.display.frequencyToX(raw(rig.processor, "band2_freq"));
    EXPECT_EQ(rig.display.hitTestBand({ at, rig.display.gainToY(0) }), 2) << "the notch handle sits on 0 dB";
}

// What the display draws is what the plug-in plays, in either band shape, up to 20 kHz where the
// shapes differ most: a 15 kHz bell, a 10 kHz shelf, a notch at 12 kHz and the LP at 16 kHz,
// measured from the processor's impulse response at the display's own columns.
TEST(EQDisplay, TheCurveIsWhatThePluginPlaysInBothShapes)
{
    for (const float shape : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(shape == 0.0f ? "Analog" : "Digital");
        DisplayRig rig;
        auto& p = rig.processor;
        set(p, "band_shape", shape);
        set(p, "band0_type", 1), set(p, "band0_freq", 10000), set(p, "band0_gain", 6);
        set(p, "band1_freq", 15000), set(p, "band1_gain", 12), set(p, "band1_q", 2);
        set(p, "band2_type", 3), set(p, "band2_freq", 12000), set(p, "band2_gain", -18), set(p, "band2_q", 5);
        set(p, "lp_freq", 16000);
        rig.display.computeResponse();

        // The glides settle on silence, then the impulse.
        const int block = 256, settleBlocks = 200, length = 32 * block;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(2, block);
        for (int b = 0; b < settleBlocks; ++b)
        {
            buffer.clear();
            p.processBlock(buffer, midi);
        }
        std::vector<float> impulseResponse;
        for (int b = 0; b < length / block; ++b)
        {
            buffer.clear();
            if (b == 0)
                buffer.setSample(0, 0, 1.0f), buffer.setSample(1, 0, 1.0f);
            p.processBlock(buffer, midi);
            impulseResponse.insert(impulseResponse.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        int compared = 0;
        for (int x = 0; x < rig.display.getWidth(); x += 8)
        {
            const double f = rig.display.xToFrequency(float(x));
            if (f < 1000.0)
                continue;
            std::complex<double> sum = 0.0, phasor = 1.0;
            const auto rotation = std::polar(1.0, -2.0 * reference::pi * f / 48000.0);
            for (float v : impulseResponse)
                sum += double(v) * phasor, phasor *= rotation;
            const double measured = 20.0 * std::log10(std::abs(sum));
            EXPECT_NEAR(rig.display.response[size_t(x)], measured, 0.1) << f << " Hz";
            ++compared;
        }
        EXPECT_GT(compared, 30);
    }
}

// The selected band's number reads in the text colour on its handle, wherever the handle sits: on
// the curve of a band of its own colour, here a bell at 1 kHz with another band's shelf across it.
TEST(EQDisplay, TheSelectedBandsNumberIsReadable)
{
    DisplayRig rig;
    set(rig.processor, "band1_freq", 1000);
    set(rig.processor, "band1_gain", 6);
    set(rig.processor, "band0_type", 1);
    set(rig.processor, "band0_freq", 900);
    set(rig.processor, "band0_gain", 5);
    rig.display.selectedBand = 1;
    rig.display.computeResponse();
    const auto image = gui::render(rig.display);
    const auto centre = rig.handleOf(1).toInt();
    int textPixels = 0;
    for (int y = centre.y - 5; y <= centre.y + 5; ++y)
        for (int x = centre.x - 4; x <= centre.x + 4; ++x)
            textPixels += gui::near(image.getPixelAt(x, y), Palette::text, 60) ? 1 : 0;
    EXPECT_GE(textPixels, 6) << "the digit in the text colour";
}

TEST(EQDisplay, GrabbingDraggingWheelAndDoubleClick)
{
    DisplayRig rig;
    auto& d = rig.display;
    const auto h = rig.handleOf(1);
    EXPECT_EQ(d.hitTestBand(h + juce::Point<float>(14.0f, 0)), 1);
    EXPECT_EQ(d.hitTestBand(h + juce::Point<float>(14.1f, 0)), -1);

    // Equal handles: the lower index wins.
    set(rig.processor, "band3_freq", raw(rig.processor, "band1_freq"));
    EXPECT_EQ(d.hitTestBand(h), 1);
    set(rig.processor, "band3_freq", 5000);

    int selected = -1;
    d.onBandSelected = [&selected](int b) { selected = b; };
    d.mouseDown(gui::mouseEvent(d, h, h));
    EXPECT_EQ(selected, 1);
    // Shift: 100 px of movement acts like 10.
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
    d.mouseDrag(gui::mouseEvent(d, h + juce::Point<float>(100, 0), h, shift));
    EXPECT_NEAR(raw(rig.processor, "band1_freq"), d.xToFrequency(h.x + 10), 0.5f);
    EXPECT_EQ(d.readoutText(440, 3, 0.707f), "440 Hz  +3.0 dB  Q 0.71");
    d.mouseUp(gui::mouseEvent(d, h, h));

    // Above the plot at range 12: +12 dB, not the parameter's +18.
    d.dbRange = 12;
    const auto h2 = rig.handleOf(1);
    d.mouseDown(gui::mouseEvent(d, h2, h2));
    d.mouseDrag(gui::mouseEvent(d, { h2.x, -50 }, h2));
    EXPECT_NEAR(raw(rig.processor, "band1_gain"), 12.0f, 0.05f);
    d.mouseUp(gui::mouseEvent(d, h2, h2));

    d.mouseDoubleClick(gui::mouseEvent(d, { 5, 5 }, { 5, 5 }));
    EXPECT_NEAR(raw(rig.processor, "band1_gain"), 12.0f, 0.05f) << "empty space: nothing";
    const auto h3 = rig.handleOf(1);
    d.mouseDoubleClick(gui::mouseEvent(d, h3, h3));
    EXPECT_EQ(raw(rig.processor, "band1_gain"), 0.0f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    const auto h4 = rig.handleOf(1);
    d.mouseWheelMove(gui::mouseEvent(d, h4, h4), wheel);
    EXPECT_NEAR(raw(rig.processor, "band1_q"), 1.007f, 0.005f); // the parameter keeps 0.01 steps
    set(rig.processor, "band1_q", 9.9f);
    d.mouseWheelMove(gui::mouseEvent(d, h4, h4), wheel);
    EXPECT_EQ(raw(rig.processor, "band1_q"), 10.0f);

    // The HP marker wins over a band under it.
    set(rig.processor, "hp_enabled", 1);
    set(rig.processor, "hp_freq", raw(rig.processor, "band0_freq"));
    bool filter = false;
    d.onFilterSelected = [&filter] { filter = true; };
    const auto h0 = rig.handleOf(0);
    d.mouseDown(gui::mouseEvent(d, h0, h0));
    EXPECT_TRUE(filter);
    EXPECT_TRUE(d.hpActive);
    EXPECT_EQ(d.dragBand, -1);
}

TEST(Editor, BandsTabsAndSelection)
{
    PrivateHome home;
    OrvaneTesselAudioProcessor processor;
    set(processor, "analyzer_on", 0);
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(raw(processor, "analyzer_on"), 0.5f) << "opening the editor switches the analyzer on";

    editor->addBandButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(raw(processor, "active_bands"), 5.0f);
    EXPECT_GT(raw(processor, "band4_enabled"), 0.5f);
    EXPECT_EQ(editor->bandTabs.size(), 5);
    EXPECT_EQ(editor->selectedBand, 4);

    editor->removeBandButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(editor->selectedBand, 3) << "the selection moves to the new last band";
    editor->addBandButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    editor->selectBand(1);
    editor->removeBandButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(editor->selectedBand, 1) << "a band below the removed one stays selected";

    // Tabs in frequency order, with captions.
    set(processor, "band0_freq", 1000);
    set(processor, "band1_freq", 200);
    editor->refreshHeader();
    EXPECT_LT(editor->bandTabs[1]->getX(), editor->bandTabs[0]->getX());
    EXPECT_EQ(editor->bandTabs[1]->getButtonText(), "200");
    EXPECT_EQ(editor->bandTabs[0]->getButtonText(), "1.0k");
    EXPECT_EQ(OrvaneTesselAudioProcessorEditor::tabCaption(999.6f), "1.0k");
    EXPECT_EQ(OrvaneTesselAudioProcessorEditor::tabCaption(999.4f), "999");

    closeEditor(processor, editor);
}

TEST(Editor, ABSlotsAndRestoreLightTheButtons)
{
    PrivateHome home;
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->abButtons[0].getToggleState());

    set(processor, "band0_gain", 5);
    editor->abButtons[1].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(processor.currentABSlot.load(), 1);
    EXPECT_TRUE(editor->abButtons[1].getToggleState());
    EXPECT_EQ(raw(processor, "band0_gain"), 0.0f);

    editor->abButtons[0].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    editor->copySlotInto(1); // "Copy A into B" while on A
    EXPECT_EQ(processor.currentABSlot.load(), 1);
    EXPECT_EQ(raw(processor, "band0_gain"), 5.0f);

    // A state saved with A current restored while the editor is open lights A at the next tick.
    editor->abButtons[0].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    editor->abButtons[1].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    processor.setStateInformation(state.getData(), int(state.getSize()));
    editor->refreshHeader();
    EXPECT_TRUE(editor->abButtons[0].getToggleState());
    EXPECT_FALSE(editor->abButtons[1].getToggleState());

    closeEditor(processor, editor);
}

TEST(Editor, ScaleReadoutsAndPainting)
{
    PrivateHome home;
    const auto prefs = home.folder.getChildFile(".config").getChildFile("Orvane Studio");
    prefs.createDirectory();
    prefs.getChildFile("OrvaneTessel_scale.txt").replaceWithText("1.25");
    prefs.getChildFile("OrvaneTessel_dbrange.txt").replaceWithText("12");

    OrvaneTesselAudioProcessor processor;
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1450);
    EXPECT_EQ(editor->getHeight(), 900);
    EXPECT_EQ(editor->display.getBounds(), juce::Rectangle<int>(160, 52, 944, 480)) << "logical layout intact";
    EXPECT_EQ(editor->display.dbRange, 12.0f);
    EXPECT_EQ(editor->displayRangeBox.getSelectedId(), 2);

    editor->uiScaleBox.setSelectedId(2, juce::sendNotificationSync); // 75 %
    EXPECT_EQ(editor->getWidth(), 870);
    EXPECT_EQ(prefs.getChildFile("OrvaneTessel_scale.txt").loadFileAsString(), "0.75");
    editor->uiScaleBox.setSelectedId(3, juce::sendNotificationSync);

    const auto image = gui::render(*editor);
    EXPECT_EQ(image.getPixelAt(500, 45), Palette::background) << "the header";
    // The input read-out at 0 dB is "+0.0dB" in the label colour: label-coloured pixels there.
    bool labelText = false;
    for (int x = 884; x < 924 && !labelText; ++x)
        for (int y = 18; y < 34 && !labelText; ++y)
            labelText = gui::near(image.getPixelAt(x, y), Palette::label, 40);
    EXPECT_TRUE(labelText);

    closeEditor(processor, editor);
}

// The analyzer's capture serves only the editor: it costs nothing while no editor is open (no
// frames computed), and an editor that opens gets a spectrum of the current audio within one
// analyzer frame, with nothing left over from before it opened.
TEST(Editor, AnalyzerRunsOnlyWhileAnEditorIsOpen)
{
    PrivateHome home;
    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 256);
    juce::MidiBuffer midi;
    auto play = [&](double frequency, int samples)
    {
        juce::AudioBuffer<float> block(2, 256);
        for (int start = 0; start < samples; start += 256)
        {
            for (int i = 0; i < 256; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample(ch, i, float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / 48000.0)));
            processor.processBlock(block, midi);
        }
    };
    auto levelAt = [&](double frequency)
    {
        std::vector<float> spectrum(size_t(AnalyzerCapture::numBins));
        int frame = 0;
        processor.telemetry().readSpectrum(spectrum.data(), frame);
        return spectrum[size_t(std::lround(frequency * AnalyzerCapture::fftSize / 48000.0))];
    };

    play(1000, 48000);
    EXPECT_EQ(processor.signalChain().analyzer(), nullptr) << "no capture with no editor open";

    // An editor that closes before a frame is complete leaves nothing behind.
    auto* editor = processor.createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    play(1000, 3072);
    ASSERT_NE(processor.signalChain().analyzer(), nullptr);
    EXPECT_EQ(processor.signalChain().analyzer()->framesComputed(), 0);
    closeEditor(processor, editor);
    play(1000, 48000);
    EXPECT_EQ(processor.signalChain().analyzer(), nullptr) << "handed back when the editor closed";

    editor = processor.createEditorIfNeeded();
    play(5000, AnalyzerCapture::fftSize);
    ASSERT_NE(processor.signalChain().analyzer(), nullptr);
    EXPECT_EQ(processor.signalChain().analyzer()->framesComputed(), 1);
    EXPECT_GT(levelAt(5000), -12.0f) << "a spectrum of the audio now";
    EXPECT_LT(levelAt(1000), -80.0f) << "audio from before the editor opened";

    closeEditor(processor, editor);
    play(1000, 48000);
    EXPECT_EQ(processor.signalChain().analyzer(), nullptr);
}

// Hosts restore states from worker threads: the open editor is found and repainted on the
// message thread, and a processor deleted before that happens is not touched.
// The analyzer's trace in the window: a louder frame shows at once, silence falls towards the
// floor by the speed's coefficient per frame (computed here from the definition), and frames the
// window did not see count as frames like the latest.
TEST(EQDisplay, AnalyzerTraceRisesAtOnceAndFallsAtItsSpeed)
{
    constexpr int modulus = AnalyzerCapture::frameNumberModulus;
    SpectrumSmoother trace(2, -120.0f);
    trace.setFall(0.85f);
    const float loud[2] = { 0.0f, -30.0f }, silent[2] = { -120.0f, -120.0f };
    EXPECT_TRUE(trace.update(loud, 1, modulus));
    EXPECT_EQ(trace.spectrum()[0], 0.0f);
    EXPECT_EQ(trace.spectrum()[1], -30.0f);
    EXPECT_FALSE(trace.update(silent, 1, modulus)) << "the same frame again changes nothing";

    double expected = 0.0;
    for (int frame = 2; frame < 12; ++frame)
    {
        trace.update(silent, frame, modulus);
        expected = 0.15 * -120.0 + 0.85 * expected;
        ASSERT_NEAR(trace.spectrum()[0], expected, 1e-3) << "frame " << frame;
    }
    trace.update(silent, 14, modulus); // three frames on
    for (int k = 0; k < 3; ++k)
        expected = 0.15 * -120.0 + 0.85 * expected;
    EXPECT_NEAR(trace.spectrum()[0], expected, 1e-3);
    trace.update(loud, 0, modulus); // the count wraps round
    EXPECT_EQ(trace.spectrum()[0], 0.0f);

    trace.setFall(0.95f); // a slower speed
    trace.update(silent, 1, modulus);
    EXPECT_NEAR(trace.spectrum()[0], 0.05 * -120.0, 1e-3);
}

TEST(Editor, RestoreFromAWorkerThreadWithTheEditorOpen)
{
    PrivateHome home;
    auto processor = std::make_unique<OrvaneTesselAudioProcessor>();
    auto* editor = processor->createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    juce::MemoryBlock state;
    processor->getStateInformation(state);

    std::thread worker([&] { processor->setStateInformation(state.getData(), int(state.getSize())); });
    worker.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // the repaint, with the processor alive

    std::thread again([&] { processor->setStateInformation(state.getData(), int(state.getSize())); });
    again.join();
    closeEditor(*processor, editor);
    processor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // finds the processor gone
}

// In Linear Phase the display draws the bands as the filter in use plays them: the gain it shows
// is the gain an impulse through the processor measures, at "Low" (which smears a 30 Hz bell at
// Q 10 away) as at "Maximum" (which resolves it).
TEST(EQDisplay, LinearPhaseCurveIsWhatIsHeard)
{
    for (int resolution : { 0, 3 })
    {
        SCOPED_TRACE(testing::Message() << "resolution " << resolution);
        OrvaneTesselAudioProcessor processor;
        processor.setNonRealtime(true);
        for (const auto& [id, value] : { std::pair<const char*, float> { "hp_enabled", 0 }, { "lp_enabled", 0 },
                                         { "processing_mode", 2 }, { "phase_resolution", float(resolution) },
                                         { "active_bands", 2 }, { "band0_freq", 30 }, { "band0_q", 10 },
                                         { "band0_gain", 12 }, { "band1_freq", 3000 }, { "band1_gain", -6 } })
            set(processor, id, value);
        processor.prepareToPlay(48000, 512); // designs at once, and publishes what the design does
        EQDisplay display { processor, processor.telemetry() };
        display.setBounds(0, 0, 944, 480);
        display.computeResponse();

        juce::AudioBuffer<float> audio(2, 1024 + LinearPhaseEngine::lengthFor(resolution, 48000) + 48000);
        audio.clear();
        audio.setSample(0, 1024, 1.0f);
        audio.setSample(1, 1024, 1.0f);
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> part(audio.getArrayOfWritePointers(), 2, start,
                                          std::min(512, audio.getNumSamples() - start));
            processor.processBlock(part, midi);
        }
        for (double f : { 30.0, 100.0, 3000.0 })
        {
            const int x = int(std::round(display.frequencyToX(float(f))));
            const double shownAt = display.xToFrequency(float(x));
            std::complex<double> sum = 0.0;
            for (int i = 0; i < audio.getNumSamples(); ++i)
                sum += double(audio.getSample(0, i)) * std::polar(1.0, -2.0 * reference::pi * shownAt * i / 48000.0);
            EXPECT_NEAR(display.response[size_t(x)], 20.0 * std::log10(std::abs(sum)), 0.5) << f << " Hz";
        }
        const int x30 = int(std::round(display.frequencyToX(30)));
        if (resolution == 0)
            EXPECT_LT(display.response[size_t(x30)], 6.0f) << "the short filter's smearing is shown";
        else
            EXPECT_GT(display.response[size_t(x30)], 11.0f);
    }
}

// Outside Zero Latency the dynamic, spectral, solo and side-chain controls do nothing, and the
// window says so: inactive, with a tooltip saying why, even for a band already dynamic when the
// window opens; the header shows the resolution in Linear Phase in the oversampling box's place.
TEST(Editor, ControlsThatOnlyActInZeroLatencyAreShownInactive)
{
    PrivateHome home;
    OrvaneTesselAudioProcessor processor;
    set(processor, "band0_dynon", 1);
    set(processor, "processing_mode", 2);
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    auto& strip = editor->strip;
    for (int mode : { 2, 1, 0 })
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        set(processor, "processing_mode", float(mode));
        strip.timerCallback();
        editor->refreshHeader();
        const bool zeroLatency = mode == 0;
        for (auto* control : std::initializer_list<juce::Component*> { &strip.dynButton, &strip.spectralButton,
                                                                        &strip.soloButton, &strip.sidechainButton,
                                                                        &strip.threshKnob, &strip.attackKnob })
        {
            EXPECT_EQ(control->isEnabled(), zeroLatency) << control->getTitle() << control->getName();
            EXPECT_EQ(dynamic_cast<juce::SettableTooltipClient*>(control)->getTooltip().contains("Zero Latency mode only"),
                      !zeroLatency);
        }
        EXPECT_TRUE(strip.freqKnob.isEnabled()) << "the curve's own controls act in every mode";
        EXPECT_EQ(editor->resolutionBox.isVisible(), mode == 2);
        EXPECT_EQ(editor->oversamplingBox.isVisible(), mode != 2);
        EXPECT_EQ(editor->oversamplingBox.isEnabled(), mode == 0);
    }
    EXPECT_EQ(raw(processor, "band0_dynon"), 1.0f) << "showing the controls inactive changed nothing";
    closeEditor(processor, editor);
}

// Delta is a switch in the window: a click turns it on for the processor (and the host), and a
// change from the host lights or darkens the button; it goes by its name for screen readers.
TEST(Editor, DeltaIsASwitchInTheWindow)
{
    PrivateHome home;
    OrvaneTesselAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(made.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->deltaButton.getToggleState());
    EXPECT_TRUE(editor->deltaButton.getTitle().startsWith("Delta"));

    editor->deltaButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(processor.apvts.getRawParameterValue("delta")->load(), 1.0f);
    set(processor, "delta", 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(editor->deltaButton.getToggleState());
    processor.editorBeingDeleted(editor);
}
