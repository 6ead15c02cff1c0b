#include "ExpectedParameters.h"
#include "PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Set = juce::AudioChannelSet;

// The main input and output, and the side chain's own bus (off unless given).
juce::AudioProcessor::BusesLayout makeLayout(const Set& input, const Set& output, const Set& sideChain = Set::disabled())
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.inputBuses.add(sideChain);
    layout.outputBuses.add(output);
    return layout;
}

void expectParametersAsTabled(juce::AudioPluginInstance& instance)
{
    const auto table = expected::parameters();
    const auto& params = instance.getParameters();
    // The bypass is the plug-in's own, the last of the table: the wrapper adds none, only the
    // program-change parameter that carries the program list.
    ASSERT_EQ(params.size(), int(table.size()) + 1);

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE(table[i].id);
        auto* param = params[int(i)];
        EXPECT_EQ(param->getName(100).toStdString(), table[i].name);
        EXPECT_NEAR(param->getDefaultValue(), table[i].normalisedDefault(), 1e-5);
        EXPECT_NEAR(param->getValue(), table[i].normalisedDefault(), 1e-5);
    }
    EXPECT_EQ(params[int(table.size()) - 1]->getName(100), "Delta");
}

// Runs a few blocks of a sine and demands finite output.
void processAndCheck(juce::AudioPluginInstance& instance, double rate, int blockSize)
{
    instance.setRateAndBufferSizeDetails(rate, blockSize);
    instance.prepareToPlay(rate, blockSize);

    const int channels = juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;

    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / rate)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample(ch, i, 0.5f * float(std::sin(phase)));

        instance.processBlock(buffer, midi);

        for (int ch = 0; ch < instance.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)))
                    << "rate " << rate << " block " << blockSize << " channel " << ch;
    }
    instance.releaseResources();
}
} // namespace

TEST(HostedVst3, ScanShowsTheProductIdentity)
{
    PluginHost host;
    auto description = host.describeVst3();
    ASSERT_NE(description, nullptr) << "no plug-in found in " << ORVANE_VST3_BUNDLE;

    EXPECT_EQ(description->name, "Orvane Tessel");
    EXPECT_EQ(description->manufacturerName, "Orvane Studio");
    EXPECT_EQ(description->version, "1.0.0");
    EXPECT_EQ(description->category, "Fx|EQ");
    EXPECT_EQ(description->pluginFormatName, "VST3");
    EXPECT_FALSE(description->isInstrument);
    EXPECT_EQ(description->numInputChannels, 2);
    EXPECT_EQ(description->numOutputChannels, 2);
}

TEST(HostedVst3, InstanceShowsParametersAndNoMidi)
{
    PluginHost host;
    auto instance = host.loadVst3();
    ASSERT_NE(instance, nullptr) << host.lastError;

    EXPECT_EQ(instance->getName(), "Orvane Tessel");
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);
    EXPECT_EQ(instance->getNumPrograms(), 12) << "the factory presets, as a host lists them";
    expectParametersAsTabled(*instance);
}

TEST(HostedVst3, BusNegotiationAcceptsStereoOrQuadInputAndAStereoSideChain)
{
    PluginHost host;
    auto instance = host.loadVst3();
    ASSERT_NE(instance, nullptr) << host.lastError;

    const auto stereo = makeLayout(Set::stereo(), Set::stereo());
    const auto quad = makeLayout(Set::quadraphonic(), Set::stereo());

    EXPECT_TRUE(instance->setBusesLayout(quad));
    EXPECT_TRUE(instance->getBusesLayout() == quad);

    const std::pair<const char*, juce::AudioProcessor::BusesLayout> refused[] = {
        { "mono in", makeLayout(Set::mono(), Set::stereo()) },
        { "mono out", makeLayout(Set::stereo(), Set::mono()) },
        { "5.1 out", makeLayout(Set::stereo(), Set::create5point1()) },
        { "quad out", makeLayout(Set::stereo(), Set::quadraphonic()) },
        { "quad side chain", makeLayout(Set::stereo(), Set::stereo(), Set::quadraphonic()) },
    };
    for (const auto& [name, layout] : refused)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(instance->setBusesLayout(layout));
        EXPECT_TRUE(instance->getBusesLayout() == quad) << "the previous layout must be kept";
    }

    EXPECT_TRUE(instance->setBusesLayout(stereo));
    EXPECT_TRUE(instance->getBusesLayout() == stereo);
    const auto keyed = makeLayout(Set::stereo(), Set::stereo(), Set::stereo());
    EXPECT_TRUE(instance->setBusesLayout(keyed)) << "the side chain's own bus";
    EXPECT_TRUE(instance->getBusesLayout() == keyed);
}

