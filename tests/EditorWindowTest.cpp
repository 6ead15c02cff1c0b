// The editor in a real desktop window (run under Xvfb): shown at 100 % and 150 %, captured from
// the X server and checked at a few pixels; the captures are written as PNG files for the docs.

#include "GuiTestHelpers.h"
#include "ParameterAccess.h"
#include "controls/Palette.h"
#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "editor/PreferenceFiles.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Without a window manager some of JUCE's requests fail with X errors, which would end the process.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

juce::Image capture(juce::Component& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const auto handle = reinterpret_cast<Window>(window.getPeer()->getNativeHandle());
    XImage* x = XGetImage(display, handle, 0, 0, unsigned(window.getWidth()), unsigned(window.getHeight()), AllPlanes,
                          ZPixmap);
    juce::Image image;
    if (x != nullptr)
    {
        image = juce::Image(juce::Image::RGB, window.getWidth(), window.getHeight(), false);
        for (int y = 0; y < window.getHeight(); ++y)
            for (int px = 0; px < window.getWidth(); ++px)
            {
                const auto pixel = XGetPixel(x, px, y);
                image.setPixelAt(px, y, juce::Colour(juce::uint8((pixel >> 16) & 0xff), juce::uint8((pixel >> 8) & 0xff),
                                                     juce::uint8(pixel & 0xff)));
            }
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

void save(const juce::Image& image, const char* name)
{
    const auto folder = juce::File(ORVANE_SCREENSHOT_FOLDER);
    folder.createDirectory();
    const auto file = folder.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}
// Preferences in a private home for the test's life, so that a window opens at 100 % whatever this
// machine saved.
struct PrivateHome
{
    explicit PrivateHome(const char* name) : home(juce::File::createTempFile(name))
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateHome()
    {
        setenv("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }
    const juce::String savedHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    const juce::File home;
};
} // namespace

TEST(EditorWindow, ShowsInARealWindowAtEachScale)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    XSetErrorHandler(ignoreXErrors);

    const PrivateHome home("orvane-window-home");

    OrvaneTesselAudioProcessor processor;
    processor.prepareToPlay(48000, 512);
    set(processor, "band0_type", 2);
    set(processor, "band0_gain", 4);
    set(processor, "band1_freq", 350);
    set(processor, "band1_gain", -5);
    set(processor, "band1_q", 1.6f);
    set(processor, "band2_dynon", 1);
    set(processor, "band3_type", 1);
    set(processor, "band3_gain", 3);

    // Some audio through the processor, so that the analyzer and meters show something.
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(3);
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, (random.nextFloat() - 0.5f) * 0.3f);
        processor.processBlock(buffer, midi);
    }

    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible(true);
    editor->selectBand(1);

    for (const auto& [id, scale, name] : { std::tuple { 3, 1.0f, "editor-100.png" },
                                           std::tuple { 5, 1.5f, "editor-150.png" },
                                           std::tuple { 1, 0.5f, "editor-50.png" } })
    {
        editor->uiScaleBox.setSelectedId(id, juce::sendNotificationSync);
        pump(600);
        const auto image = capture(*editor);
        ASSERT_TRUE(image.isValid()) << "no capture at " << scale;
        EXPECT_EQ(image.getWidth(), int(1160 * scale));
        save(image, name);

        auto at = [&](int x, int y) { return image.getPixelAt(int(float(x) * scale), int(float(y) * scale)); };
        EXPECT_EQ(at(500, 45).getARGB(), Palette::background.getARGB()) << "the header at " << scale;
        const auto plot = at(600, 480);
        EXPECT_LT(plot.getBrightness(), 0.35f) << "the display's dark plot at " << scale;
        EXPECT_EQ(at(847, 546).getARGB(), Palette::background.getARGB()) << "the tab row at " << scale;

        // The controls themselves drew: text in the preset box, the selected band's handle ring
        // in its colour where its settings put it, the FREQ knob's arc, a meter's painted corner.
        auto inkIn = [&](juce::Rectangle<int> logical, juce::Colour ink, int tolerance)
        {
            const auto area = (logical.toFloat() * scale).toNearestInt();
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (gui::near(image.getPixelAt(x, y), ink, tolerance))
                        return true;
            return false;
        };
        const auto presetName = editor->presetBar.nameButton.getBoundsInParent() + editor->presetBar.getPosition();
        EXPECT_TRUE(inkIn(presetName, Palette::text, 40)) << "the preset's name at " << scale;
        const auto& d = editor->display;
        const auto handle = juce::Point<float>(d.frequencyToX(350), d.gainToY(-5)).toInt() + d.getPosition();
        EXPECT_TRUE(inkIn({ handle.x - 12, handle.y - 12, 24, 24 }, Palette::bandColour(1), 24))
            << "band 2's handle at " << scale;
        EXPECT_TRUE(inkIn(editor->strip.freqKnob.getBounds() + editor->strip.getPosition(), Palette::bandColour(1), 24))
            << "the FREQ knob's arc at " << scale;
        EXPECT_TRUE(gui::near(at(editor->outputMeter.getRight() - 1, editor->outputMeter.getY()), Palette::background, 6))
            << "a meter's corner at " << scale;
    }

    editor->uiScaleBox.setSelectedId(3, juce::sendNotificationSync);
    editor->showFilterPanel();
    pump(400);
    save(capture(*editor), "editor-filter-panel.png");

    editor->removeFromDesktop();
    processor.editorBeingDeleted(editor);
    delete editor;

    // The Standalone with no audio device open says so, and how to choose one.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    OrvaneTesselAudioProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    standalone.prepareToPlay(48000, 512);
    auto* window = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(standalone.createEditorIfNeeded());
    window->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    window->setVisible(true);
    pump(1500);
    EXPECT_TRUE(window->messageBanner.isVisible());
    save(capture(*window), "editor-standalone-no-audio.png");
    window->removeFromDesktop();
    standalone.editorBeingDeleted(window);
    delete window;
}

