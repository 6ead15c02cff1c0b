/*
 * Checks the processor's parameter list in two ways: entry by entry against a table of expected
 * values, and at a few landmarks written out by hand. The table test walks both lists by the same
 * index, so a parameter that is inserted, removed or moved shows up as a mismatch from that
 * position on. The landmark test doesn't use the table, so a slip in the table can't hide there.
 * Each test builds its own processor and so starts from the defaults.
 */
#include "ExpectedParameters.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Tries the JUCE parameter classes in turn. They are siblings, so at most one cast succeeds and
// the order doesn't matter.
expected::Kind kindOf(juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*>(p) != nullptr)
        return expected::Kind::Float;
    if (dynamic_cast<juce::AudioParameterInt*>(p) != nullptr)
        return expected::Kind::Int;
    if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
        return expected::Kind::Bool;
    // A parameter of some other class is recorded as a failure here, but the function still
    // returns a kind so that the caller can go on.
    EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(p), nullptr);
    return expected::Kind::Choice;
}
} // namespace

TEST(ParameterLayout, EveryParameterMatchesTheTableInOrder)
{
    OrvaneTesselAudioProcessor processor;
    const auto& params = processor.getParameters();
    const auto table = expected::parameters();

    // These two stop the test on a mismatch, because the loop below indexes the table with
    // positions from the processor's list.
    ASSERT_EQ(table.size(), 205u);
    ASSERT_EQ(params.size(), 205);
    int reservedCount = 0;
    for (const auto& entry : table)
        reservedCount += entry.reserved() ? 1 : 0;
    // That leaves 164 of the 205 that must be open to automation; the loop checks that the
    // reserved ones are not.
    EXPECT_EQ(reservedCount, 41);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& want = table[size_t(i)];
        SCOPED_TRACE("position " + std::to_string(i) + " (" + want.id + ")");

        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getParameterID().toStdString(), want.id);
        EXPECT_EQ(param->getName(100).toStdString(), want.name);
        EXPECT_EQ(param->getParameterIndex(), i);
        EXPECT_EQ(param->getVersionHint(), 0);
        EXPECT_EQ(param->isAutomatable(), !want.reserved());
        EXPECT_TRUE(param->getLabel().isEmpty());
        EXPECT_EQ(kindOf(param), want.kind);

        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, want.start);
        EXPECT_FLOAT_EQ(range.end, want.end);
        EXPECT_FLOAT_EQ(range.interval, want.interval);
        EXPECT_FLOAT_EQ(range.skew, want.skew);
        EXPECT_FALSE(range.symmetricSkew);

        EXPECT_NEAR(param->getDefaultValue(), want.normalisedDefault(), 1e-6);
        // The live value is in plain units, so the tolerance grows with it: 1e-6 up to a magnitude
        // of 1, then in proportion, such as 0.001 for a default of 1000.
        EXPECT_NEAR(processor.apvts.getRawParameterValue(want.id)->load(), want.effectiveDefault(),
                    1e-6 * std::max(1.0, std::abs(want.effectiveDefault())));

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
        {
            std::vector<std::string> items;
            for (const auto& item : choice->choices)
                items.push_back(item.toStdString());
            EXPECT_EQ(items, want.choices);
        }
    }
}

TEST(ParameterLayout, LandmarksThatCatchOffByOneSlips)
{
    OrvaneTesselAudioProcessor processor;
    const auto& params = processor.getParameters();
    auto idAt = [&](int i) { return dynamic_cast<juce::RangedAudioParameter*>(params[i])->getParameterID(); };

    EXPECT_EQ(idAt(17), "band0_enabled");
    // With 205 parameters this is position 200, and the last is 204. Counting from the end pins
    // the tail separately from the start.
    EXPECT_EQ(idAt(params.size() - 5), "band7_lookahead");
    EXPECT_EQ(idAt(params.size() - 1), "delta");
    // Ids count bands from 0 and names from 1. The null lookup below confirms that band7, shown as
    // Band 8, is the last.
    EXPECT_EQ(processor.apvts.getParameter("band0_freq")->getName(100), "Band 1 Freq");
    EXPECT_EQ(processor.apvts.getParameter("band8_freq"), nullptr);
    EXPECT_EQ(processor.apvts.getParameter("band7_freq")->getName(100), "Band 8 Freq");

    // Choosing "6" (dB/oct) stores index 0.
    auto* slope = processor.apvts.getParameter("hp_slope");
    slope->setValueNotifyingHost(slope->convertTo0to1(0.0f));
    EXPECT_EQ(slope->getCurrentValueAsText(), "6 dB/oct");
    // The raw value of a choice is its index, not the number in its text: 0 here, not 6.
    EXPECT_EQ(processor.apvts.getRawParameterValue("hp_slope")->load(), 0.0f);

    // The signed dynamic range reaches +18 dB.
    auto* range = processor.apvts.getParameter("band3_dynrange");
    // This call takes a normalised value, so 1 means the top of the range whatever its units.
    range->setValueNotifyingHost(1.0f);
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue("band3_dynrange")->load(), 18.0f);
}
