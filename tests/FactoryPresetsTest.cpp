// The factory presets sound like their names: measured through the processor as a listener would
// hear them, tones and noise at the frequencies each one is about.

#include "ProcessorRig.h"
#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double fs = 48000.0;

int indexOf(const char* name)
{
    const auto& presets = FactoryPresets::all();
    for (size_t i = 0; i < presets.size(); ++i)
        if (juce::String(presets[i].name) == name)
            return int(i);
    ADD_FAILURE() << "no preset " << name;
    return 0;
}

// A rig playing the preset from the start.
ProcessorRig loaded(const char* name, bool quad = false)
{
    ProcessorRig rig(fs, 512, quad);
    rig.processor->setCurrentProgram(indexOf(name));
    rig.processor->prepareToPlay(fs, 512);
    return rig;
}

// Gain in dB of a tone at `frequency` and `amplitude` (channel 1 inverted for a side signal),
// over the last quarter of a second of it.
double toneGainDb(ProcessorRig& rig, double frequency, double amplitude = 0.1, bool side = false)
{
    auto in = rig.sine(frequency, amplitude, int(fs));
    if (side)
        in.applyGain(1, 0, in.getNumSamples(), -1.0f);
    if (rig.channels() == 4)
        in.clear(2, 0, in.getNumSamples()), in.clear(3, 0, in.getNumSamples());
    const auto out = rig.run(in);
    const int n = in.getNumSamples();
    return 20.0 * std::log10(out.getRMSLevel(0, n * 3 / 4, n / 4) / in.getRMSLevel(0, n * 3 / 4, n / 4));
}
} // namespace

TEST(FactoryPresets, StaticCurvesDoWhatTheirNamesSay)
{
    struct Point
    {
        double frequency, low, high; // dB
        bool side = false;
    };
    struct Case
    {
        const char* preset;
        std::vector<Point> points;
    };
    const Case cases[] = {
        // A new instance's settings: flat, the HP and LP off.
        { "Default", { { 40, -0.1, 0.1 }, { 1000, -0.1, 0.1 }, { 16000, -0.1, 0.1 } } },
        { "Vocal Presence", { { 40, -99, -6 }, { 250, -2.9, -2.0 }, { 3000, 2.6, 3.5 }, { 16000, 2.0, 3.5 } } },
        { "Kick and Bass Tidy-Up", { { 15, -99, -8 }, { 55, 1.0, 2.2 }, { 350, -3.0, -2.0 }, { 3000, -0.2, 0.2 } } },
        { "Mid/Side Bus Widener",
          { { 60, -0.1, 0.1 }, { 10000, -0.1, 0.1 }, { 60, -6.5, -4.5, true }, { 10000, 2.5, 3.5, true } } },
        { "Linear Phase Mastering Tilt", { { 80, -1.8, -1.0 }, { 8000, 1.0, 1.8 } } },
        { "Telephone", { { 100, -99, -18 }, { 1500, 2.0, 5.0 }, { 8000, -99, -12 } } },
        { "Mud Cut", { { 300, -4.2, -3.8 }, { 3000, -0.3, 0.1 } } },
        { "Low Cut and Air", { { 40, -99, -12 }, { 16000, 2.0, 3.5 } } },
        { "Mains Hum Notches (50 Hz)",
          { { 50, -18.5, -17 }, { 100, -18.5, -17 }, { 150, -18.5, -17 }, { 75, -3, 0.1 }, { 1000, -0.1, 0.1 } } },
    };
    for (const auto& c : cases)
        for (const auto& p : c.points)
        {
            SCOPED_TRACE(testing::Message() << c.preset << " at " << p.frequency << " Hz" << (p.side ? ", side" : ""));
            auto rig = loaded(c.preset);
            const double gain = toneGainDb(rig, p.frequency, 0.1, p.side);
            EXPECT_GE(gain, p.low);
            EXPECT_LE(gain, p.high);
        }
}

TEST(FactoryPresets, DynamicOnesActOnlyWhenTheyShould)
{
    // The de-esser cuts loud sibilance and leaves quiet material alone.
    auto deEsser = loaded("De-Esser");
    EXPECT_LT(toneGainDb(deEsser, 6500, 0.5), -4.0);
    EXPECT_GT(toneGainDb(deEsser, 6500, 0.003), -0.5);

    // The vocal pocket dips 2.5 kHz while the side chain is loud, not otherwise.
    auto pocket = loaded("Side-Chain Vocal Pocket", true);
    EXPECT_GT(toneGainDb(pocket, 2500, 0.1), -0.5) << "side chain silent";
    auto in = pocket.sine(2500, 0.1, int(fs));
    in.applyGain(2, 0, in.getNumSamples(), 5.0f);
    in.applyGain(3, 0, in.getNumSamples(), 5.0f);
    const auto out = pocket.run(in);
    const int n = in.getNumSamples();
    EXPECT_LT(20.0 * std::log10(out.getRMSLevel(0, n * 3 / 4, n / 4) / in.getRMSLevel(0, n * 3 / 4, n / 4)), -3.0)
        << "side chain loud";

    // The resonance tamer cuts a ringing 1.5 kHz standing out of noise.
    auto resonanceLevel = [](const char* preset)
    {
        auto rig = loaded(preset);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        auto x = rig.sine(1500, 0.3, int(2 * fs));
        for (int i = 0; i < x.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                x.setSample(ch, i, x.getSample(ch, i) + noise(rng));
        const auto y = rig.run(x);
        double correlation = 0.0;
        const int from = x.getNumSamples() / 2;
        for (int i = from; i < x.getNumSamples(); ++i)
            correlation += y.getSample(0, i) * std::sin(2.0 * reference::pi * 1500.0 * i / fs);
        return 20.0 * std::log10(std::abs(correlation));
    };
    EXPECT_LT(resonanceLevel("Resonance Tamer") - resonanceLevel("Default"), -3.0);
}

// Loading a preset sets the sound parameters only: the analyzer's view, the bypass and the A/B
// slots stay; and loading one while the music plays is another switch that glides (see Switches).
TEST(FactoryPresets, LoadingLeavesViewBypassAndSlotsAlone)
{
    OrvaneTesselAudioProcessor processor;
    auto set = [&](const char* id, float v) { processor.apvts.getParameter(id)->setValueNotifyingHost(
                                                  processor.apvts.getParameter(id)->convertTo0to1(v)); };
    set("analyzer_range", 120);
    set("bypass", 1);
    set("band2_gain", 5);
    processor.storeABSlot(0);
    juce::MemoryBlock slotBefore;
    processor.getStateInformation(slotBefore);

    processor.setCurrentProgram(indexOf("Mud Cut"));
    EXPECT_EQ(processor.getCurrentProgram(), indexOf("Mud Cut"));
    EXPECT_EQ(processor.apvts.getRawParameterValue("analyzer_range")->load(), 120.0f);
    EXPECT_EQ(processor.apvts.getRawParameterValue("bypass")->load(), 1.0f);
    EXPECT_EQ(processor.apvts.getRawParameterValue("band2_gain")->load(), 0.0f) << "not in the preset: its default";
    EXPECT_EQ(processor.apvts.getRawParameterValue("band0_gain")->load(), -4.0f);
    processor.loadABSlot(0);
    EXPECT_EQ(processor.apvts.getRawParameterValue("band2_gain")->load(), 5.0f) << "slot A as it was";
}
