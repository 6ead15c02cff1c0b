// The processing modes play the curve the display draws: Natural Phase at every setting with no
// latency, Linear Phase at the resolution the user chose, with its latency exact.

#include "AllocationCounter.h"
#include "ProcessorRig.h"
#include "dsp/LinearPhaseEngine.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The band's curve as the display draws it, from the analogue prototype through the bilinear
// transform (a notch is a bell with its knob Q mapped onto 10..40; the design rule holds Q at 20
// at most).
double curveDb(int type, double f0, double gainDb, double knobQ, double fs, double f)
{
    const double q = std::min(20.0, type == 3 ? (knobQ - 0.1) / 9.9 * 30.0 + 10.0 : knobQ);
    return reference::bilinearPrototypeDb(type == 3 ? 0 : type, f0, gainDb, q, fs, f);
}

// Gain in dB at f of an impulse response that starts at `start`.
double impulseGainDb(const juce::AudioBuffer<float>& out, int start, double fs, double f)
{
    std::complex<double> sum = 0.0, rotation = std::polar(1.0, -2.0 * reference::pi * f / fs), phasor = 1.0;
    for (int i = start; i < out.getNumSamples(); ++i)
    {
        sum += double(out.getSample(0, i)) * phasor;
        phasor *= rotation;
    }
    return 20.0 * std::log10(std::abs(sum));
}

juce::AudioBuffer<float> impulseAt(int position, int length)
{
    juce::AudioBuffer<float> input(2, length);
    input.clear();
    input.setSample(0, position, 1.0f);
    input.setSample(1, position, 1.0f);
    return input;
}

struct Setting
{
    int type;
    double f0, q;
    double gainDb() const { return type == 3 ? -12.0 : (f0 < 100 ? 12.0 : -12.0); }
};

// The worst error in dB at f0 / 2, f0 and 2 f0 of one band through a rig, by its impulse
// response: the band is set, its filter glides (a new type through flat) or a new design takes
// over, then the impulse, and `tailSeconds` of output after it.
double worstErrorDb(ProcessorRig& rig, const Setting& s, double tailSeconds)
{
    rig.set("band0_type", float(s.type)).set("band0_freq", float(s.f0)).set("band0_q", float(s.q))
        .set("band0_gain", float(s.gainDb()));
    const double fs = rig.sampleRate;
    const int start = int(fs * 0.35);
    const auto out = rig.run(impulseAt(start, start + int(fs * tailSeconds)));
    double worst = 0.0;
    for (double f : { s.f0 / 2, s.f0, 2 * s.f0 })
    {
        const double error = impulseGainDb(out, start, fs, f) - curveDb(s.type, s.f0, s.gainDb(), s.q, fs, f);
        worst = std::max(worst, std::abs(error));
    }
    return worst;
}

std::vector<Setting> settings(double lowest, bool notchesFrom50)
{
    std::vector<Setting> list;
    for (int type : { 0, 1, 2, 3 })
        for (double f0 : { 30.0, 50.0, 80.0, 200.0, 1000.0 })
            for (double q : { 0.707, 4.0, 10.0 })
                if (f0 >= lowest && !(notchesFrom50 && type == 3 && f0 < 50.0))
                    list.push_back({ type, f0, q });
    return list;
}
} // namespace

// Natural Phase plays the curve the display draws, at every rate and down to 30 Hz at Q 10: its
// bands run as the minimum-phase IIR sections the curve is made of, with no latency. Zero Latency
// is the same curve; the table holds both.
TEST(PhaseModes, NaturalPhasePlaysTheDisplayedCurve)
{
    double worst = 0.0;
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int mode : { 0, 1 })
        {
            // The Digital shape, whose bilinear curves these references are (the Analog shape's
            // accuracy has tables of its own).
            auto rig = ProcessorRig::bandsAlone(fs, 512);
            rig.set("band_shape", 1).set("processing_mode", float(mode)).set("active_bands", 1);
            for (const auto& s : settings(30.0, false))
            {
                SCOPED_TRACE(testing::Message() << fs << " Hz, mode " << mode << ", type " << s.type << ", " << s.f0
                                                << " Hz, Q " << s.q);
                const double error = worstErrorDb(rig, s, 1.3);
                worst = std::max(worst, error);
                EXPECT_LT(error, 0.5);
                ASSERT_EQ(rig.processor->currentLatencySamples(), 0);
            }
        }
    std::cout << "Natural Phase, worst error " << worst << " dB\n";
}