TEST(HostedVst3, ProcessesAtEveryRateAndBlockSize)
{
    PluginHost host;
    auto instance = host.loadVst3(44100.0, 4096);
    ASSERT_NE(instance, nullptr) << host.lastError;

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int blockSize : { 1, 64, 511, 4096 })
            processAndCheck(*instance, rate, blockSize);

    ASSERT_TRUE(instance->setBusesLayout(makeLayout(Set::quadraphonic(), Set::stereo())));
    processAndCheck(*instance, 48000.0, 256);
}

TEST(HostedLv2, LoadsWithTheSameParametersAndProcesses)
{
    PluginHost host;
    auto description = host.describeLv2();
    ASSERT_NE(description, nullptr) << "no LV2 plug-in " << ORVANE_LV2_URI << " in " << ORVANE_LV2_FOLDER;
    EXPECT_EQ(description->name, "Orvane Tessel");
    EXPECT_EQ(description->manufacturerName, "Orvane Studio");
    EXPECT_EQ(description->category, "Equaliser Plugin") << "the bundle says what kind of plug-in it is";

    auto instance = host.create(*description, 48000.0, 512);
    ASSERT_NE(instance, nullptr) << host.lastError;
    EXPECT_EQ(instance->getNumPrograms(), 12) << "the factory presets, as the bundle's presets";

    // The LV2 client lists the bypass first, then the parameters sorted by identifier, so compare
    // by name; LV2 control ports are linear over the parameter's range, without the skew. The
    // reserved parameters are readable only: a host offers them neither as controls nor for
    // automation (the plug-in's state still carries them).
    const auto table = expected::parameters();
    std::map<std::string, juce::AudioProcessorParameter*> byName;
    for (auto* param : instance->getParameters())
        byName[param->getName(100).toStdString()] = param;

    for (const auto& want : table)
    {
        SCOPED_TRACE(want.id);
        auto found = byName.find(want.name);
        if (want.reserved())
        {
            EXPECT_EQ(found, byName.end()) << "a reserved parameter offered to the host";
            continue;
        }
        ASSERT_NE(found, byName.end());
        const double linear = (want.effectiveDefault() - want.start) / double(want.end - want.start);
        EXPECT_NEAR(found->second->getValue(), linear, 1e-4);
    }

    for (int blockSize : { 1, 64, 511 })
        processAndCheck(*instance, 48000.0, blockSize);
}

TEST(HostedVst3, StateRoundTripIsByteStable)
{
    PluginHost host;
    auto instance = host.loadVst3();
    ASSERT_NE(instance, nullptr) << host.lastError;
    processAndCheck(*instance, 48000.0, 256); // prepares, which fills the comparison slots

    auto& params = instance->getParameters();
    params[20]->setValueNotifyingHost(0.8f); // band0_q
    params[60]->setValueNotifyingHost(0.3f);

    juce::MemoryBlock first, second;
    instance->getStateInformation(first);
    params[20]->setValueNotifyingHost(0.1f);
    instance->setStateInformation(first.getData(), int(first.getSize()));
    EXPECT_NEAR(params[20]->getValue(), 0.8f, 1e-3); // snapped to the parameter's interval
    instance->getStateInformation(second);
    EXPECT_EQ(first, second);

    // A second instance restored from the same bytes saves the same bytes.
    auto other = host.loadVst3();
    ASSERT_NE(other, nullptr);
    other->setStateInformation(first.getData(), int(first.getSize()));
    juce::MemoryBlock third;
    other->getStateInformation(third);
    EXPECT_EQ(first, third);
}

