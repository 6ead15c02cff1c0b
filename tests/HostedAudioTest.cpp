// The audio path as a DAW hears it: the built VST3 loaded through JUCE's hosting, measured with
// sines and impulses against formulas computed here.

#include "DspReference.h"
#include "ExpectedParameters.h"
#include "PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

class HostedAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = host.loadVst3(fs, blockSize);
        ASSERT_NE(instance, nullptr) << host.lastError;
        instance->prepareToPlay(fs, blockSize);
    }

    void set(const std::string& id, float plainValue)
    {
        instance->getParameters()[expected::indexOf(id)]->setValueNotifyingHost(expected::normalise(id, plainValue));
    }

    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> part(output.getArrayOfWritePointers(), 2, start,
                                          std::min(blockSize, output.getNumSamples() - start));
            instance->processBlock(part, midi);
        }
        return output;
    }

    double sineGainDb(double frequency)
    {
        const int n = int(fs);
        juce::AudioBuffer<float> in(2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample(ch, i, float(0.25 * std::sin(2.0 * reference::pi * frequency * i / fs)));
        const auto out = run(in);
        return 20.0 * std::log10(out.getRMSLevel(0, n / 2, n / 2) / in.getRMSLevel(0, n / 2, n / 2));
    }

    // Lets the plug-in's timer tell the host about a latency change.
    void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(120); }

    PluginHost host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

double butterworthDb(double f, double fc, bool highPass, double rate)
{
    // Bilinear second-order Butterworth, evaluated from its analogue prototype with warping.
    const double wa = std::tan(reference::pi * f / rate) / std::tan(reference::pi * fc / rate);
    const double ratio = highPass ? 1.0 / wa : wa;
    return -10.0 * std::log10(1.0 + std::pow(ratio, 4));
}
} // namespace

// A new instance, as a host loads it, is flat: the HP and LP start off. Switched on at their
// default corners (20 Hz, 20 kHz), the Analog shape plays the analogue filters (3 dB down at 20 kHz,
// 0.26 dB at 10 kHz; the matched low-pass is within 0.4 dB of that at 20 kHz) and Digital their
// bilinear designs.
TEST_F(HostedAudio, DefaultsPassTheSignalAndTheEdgeFiltersPlayTheirShapes)
{
    for (double f : { 40.0, 100.0, 1000.0, 10000.0, 16000.0, 20000.0 })
        EXPECT_NEAR(sineGainDb(f), 0.0, 0.1) << f << " Hz, new instance";
    set("hp_enabled", 1);
    set("lp_enabled", 1);
    for (double f : { 20.0, 100.0, 1000.0, 10000.0, 20000.0 })
        EXPECT_NEAR(sineGainDb(f), reference::analogPassDb(true, false, 20, f) + reference::analogPassDb(false, false, 20000, f), 0.4)
            << f << " Hz, Analog";
    set("band_shape", 1);
    for (double f : { 20.0, 100.0, 1000.0, 10000.0, 20000.0 })
        EXPECT_NEAR(sineGainDb(f), butterworthDb(f, 20, true, fs) + butterworthDb(f, 20000, false, fs), 0.05)
            << f << " Hz, Digital";
}