// Linear Phase at "Maximum" resolves every band from 50 Hz up, and the bell and shelves at 30 Hz;
// at "High" every band from 200 Hz up.
TEST(PhaseModes, LinearPhasePlaysTheDisplayedCurveAtItsResolution)
{
    for (int resolution : { LinearPhaseEngine::maximum, LinearPhaseEngine::high })
    {
        double worst = 0.0;
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            auto rig = ProcessorRig::bandsAlone(fs, 512);
            rig.set("band_shape", 1).set("processing_mode", 2).set("phase_resolution", float(resolution)).set("active_bands", 1);
            const double filterSeconds = LinearPhaseEngine::lengthFor(resolution, fs) / fs;
            const auto table = resolution == LinearPhaseEngine::maximum ? settings(30.0, true) : settings(200.0, false);
            for (const auto& s : table)
            {
                SCOPED_TRACE(testing::Message() << fs << " Hz, resolution " << resolution << ", type " << s.type
                                                << ", " << s.f0 << " Hz, Q " << s.q);
                const double error = worstErrorDb(rig, s, filterSeconds + 0.05);
                worst = std::max(worst, error);
                EXPECT_LT(error, 0.5);
            }
        }
        std::cout << "Linear Phase resolution " << resolution << ", worst error " << worst << " dB\n";
    }

    // "Low", the 512-tap filter, against the curve its settings ask for (not against its own taps):
    // broad bands and shelves from 1 kHz up are right at f0 / 2, f0 and 2 f0, and a narrow band
    // leaves the rest of the spectrum flat.
    for (double fs : { 44100.0, 48000.0 })
    {
        auto rig = ProcessorRig::bandsAlone(fs, 512);
        rig.set("band_shape", 1).set("processing_mode", 2).set("phase_resolution", float(LinearPhaseEngine::low)).set("active_bands", 1);
        for (const Setting s : { Setting { 0, 1000.0, 0.707 }, Setting { 0, 3000.0, 2.0 }, Setting { 1, 2000.0, 0.707 }, Setting { 2, 1000.0, 0.707 } })
        {
            SCOPED_TRACE(testing::Message() << fs << " Hz, Low, type " << s.type << ", " << s.f0 << " Hz, Q " << s.q);
            EXPECT_LT(worstErrorDb(rig, s, 0.05), 0.5);
        }
        rig.set("band0_type", 0).set("band0_freq", 3000).set("band0_q", 4).set("band0_gain", 12);
        const int start = int(fs * 0.35);
        const auto out = rig.run(impulseAt(start, start + 2048));
        for (double f : { 100.0, 300.0, 10000.0, 15000.0 })
            EXPECT_NEAR(impulseGainDb(out, start, fs, f), curveDb(0, 3000, 12, 4, fs, f), 0.3) << f << " Hz, " << fs << " Hz";
    }
}