// What validators do to every parameter in turn: read the state, set the parameter to a random
// normalised value through the VST3 controller, restore the state, read the parameter back. It reads
// what the state says, for switches and choices too (whose in-between values round to the same
// setting).
TEST(HostedVst3, ARestoredStateIsWhatTheHostReadsBack)
{
    PluginHost host;
    auto instance = host.loadVst3();
    ASSERT_NE(instance, nullptr) << host.lastError;
    processAndCheck(*instance, 48000.0, 256);

    auto& params = instance->getParameters();
    juce::Random random(11);
    int wrong = 0;
    for (auto* parameter : params)
    {
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        const float before = parameter->getValue();
        parameter->setValueNotifyingHost(random.nextFloat());
        instance->setStateInformation(state.getData(), int(state.getSize()));
        if (std::abs(parameter->getValue() - before) > 1e-6f)
        {
            ++wrong;
            ADD_FAILURE() << parameter->getName(64) << " reads " << parameter->getValue() << ", the state says " << before;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A host (and Steinberg's validator) reads the programs through IUnitInfo on the component:
// every program of every list has a name.
TEST(HostedPlugin, EveryProgramHasAName)
{
    PluginHost host;
    auto instance = host.loadVst3();
    ASSERT_NE(instance, nullptr) << host.lastError;
    auto* component = PluginHost::vst3Component(*instance);
    ASSERT_NE(component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)),
              Steinberg::kResultOk);

    const int lists = units->getProgramListCount();
    EXPECT_GE(lists, 1);
    int programs = 0;
    for (int list = 0; list < lists; ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        ASSERT_EQ(units->getProgramListInfo(list, info), Steinberg::kResultTrue);
        for (int index = 0; index < info.programCount; ++index, ++programs)
        {
            Steinberg::Vst::String128 name {};
            ASSERT_EQ(units->getProgramName(info.id, index, name), Steinberg::kResultTrue);
            const auto text = juce::String(juce::CharPointer_UTF16(reinterpret_cast<juce::CharPointer_UTF16::CharType*>(name)));
            EXPECT_TRUE(text.trim().isNotEmpty()) << "list " << list << " program " << index;
        }
    }
    EXPECT_EQ(programs, 12);
    units->release();

    // Loaded as a host loads a program (its program-change parameter): the preset is heard. A
    // 100 Hz tone through "Telephone" (a 400 Hz to 3 kHz band-pass) against "Default".
    instance->prepareToPlay(48000, 480);
    auto levelAfterLoading = [&](int index)
    {
        instance->setCurrentProgram(index);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        juce::AudioBuffer<float> audio(2, 480);
        juce::MidiBuffer midi;
        float level = 0.0f;
        for (int b = 0; b < 50; ++b) // half a second: the switches glide, then the tone is measured
        {
            for (int i = 0; i < 480; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample(ch, i, 0.5f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * i / 48000.0)));
            instance->processBlock(audio, midi);
            level = audio.getRMSLevel(0, 0, 480);
        }
        return 20.0f * std::log10(level / (0.5f / std::sqrt(2.0f)));
    };
    EXPECT_LT(levelAfterLoading(8), -12.0f) << "Telephone";
    EXPECT_NEAR(levelAfterLoading(0), 0.0f, 0.5f) << "Default";
    EXPECT_EQ(instance->getProgramName(8), "Telephone");
}

// What a host's automation lane, generic editor and text entry show: readable values with their
// units, typed values read as in the window (nonsense leaves the value), and the parameters in
// groups, read through the VST3 controller's texts and units as a host reads them.
TEST(HostedVst3, ParametersReadAsTextAndSitInGroups)
{
    PluginHost host;
    auto instance = host.loadVst3();
    ASSERT_NE(instance, nullptr) << host.lastError;
    const auto& params = instance->getParameters();
    auto param = [&](const char* id) { return params[expected::indexOf(id)]; };
    auto textAt = [&](const char* id, float plain) { return param(id)->getText(expected::normalise(id, plain), 100); };
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");

    const struct
    {
        const char* id;
        float plain;
        juce::String text;
    } shown[] = {
        { "lp_freq", 20000, "20.0 kHz" },     { "band0_freq", 80, "80 Hz" },        { "band2_freq", 1500, "1.50 kHz" },
        { "band0_gain", -3, minus + "3.0 dB" }, { "output_gain", 2.5f, "+2.5 dB" }, { "band0_gain", 0, "0.0 dB" },
        { "band0_q", 0.71f, "Q 0.71" },       { "band1_attack", 5, "5.0 ms" },      { "band1_release", 250, "250 ms" },
        { "band1_ratio", 2, "2:1" },          { "band1_ratio", 2.5f, "2.5:1" },     { "band1_spectdens", 0.5f, "50 %" },
        { "hp_slope", 0, "6 dB/oct" },        { "processing_mode", 2, "Linear Phase" },
        { "active_bands", 1, "1 band" },      { "analyzer_range", 90, "90 dB" },
    };
    for (const auto& c : shown)
        EXPECT_EQ(textAt(c.id, c.plain), c.text) << c.id;

    const struct
    {
        const char* id;
        const char* typed;
        float plain; // what it reads as; the current value for nonsense
    } typed[] = {
        { "band0_freq", "2k", 2000 },       { "band0_freq", "2 kHz", 2000 }, { "band0_freq", "1.5k", 1500 },
        { "band0_freq", "1,5k", 1500 },     { "band0_freq", "800 Hz", 800 }, { "band0_gain", "-3 dB", -3 },
        { "band0_gain", "+3", 3 },          { "band0_q", "Q 2", 2 },         { "band1_ratio", "4:1", 4 },
        { "band1_attack", "0.02 s", 20 },   { "hp_slope", "6 dB/oct", 0 },   { "processing_mode", "natural phase", 1 },
        { "band0_freq", "loud", 80 },       { "band0_gain", "3 Hz", 0 },     { "hp_slope", "steep", 1 },
        { "band0_enabled", "maybe", 1 },    { "active_bands", "many", 4 },
    };
    for (const auto& c : typed)
        EXPECT_NEAR(param(c.id)->getValueForText(c.typed), expected::normalise(c.id, c.plain), 1e-4) << c.id << " " << c.typed;

    // Global, HP/LP, Processing and Analyzer, Band 1 .. Band 8, in the parameters' own order;
    // the phase resolution (added later, after the bands) and the bypass stand outside them.
    juce::StringArray groups;
    for (const auto* group : instance->getParameterTree().getSubgroups(false))
        groups.add(group->getName());
    EXPECT_EQ(groups.joinIntoString("|"), "Global|HP/LP|Processing and Analyzer|Band 1|Band 2|Band 3|Band 4|Band 5|"
                                          "Band 6|Band 7|Band 8");
    const auto* band8 = instance->getParameterTree().getSubgroups(false)[10];
    ASSERT_EQ(band8->getParameters(false).size(), 23);
    EXPECT_EQ(band8->getParameters(false)[1]->getName(100), "Band 8 Freq");
    EXPECT_EQ(instance->getParameterTree().getSubgroups(false)[1]->getParameters(false)[0]->getName(100), "HP Enabled");
}