// On a screen smaller than the window at 100 % (a 1366 x 768 laptop: run under Xvfb at that size),
// the window opens at a scale that fits with a host's title and button bars; the scale the user
// chose stays saved for a larger screen, and a smaller one the user chose is kept.
TEST(EditorWindow, OpensAtASizeThatFitsTheScreen)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    if (area.getHeight() >= 900)
        GTEST_SKIP() << "a small screen's test: run it on a 1366x768 display";

    const PrivateHome home("orvane-small-screen-home");

    OrvaneTesselAudioProcessor processor;
    auto sizeOfANewWindow = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        const auto size = editor->getBounds().getBottomRight();
        processor.editorBeingDeleted(editor.get());
        return size;
    };
    const auto first = sizeOfANewWindow();
    EXPECT_LE(first.y + 100, area.getHeight()) << "opens within the screen";
    EXPECT_EQ(first.x, 870) << "at 75 %, the largest scale that fits";

    saveUiScale(1.5f); // chosen on a larger screen
    EXPECT_EQ(sizeOfANewWindow().x, 870);
    EXPECT_EQ(loadUiScale(), 1.5f) << "the user's choice stays for the larger screen";
    saveUiScale(0.5f);
    EXPECT_EQ(sizeOfANewWindow().x, 580) << "a smaller scale the user chose is kept";

    // Chosen in a Standalone's window near the screen's corner: a scale too large for this screen
    // cannot be picked, and the window that grows is moved to stay on the screen.
    XSetErrorHandler(ignoreXErrors);
    {
        std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(made.get());
        ASSERT_NE(editor, nullptr);
        juce::DocumentWindow window("Orvane Tessel", juce::Colours::black, juce::DocumentWindow::allButtons);
        window.setContentNonOwned(editor, true);
        window.setTopLeftPosition(area.getRight() - window.getWidth() - 10, area.getBottom() - window.getHeight() - 10);
        window.setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

        editor->uiScaleBox.showPopup();
        EXPECT_TRUE(editor->uiScaleBox.isItemEnabled(2)) << "75 %";
        EXPECT_FALSE(editor->uiScaleBox.isItemEnabled(3)) << "100 % is taller than this screen";
        juce::PopupMenu::dismissAllActiveMenus();
        editor->uiScaleBox.setSelectedId(2, juce::sendNotificationSync);
        EXPECT_EQ(editor->getWidth(), 870);
        EXPECT_TRUE(area.contains(window.getBounds())) << window.getBounds().toString() << " within " << area.toString();

        window.clearContentComponent();
        processor.editorBeingDeleted(editor);
    }

}

// The session map in a real window: the track compared with another whose sound overlaps its own
// (100 Hz .. 1 kHz against 400 Hz .. 4 kHz, equal power per sixth octave): both spectra over the
// curve and the collision's column between them, captured for the docs.
TEST(EditorWindow, ShowsTheSessionMapsComparison)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    XSetErrorHandler(ignoreXErrors);
    const PrivateHome home("orvane-map-home");

    OrvaneTesselAudioProcessor keys, guitar;
    keys.setInstanceName("Keys");
    guitar.setInstanceName("Guitar");
    for (auto* processor : { &keys, &guitar })
        processor->prepareToPlay(48000, 256);
    set(keys, "band1_freq", 250);
    set(keys, "band1_gain", 3);
    auto* editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(keys.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible(true);
    editor->lookAtMap();
    for (int i = 0; i < editor->compareBox.getNumItems(); ++i)
        if (editor->compareBox.getItemText(i) == "Guitar")
            editor->compareBox.setSelectedId(editor->compareBox.getItemId(i), juce::sendNotificationSync);

    const auto play = [](juce::AudioProcessor& processor, double low, double high, int start)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 256; ++i)
        {
            const double t = double(start + i) / 48000.0;
            double x = 0.0;
            for (int b = 0; b < OutputSpectrum::numBands; ++b)
                if (const double f = OutputSpectrum::bandFrequency(b); f >= low && f <= high)
                    x += 0.05 * std::sin(2.0 * juce::MathConstants<double>::pi * f * t + 0.7 * b * b);
            buffer.setSample(0, i, float(x));
            buffer.setSample(1, i, float(x));
        }
        processor.processBlock(buffer, midi);
    };
    for (int block = 0; block < 750; ++block) // four seconds
    {
        play(keys, 100.0, 1000.0, 256 * block);
        play(guitar, 400.0, 4000.0, 256 * block);
        if (block % 19 == 0)
            SessionMap::shared().refresh();
    }
    pump(1300); // the window looks at the map once a second
    ASSERT_TRUE(editor->display.comparison().has_value());
    ASSERT_EQ(editor->display.comparison()->collisions.size(), 1u);

    const auto image = capture(*editor);
    ASSERT_TRUE(image.isValid());
    save(image, "editor-session-map.png");
    const auto pixel = [&](float frequency)
    {
        const auto& d = editor->display;
        return image.getPixelAt(d.getX() + int(d.frequencyToX(frequency)), d.getY() + 100);
    };
    EXPECT_GT(pixel(600.0f).getRed(), pixel(5000.0f).getRed() + 8) << "no collision column at 600 Hz";

    keys.editorBeingDeleted(editor);
    delete editor;
}