// Both shapes, each against its own formulas: Digital the bilinear designs exactly, Analog the
// analogue prototypes within the fits' accuracy.
TEST_F(HostedAudio, BandsAndEdgeFiltersMatchTheirFormulas)
{
    for (const bool analog : { false, true })
    {
    SCOPED_TRACE(analog ? "Analog" : "Digital");
    set("band_shape", analog ? 0.0f : 1.0f);
    const double tolerance = analog ? 0.1 : 0.05;
    set("hp_enabled", 0);
    set("lp_enabled", 0);
    struct Case
    {
        int type;
        float f0, gain, q;
    };
    const Case cases[] = { { 0, 1000, 6, 1 }, { 1, 4000, -5, 0.707f }, { 2, 200, 4, 0.707f } };
    for (const auto& c : cases)
    {
        set("band2_type", float(c.type));
        set("band2_freq", c.f0);
        set("band2_gain", c.gain);
        set("band2_q", c.q);
        const auto want = reference::cookbook(c.type, c.f0, c.gain, c.q, fs);
        for (double f : { c.f0 / 3.0, double(c.f0), c.f0 * 2.5 })
            EXPECT_NEAR(sineGainDb(f), analog ? reference::analogPrototypeDb(c.type, c.f0, c.gain, c.q, f) : want.magnitudeDb(f, fs),
                        tolerance)
                << "type " << c.type << " at " << f;
    }

    // A notch is a bell with Q mapped onto 10..40: Q 0.1 becomes 10.
    set("band2_type", 3);
    set("band2_freq", 2000);
    set("band2_gain", -12);
    set("band2_q", 0.1f);
    const auto notch = reference::cookbook(0, 2000, -12, 10, fs);
    for (double f : { 1900.0, 2000.0, 2300.0 })
        EXPECT_NEAR(sineGainDb(f), analog ? reference::analogPrototypeDb(0, 2000, -12, 10, f) : notch.magnitudeDb(f, fs), 0.1)
            << "notch at " << f;
    set("band2_gain", 0);

    set("hp_enabled", 1);
    set("hp_freq", 200);
    set("lp_enabled", 1);
    set("lp_freq", 5000);
    for (double f : { 100.0, 200.0, 1000.0, 5000.0, 10000.0 })
        EXPECT_NEAR(sineGainDb(f),
                    analog ? reference::analogPassDb(true, false, 200, f) + reference::analogPassDb(false, false, 5000, f)
                           : butterworthDb(f, 200, true, fs) + butterworthDb(f, 5000, false, fs),
                    tolerance)
            << f << " Hz";
    }
}

TEST_F(HostedAudio, AnImpulseArrivesAtTheReportedLatency)
{
    set("hp_enabled", 0);
    set("lp_enabled", 0);
    for (int mode : { 0, 1, 2 })
        for (int resolution : { 0, 2 }) // Linear Phase "Low" and "High" (the long filter)
            for (int os : { 0, 1, 2, 3 })
                for (float lookahead : { 0.0f, 5.0f })
                {
                    if (mode != 2 && resolution != 0)
                        continue;
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " resolution " << resolution << " os " << os
                                                    << " lookahead " << lookahead);
                    set("processing_mode", float(mode));
                    set("phase_resolution", float(resolution));
                    set("oversampling_mode", float(os));
                    for (const char* band : { "band0", "band3" })
                    {
                        set(std::string(band) + "_dynon", 1);
                        set(std::string(band) + "_thresh", 0);
                        set(std::string(band) + "_lookahead", lookahead);
                    }
                    juce::AudioBuffer<float> input(2, resolution == 0 ? 8192 : 40960);
                    input.clear();
                    run(input);
                    pumpMessages();

                    input.setSample(0, 1000, 1.0f);
                    input.setSample(1, 1000, 1.0f);
                    const auto out = run(input);
                    int peak = 0;
                    for (int i = 1; i < out.getNumSamples(); ++i)
                        if (std::abs(out.getSample(0, i)) > std::abs(out.getSample(0, peak)))
                            peak = i;
                    EXPECT_EQ(peak - 1000, instance->getLatencySamples());
                }
}