// An impulse comes out exactly the reported number of samples later, at every resolution and rate,
// and the latency is half the filter's length.
// Every resolution's latency is half its filter and exact, with instances of every resolution in
// the process at once (they share designers by shape), and for an instance that has changed its
// resolution and back while its old filter is still held.
TEST(PhaseModes, LinearPhaseLatencyIsHalfTheLengthAndExact)
{
    const auto expectImpulseAtLatency = [](ProcessorRig& rig, int resolution)
    {
        const double fs = rig.sampleRate;
        const int length = LinearPhaseEngine::lengthFor(resolution, fs);
        const int at = int(0.05 * fs); // after the crossfade from the resolution the instance started with
        const auto out = rig.run(impulseAt(at, at + length));
        const int latency = rig.processor->currentLatencySamples();
        EXPECT_EQ(latency, length / 2);
        int peak = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs(out.getSample(0, i)) > std::abs(out.getSample(0, peak)))
                peak = i;
        EXPECT_EQ(peak - at, latency);
        EXPECT_NEAR(out.getSample(0, peak), 1.0f, 1e-3f);
    };
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        std::vector<ProcessorRig> rigs;
        for (int resolution = 0; resolution < LinearPhaseEngine::numResolutions; ++resolution)
        {
            rigs.push_back(ProcessorRig::bandsAlone(fs, 480));
            rigs.back().set("processing_mode", 2).set("phase_resolution", float(resolution));
        }
        for (int resolution = 0; resolution < LinearPhaseEngine::numResolutions; ++resolution)
        {
            SCOPED_TRACE(testing::Message() << fs << " Hz, resolution " << resolution << ", beside the others");
            expectImpulseAtLatency(rigs[size_t(resolution)], resolution);
        }
    }

    // High, then Medium for a moment, and High again while its filter is still held.
    auto rig = ProcessorRig::bandsAlone(48000.0, 480);
    rig.set("processing_mode", 2).set("phase_resolution", float(LinearPhaseEngine::high));
    rig.run(impulseAt(0, 9600));
    rig.set("phase_resolution", float(LinearPhaseEngine::medium));
    rig.run(impulseAt(0, 9600));
    SCOPED_TRACE("changed back to High");
    rig.set("phase_resolution", float(LinearPhaseEngine::high));
    expectImpulseAtLatency(rig, LinearPhaseEngine::high);
}

// "Stereo", "Mid" and "Side" mean the same in every mode, and a notch cuts in every mode.
TEST(PhaseModes, RoutingAndNotchHoldInEveryMode)
{
    struct Case
    {
        int msMode;      // 1 mid, 2 side
        bool opposite;   // R = -L (all side) instead of R = L (all mid)
        double expected; // dB
    };
    const Case cases[] = { { 1, false, 6.0 }, { 1, true, 0.0 }, { 2, false, 0.0 }, { 2, true, 6.0 } };
    for (int mode : { 0, 1, 2 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " ms " << c.msMode << (c.opposite ? " opposite" : " identical"));
            auto rig = ProcessorRig::bandsAlone();
            rig.set("processing_mode", float(mode)).set("band0_freq", 1000).set("band0_q", 0.7f).set("band0_gain", 6)
                .set("band0_msmode", float(c.msMode));
            auto input = rig.sine(1000, 0.25, 48000);
            if (c.opposite)
                input.applyGain(1, 0, 48000, -1.0f);
            const auto out = rig.run(input);
            for (int ch : { 0, 1 })
                EXPECT_NEAR(20 * std::log10(out.getRMSLevel(ch, 36000, 12000) / input.getRMSLevel(ch, 36000, 12000)),
                            c.expected, 0.2) << "channel " << ch;
        }

        // A notch 12 dB deep at 1 kHz cuts, whatever the mode (the 512 taps of "Low" smear it).
        auto rig = ProcessorRig::bandsAlone();
        rig.set("phase_resolution", 0).set("processing_mode", float(mode)).set("band0_type", 3).set("band0_freq", 1000).set("band0_q", 5)
            .set("band0_gain", -12);
        EXPECT_LT(rig.sineGainDb(1000), mode == 2 ? -2.0 : -11.9) << "mode " << mode;
    }
}

