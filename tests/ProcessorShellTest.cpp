/*
 * Holds the processor to what a host relies on: its identity and buses, the channel layouts it
 * takes or refuses, and finite output at any block length up to the prepared one. The processor
 * tests build their own instances, so nothing carries over between them. The layout test walks a
 * table of LayoutCase rows, turns each into a request through makeLayout and compares the
 * processor's answer with the row.
 */
#include "processor/OrvaneTesselAudioProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One row of the layout table. The side chain comes last and has a default, so rows that leave it
// off can end at the verdict.
struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
    bool accepted;
    Set sideChain = Set::disabled();
};

// The main input and output, and the side chain's own bus (off unless given).
juce::AudioProcessor::BusesLayout makeLayout(const Set& input, const Set& output, const Set& sideChain = Set::disabled())
{
    juce::AudioProcessor::BusesLayout layout;
    // The order sets the bus index: 0 is the main input, 1 the side chain. A disabled set still
    // takes its place, which keeps the request at the processor's two input buses.
    layout.inputBuses.add(input);
    layout.inputBuses.add(sideChain);
    layout.outputBuses.add(output);
    return layout;
}
} // namespace

TEST(ProcessorShell, IdentityAsTheHostSeesIt)
{
    OrvaneTesselAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Orvane Tessel");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsMPE());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getNumPrograms(), 12);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(processor.getProgramName(8), "Telephone");
    // Twelve programs have indexes 0 to 11, so 12 is the first one outside.
    EXPECT_EQ(processor.getProgramName(12), "") << "past the list";
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    // Fatal on failure, because the lines below dereference bus 1.
    ASSERT_EQ(processor.getBusCount(true), 2);
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Side Chain");
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabled()) << "off until a host connects it";
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 2);
}

TEST(ProcessorShell, BusLayoutsAcceptedAndRefused)
{
    const LayoutCase cases[] = {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "quad to stereo", Set::quadraphonic(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "mono to mono", Set::mono(), Set::mono(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
        { "stereo to quad", Set::stereo(), Set::quadraphonic(), false },
        { "5.1 to stereo", Set::create5point1(), Set::stereo(), false },
        { "disabled input", Set::disabled(), Set::stereo(), false },
        { "stereo side chain", Set::stereo(), Set::stereo(), true, Set::stereo() },
        { "mono side chain", Set::stereo(), Set::stereo(), true, Set::mono() },
        { "quad and a side chain", Set::quadraphonic(), Set::stereo(), true, Set::stereo() },
        { "quad side chain", Set::stereo(), Set::stereo(), false, Set::quadraphonic() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new instance per row, so a layout accepted earlier cannot pass for this row's starting
        // layout.
        OrvaneTesselAudioProcessor processor;
        const auto before = processor.getBusesLayout();
        const auto wanted = makeLayout(c.input, c.output, c.sideChain);

        EXPECT_EQ(processor.checkBusesLayoutSupported(wanted), c.accepted);
        EXPECT_EQ(processor.setBusesLayout(wanted), c.accepted);
        // A refused request must leave the old layout whole: "mono to stereo" still has to read
        // back as the default.
        EXPECT_TRUE(processor.getBusesLayout() == (c.accepted ? wanted : before));
    }
}

TEST(ProcessorShell, AnyBlockSizeUpToThePreparedMaximumIsSafe)
{
    OrvaneTesselAudioProcessor processor;
    constexpr int maximum = 512;
    processor.prepareToPlay(48000.0, maximum);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.telemetry().sampleRate(), 48000.0);

    juce::MidiBuffer midi;
    // Zero, one, odd lengths and the exact maximum, all after a single prepare.
    for (int size : { 0, 1, 2, 31, 64, 257, 511, maximum })
    {
        juce::AudioBuffer<float> buffer(2, size);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample(ch, i, std::sin(0.05f * float(i)));
        processor.processBlock(buffer, midi);
        // Stops at the first bad sample. At size 0 the loop has no turns, so that case checks just
        // that processBlock returns.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << "size " << size;
    }
    processor.releaseResources();
}

// The Standalone's audio settings offer JACK (which PipeWire also serves) beside ALSA: the build
// compiles JUCE's JACK support in, and JUCE loads the library when it runs.
TEST(ProcessorShell, TheStandaloneOffersJack)
{
    // The manager is never initialised, so no device is opened; asking for the list is enough to
    // create the types.
    juce::AudioDeviceManager devices;
    juce::StringArray types;
    for (auto* type : devices.getAvailableDeviceTypes())
        types.add(type->getTypeName());
    EXPECT_TRUE(types.contains("ALSA")) << types.joinIntoString(", ").toStdString();
    EXPECT_TRUE(types.contains("JACK")) << types.joinIntoString(", ").toStdString();
}