// A host reads the latency when it activates the plug-in (an offline bounce starts right then): the
// figure it reads right after preparing an instance set up that way is the delay its audio has,
// for Linear Phase at each resolution and for oversampling with look-ahead; also when the settings
// change while the plug-in is inactive after it has played.
TEST(HostedLatency, IsRightWhenTheHostActivatesThePlugin)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, float>> settings;
    };
    const Case cases[] = {
        { "Linear Phase Low", { { "processing_mode", 2 }, { "phase_resolution", 0 } } },
        { "Linear Phase Medium", { { "processing_mode", 2 }, { "phase_resolution", 1 } } },
        { "Linear Phase High", { { "processing_mode", 2 }, { "phase_resolution", 2 } } },
        { "Linear Phase Maximum", { { "processing_mode", 2 }, { "phase_resolution", 3 } } },
        { "8x with a 5 ms look-ahead", { { "oversampling_mode", 3 }, { "band1_dynon", 1 }, { "band1_lookahead", 5 } } },
        { "2x", { { "oversampling_mode", 1 } } },
    };
    for (const bool playedBefore : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(playedBefore ? "set while inactive, after playing at the defaults" : "set before the first activation");
        PluginHost host;
        auto instance = host.loadVst3(fs, blockSize);
        ASSERT_NE(instance, nullptr) << host.lastError;
        if (playedBefore)
        {
            instance->prepareToPlay(fs, blockSize);
            juce::AudioBuffer<float> silence(2, blockSize);
            juce::MidiBuffer none;
            for (int b = 0; b < 16; ++b)
                silence.clear(), instance->processBlock(silence, none);
            instance->releaseResources();
        }
        for (const auto& [id, value] : c.settings)
            instance->getParameters()[expected::indexOf(id)]->setValueNotifyingHost(expected::normalise(id, value));
        instance->prepareToPlay(fs, blockSize);
        const int reported = instance->getLatencySamples();
        EXPECT_GT(reported, 0);

        // An impulse through, at once: where it comes out.
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        int peak = -1;
        float largest = 0.0f;
        for (int start = 0; start < 4 * 48000 && start < reported + 8 * blockSize; start += blockSize)
        {
            buffer.clear();
            if (start == 0)
                buffer.setSample(0, 0, 1.0f), buffer.setSample(1, 0, 1.0f);
            instance->processBlock(buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                if (std::abs(buffer.getSample(0, i)) > largest)
                    largest = std::abs(buffer.getSample(0, i)), peak = start + i;
        }
        EXPECT_EQ(peak, reported);
    }
}

// The host's own bypass switch (the parameter the VST3 flags as the bypass) plays the input,
// delayed by the latency the host compensates, which stays as it was.
TEST_F(HostedAudio, TheHostsBypassSwitchPlaysTheInputOnTime)
{
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass, instance->getParameters()[expected::indexOf("bypass")]) << "the plug-in's own, flagged for the host";
    set("processing_mode", 2);
    set("phase_resolution", 0);
    set("band0_gain", 12);
    juce::AudioBuffer<float> input(2, 24000);
    juce::Random random(5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample(ch, i, random.nextFloat() - 0.5f);
    run(input);
    pumpMessages();
    const int latency = instance->getLatencySamples();
    EXPECT_EQ(latency, 256);

    bypass->setValueNotifyingHost(1.0f);
    const auto out = run(input);
    pumpMessages();
    EXPECT_EQ(instance->getLatencySamples(), latency);
    for (int i = 4800; i < input.getNumSamples(); ++i) // past the 15 ms crossfade
        ASSERT_NEAR(out.getSample(0, i), input.getSample(0, i - latency), 1e-6f) << i;
}