// A band dragged across a second, and the resolution switched while a sine plays: every new filter
// crossfades in, so the output stays a sine whose level and phase move smoothly, and the audio
// thread allocates nothing. A click is a corner: a second difference larger than a sine of the
// local level has (A w^2; twice that leaves room for the fades' own gentle corners).
TEST(PhaseModes, LinearPhaseDragAndResolutionChangesAreSmooth)
{
    const double fs = 48000.0, frequency = 500.0, amplitude = 0.25;
    auto rig = ProcessorRig::bandsAlone(fs, 256);
    rig.set("processing_mode", 2).set("phase_resolution", float(LinearPhaseEngine::high)).set("active_bands", 1)
        .set("band0_gain", 9).set("band0_q", 2).set("band0_freq", 200);
    const auto sine = rig.sine(frequency, amplitude, int(fs * 4));
    const double curvature = std::pow(2.0 * std::sin(reference::pi * frequency / fs), 2.0);

    juce::AudioBuffer<float> out(2, sine.getNumSamples());
    juce::MidiBuffer midi;
    const int blocks = sine.getNumSamples() / 256;
    long allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        const double t = b * 256 / fs;
        if (t >= 0.5 && t < 1.5) // a one-second drag from 200 Hz to 2 kHz, through the sine
            rig.set("band0_freq", float(200.0 * std::pow(10.0, t - 0.5)));
        if (b == int(2.0 * fs / 256))
            rig.set("phase_resolution", float(LinearPhaseEngine::maximum));
        if (b == int(3.0 * fs / 256))
            rig.set("phase_resolution", float(LinearPhaseEngine::low));
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, b * 256, sine, ch, b * 256, 256);
        juce::AudioBuffer<float> part(out.getArrayOfWritePointers(), 2, b * 256, 256);
        allocations += AllocationCounter::count([&] { rig.processor->processBlock(part, midi); });
    }
    EXPECT_EQ(allocations, 0);
    // From when the sine's own onset has passed through the first filter (its latency and 0.2 s).
    const int from = LinearPhaseEngine::lengthFor(LinearPhaseEngine::high, fs) / 2 + int(0.2 * fs);
    const int period = int(fs / frequency);
    for (int i = from; i + period < blocks * 256; ++i)
    {
        const float level = out.getMagnitude(0, i - period, 2 * period);
        const float corner = std::abs(out.getSample(0, i) - 2 * out.getSample(0, i - 1) + out.getSample(0, i - 2));
        if (corner > 2.0 * level * curvature + 1e-5)
        {
            ADD_FAILURE() << "a corner of " << corner << " at " << i / fs << " s in a sine of level " << level;
            break;
        }
    }
    EXPECT_EQ(rig.processor->currentLatencySamples(), 256) << "Low in the end";
}

// In real time the long filters are designed on a background thread and take over when ready.
TEST(PhaseModes, RealTimeDesignsTakeOverWhenReady)
{
    const double fs = 48000.0;
    auto rig = ProcessorRig::bandsAlone(fs, 256);
    rig.processor->setNonRealtime(false);
    rig.set("processing_mode", 2).set("phase_resolution", float(LinearPhaseEngine::medium)).set("active_bands", 1)
        .set("band0_freq", 1000).set("band0_q", 0.7f);
    rig.processor->prepareToPlay(fs, 256); // designed at once for the settings it starts with
    rig.set("band0_gain", 6);              // this one is made on the design thread
    const auto sine = rig.sine(1000, 0.25, 240); // five whole periods
    double gainDb = 0.0;
    for (int attempt = 0; attempt < 400 && std::abs(gainDb - 6.0) > 0.2; ++attempt)
    {
        for (int b = 0; b < 20; ++b)
            rig.run(sine);
        const auto out = rig.run(sine);
        gainDb = 20.0 * std::log10(out.getRMSLevel(0, 0, 240) / sine.getRMSLevel(0, 0, 240));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NEAR(gainDb, 6.0, 0.2);
}

// In real time, with the design thread running, every change reaches what plays in the phase
// modes: a change of band shape alone, a gain change, and changes made together with the mode.
// A high bell shows the shapes apart: at 17.8 kHz the Analog bell keeps its prototype's gain and
// the Digital one is squeezed towards Nyquist.
TEST(PhaseModes, RealTimeChangesOfShapeGainAndModeAreHeard)
{
    const double fs = 44100.0, probe = 17800.0;
    const int block = 256;
    // 441 samples hold exactly 178 periods, so the sine repeats without a seam.
    juce::AudioBuffer<float> sine(2, 441 * 10);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            sine.setSample(ch, i, float(0.25 * std::sin(2.0 * reference::pi * probe * i / fs)));

    struct Step
    {
        const char* what;
        int mode;  // 0 Zero Latency, 1 Natural Phase, 2 Linear Phase
        int shape; // 0 Analog, 1 Digital
        float gainDb;
    };
    // Natural Phase plays the Zero Latency sections; Linear Phase takes the prototypes' magnitude.
    const auto expectedDb = [&](const Step& s)
    {
        return s.shape == 0 ? reference::analogPrototypeDb(0, 15000.0, s.gainDb, 2.0, probe)
                            : reference::bilinearPrototypeDb(0, 15000.0, s.gainDb, 2.0, fs, probe);
    };
    for (int mode : { 1, 2 })
    {
        SCOPED_TRACE(mode == 1 ? "Natural Phase" : "Linear Phase");
        auto rig = ProcessorRig::bandsAlone(fs, block);
        rig.processor->setNonRealtime(false);
        rig.set("processing_mode", float(mode)).set("phase_resolution", float(LinearPhaseEngine::high))
            .set("active_bands", 1).set("band_shape", 0).set("band0_freq", 15000.0f).set("band0_q", 2.0f)
            .set("band0_gain", 0.0f);
        rig.processor->prepareToPlay(fs, block);
        rig.run(sine);

        const Step steps[] = { { "a gain set while playing", mode, 0, 12.0f },
                               { "the shape alone, to Digital", mode, 1, 12.0f },
                               { "the shape alone, back to Analog", mode, 0, 12.0f },
                               { "a gain change", mode, 0, 6.0f },
                               { "Zero Latency with a new gain", 0, 0, 12.0f },
                               { "back to the mode with the other shape", mode, 1, 12.0f },
                               { "the shape together with a gain", mode, 0, 9.0f } };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.what);
            // The sections of the IIR modes are within 0.8 dB of the prototype up there; the shapes
            // differ by 3.6 dB at +12.
            const double tolerance = step.mode == 2 ? 0.3 : (step.shape == 0 ? 0.8 : 0.1);
            rig.set("processing_mode", float(step.mode)).set("band_shape", float(step.shape)).set("band0_gain", step.gainDb);
            // Heard within the dip and the design time: well under a second of audio and of waiting.
            double gainDb = 0.0;
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                const auto out = rig.run(sine);
                gainDb = 20.0 * std::log10(out.getRMSLevel(0, 441 * 5, 441 * 5) / sine.getRMSLevel(0, 441 * 5, 441 * 5));
                if (std::abs(gainDb - expectedDb(step)) < tolerance)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_NEAR(gainDb, expectedDb(step), tolerance);
        }
    }
}

// Settings added after sessions were first saved, and switches whose default changed: a new
// instance has the new choice (Linear Phase at "High", the "Analog" band shape, the HP and LP off);
// a state that does not mention the setting restores the one it was made with ("Low", "Digital",
// on), and a state that has it keeps it.
TEST(PhaseModes, OldStatesRestoreWhatTheyPlayedAndNewInstancesTheNewChoices)
{
    const struct
    {
        const char *id, *forNewInstances, *forOldStates;
    } added[] = { { "phase_resolution", "High", "Low" },
                  { "band_shape", "Analog", "Digital" },
                  { "hp_enabled", "Off", "On" }, // new instances start flat; older states had them on
                  { "lp_enabled", "Off", "On" } };
    for (const auto& setting : added)
    {
        SCOPED_TRACE(setting.id);
        OrvaneTesselAudioProcessor processor;
        auto* parameter = processor.apvts.getParameter(setting.id);
        EXPECT_EQ(parameter->getCurrentValueAsText(), setting.forNewInstances);

        juce::MemoryBlock state;
        processor.getStateInformation(state);
        auto xml = OrvaneTesselAudioProcessor::readStateXml(state.getData(), int(state.getSize()));
        ASSERT_NE(xml, nullptr);
        xml->removeChildElement(xml->getChildByAttribute("id", setting.id), true);
        juce::MemoryBlock oldState;
        juce::AudioProcessor::copyXmlToBinary(*xml, oldState);
        processor.setStateInformation(oldState.getData(), int(oldState.getSize()));
        EXPECT_EQ(parameter->getCurrentValueAsText(), setting.forOldStates);

        processor.setStateInformation(state.getData(), int(state.getSize()));
        EXPECT_EQ(parameter->getCurrentValueAsText(), setting.forNewInstances) << "a state that has it keeps it";
    }
}