// Low bands where oversampling makes them a tiny fraction of the processing rate: the band
// sections, as the host hears them, within 0.1 dB of the prototype at the rate they run at, and
// ten seconds of loud noise through the low shelf that once had a pole outside the unit circle.
TEST(HostedLowBands, AccurateAndStableWithOversampling)
{
    struct Case
    {
        int type;
        float f0, gain, knobQ, designQ;
    };
    const Case cases[] = { { 0, 30, 12, 10, 10 },
                           { 0, 20, -18, 10, 10 },
                           { 0, 80, -12, 4, 4 },
                           { 2, 20, 12, 0.707f, 0.707f },
                           { 3, 50, -18, 10, 20 } }; // the notch's Q 10 is designed at 20

    PluginHost host;
    for (double rate : { 48000.0, 96000.0 })
    {
        auto instance = host.loadVst3(rate, 1024);
        ASSERT_NE(instance, nullptr) << host.lastError;
        instance->prepareToPlay(rate, 1024);
        auto set = [&](const std::string& id, float value)
        {
            instance->getParameters()[expected::indexOf(id)]->setValueNotifyingHost(expected::normalise(id, value));
        };
        auto run = [&](juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            for (int start = 0; start < buffer.getNumSamples(); start += 1024)
            {
                juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, start,
                                              std::min(1024, buffer.getNumSamples() - start));
                instance->processBlock(part, midi);
            }
        };
        set("hp_enabled", 0);
        set("lp_enabled", 0);
        set("active_bands", 1);

        for (int os : { 1, 2, 3 })
        {
            set("oversampling_mode", float(os));
            const double bandRate = rate * (1 << os);
            for (const auto& c : cases)
            {
                set("band0_type", float(c.type));
                set("band0_freq", c.f0);
                set("band0_gain", c.gain);
                set("band0_q", c.knobQ);
                const int n = int(2.5 * rate), measure = int(0.5 * rate);
                juce::AudioBuffer<float> buffer(2, n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample(ch, i, float(0.25 * std::sin(2.0 * reference::pi * c.f0 * i / rate)));
                const float inputLevel = buffer.getRMSLevel(0, n - measure, measure);
                run(buffer);
                const double measured = 20.0 * std::log10(buffer.getRMSLevel(0, n - measure, measure) / inputLevel);
                const int prototype = c.type == 3 ? 0 : c.type;
                EXPECT_NEAR(measured, reference::bilinearPrototypeDb(prototype, c.f0, c.gain, c.designQ, bandRate, c.f0),
                            0.1)
                    << "type " << c.type << " at " << c.f0 << " Hz, " << rate << " Hz x" << (1 << os);
            }
        }

        set("band0_type", 2);
        set("band0_freq", 20);
        set("band0_gain", 12);
        set("band0_q", 0.707f);
        juce::AudioBuffer<float> noise(2, int(10 * rate));
        juce::Random random(7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample(ch, i, random.nextFloat() - 0.5f);
        run(noise);
        EXPECT_LT(noise.getMagnitude(int(9 * rate), int(rate)), 4.0f) << rate << " Hz at 8x";
        instance->releaseResources();
    }
}

// The side chain is an auxiliary input bus of its own, as VST3 hosts expect one, off until the host
// connects it. Connected, it changes nothing while no band listens to it; a dynamic band keyed on
// it follows the key, not the track it sits on.
TEST_F(HostedAudio, TheSideChainIsABusHostsConnect)
{
    using namespace Steinberg::Vst;
    auto* component = PluginHost::vst3Component(*instance);
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
    BusInfo info {};
    ASSERT_EQ(component->getBusInfo(kAudio, kInput, 1, info), Steinberg::kResultOk);
    EXPECT_EQ(info.busType, kAux) << "a host offers an auxiliary bus for keying";
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.name))),
              "Side Chain");
    EXPECT_EQ(info.flags & BusInfo::kDefaultActive, 0u) << "off until connected";

    // The track: a 1 kHz tone at -20 dBFS. The key: silent for a second, then a loud 1 kHz tone.
    const int n = 2 * int(fs);
    juce::AudioBuffer<float> signal(4, n);
    for (int i = 0; i < n; ++i)
    {
        const float tone = float(std::sin(2.0 * reference::pi * 1000.0 * i / fs));
        for (int ch = 0; ch < 2; ++ch)
        {
            signal.setSample(ch, i, 0.1f * tone);
            signal.setSample(ch + 2, i, i < n / 2 ? 0.0f : 0.5f * tone);
        }
    }
    auto play = [&](bool connected)
    {
        instance->releaseResources();
        auto layout = instance->getBusesLayout();
        layout.getChannelSet(true, 1) = connected ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        EXPECT_TRUE(instance->setBusesLayout(layout));
        instance->prepareToPlay(fs, blockSize);
        juce::AudioBuffer<float> buffer(signal);
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += blockSize)
        {
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), connected ? 4 : 2, start, std::min(blockSize, n - start));
            instance->processBlock(part, midi);
        }
        buffer.setSize(2, n, true);
        return buffer;
    };
    const auto levelDb = [&](const juce::AudioBuffer<float>& out, int from)
    { return 20.0 * std::log10(out.getRMSLevel(0, from + n / 4, n / 4)); };

    const auto alone = play(false), keyedButUnheard = play(true);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(alone.getSample(0, i), keyedButUnheard.getSample(0, i)) << "no band listens: the same, sample " << i;

    for (const auto& [id, value] : { std::pair<const char*, float> { "band0_freq", 1000.0f }, { "band0_dynon", 1.0f },
                                     { "band0_sidechain", 1.0f }, { "band0_thresh", -30.0f }, { "band0_dynrange", -12.0f } })
        set(id, value);
    const auto keyed = play(true);
    EXPECT_LT(levelDb(keyed, n / 2) - levelDb(keyed, 0), -6.0) << "the band dips when the key plays";
    const auto unkeyed = play(false);
    EXPECT_NEAR(levelDb(unkeyed, n / 2) - levelDb(unkeyed, 0), 0.0, 0.5) << "with no key connected the track keys itself";
}