// Each channel stays on its side in every mode and resolution (the long, partitioned filters
// included): a sine on the left alone comes out on the left alone with the band's gain, and the
// same on the right.
TEST(PhaseModes, EachChannelStaysOnItsSide)
{
    const double fs = 48000.0;
    for (int mode : { 0, 1, 2 })
        for (int resolution : { 0, 1, 2, 3 })
        {
            if (mode != 2 && resolution > 0)
                continue;
            for (int side : { 0, 1 })
            {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", resolution " << resolution << ", input on "
                                                << (side == 0 ? "the left" : "the right"));
                auto rig = ProcessorRig::bandsAlone(fs, 512);
                rig.set("processing_mode", float(mode)).set("phase_resolution", float(resolution)).set("active_bands", 1);
                rig.set("band0_freq", 1000).set("band0_gain", 6).set("band0_q", 1);
                rig.processor->prepareToPlay(fs, 512);
                const int length = int(fs * (resolution == 3 ? 3.0 : 1.5));
                juce::AudioBuffer<float> input(2, length);
                input.clear();
                for (int i = 0; i < length; ++i)
                    input.setSample(side, i, float(0.25 * std::sin(2 * reference::pi * 1000 * i / fs)));
                const auto output = rig.run(input);
                const int from = length - int(0.25 * fs), n = length - from;
                const double gain = 20.0 * std::log10(output.getRMSLevel(side, from, n) / input.getRMSLevel(side, from, n));
                EXPECT_NEAR(gain, 6.0, 0.3) << "the band on the input's own side";
                EXPECT_LT(output.getRMSLevel(1 - side, from, n), 1e-5f * input.getRMSLevel(side, from, n))
                    << "nothing on the other side";
            }
        }
}

// Linear Phase is linear phase with the HP and LP on: at their default corners (20 Hz, 20 kHz) and
// any other setting of them, are part of the filter, so the impulse response is symmetric about the latency
// (nothing in its antisymmetric part) while the curve keeps their magnitudes.
TEST(PhaseModes, LinearPhaseIsSymmetricWithTheHighAndLowPassOn)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        float hp, lp;
        int slope;
    };
    const Case cases[] = { { "defaults", 20, 20000, 1 }, { "HP 200 Hz, LP 5 kHz", 200, 5000, 1 }, { "6 dB/oct at 100 Hz and 8 kHz", 100, 8000, 0 } };
    for (const bool analog : { true, false })
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << (analog ? ", Analog" : ", Digital"));
        ProcessorRig rig(fs, 512);
        rig.set("processing_mode", 2).set("phase_resolution", 2).set("band0_freq", 1000).set("band0_gain", 6);
        rig.set("band_shape", analog ? 0.0f : 1.0f);
        rig.set("hp_enabled", 1).set("lp_enabled", 1);
        rig.set("hp_freq", c.hp).set("lp_freq", c.lp).set("hp_slope", float(c.slope)).set("lp_slope", float(c.slope));
        rig.processor->prepareToPlay(fs, 512);
        const int latency = rig.processor->currentLatencySamples();
        const int start = 1000, length = start + 2 * latency + 2000;
        const auto out = rig.run(impulseAt(start, length));
        const int centre = start + latency;
        double symmetric = 0, antisymmetric = 0;
        for (int k = 0; k <= latency; ++k)
        {
            const double a = out.getSample(0, centre + k), b = out.getSample(0, centre - k);
            symmetric += (a + b) * (a + b);
            antisymmetric += (a - b) * (a - b);
        }
        EXPECT_LT(antisymmetric / symmetric, 1e-8) << "the antisymmetric part's share of the energy";
        for (double f : { c.hp * 0.5, double(c.hp), 1000.0, double(c.lp), std::min(c.lp * 1.5, 20000.0) })
        {
            // Analog: the prototypes' own magnitudes, which the filter's design takes exactly.
            const double expected = analog ? reference::analogPassDb(true, c.slope == 0, c.hp, f)
                                                 + reference::analogPassDb(false, c.slope == 0, c.lp, f)
                                                 + reference::analogPrototypeDb(0, 1000, 6, 0.71, f)
                                           : reference::bilinearPassDb(true, c.slope == 0, c.hp, fs, f)
                                                 + reference::bilinearPassDb(false, c.slope == 0, c.lp, fs, f)
                                                 + curveDb(0, 1000, 6, 0.71, fs, f);
            EXPECT_NEAR(impulseGainDb(out, start, fs, f), expected, f < 60 ? 0.5 : 0.1) << f << " Hz";
        }
    }
}
