// Corrupted saved states, generated deterministically: nothing may crash or hang, every parameter
// must stay finite and in range, and data that is not a valid state must change nothing.

#include "StateTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace state;

namespace
{
// Fails the whole run if one case takes longer than the limit: a hang must not stall CI.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limitPerCase) : limit(limitPerCase)
    {
        thread = std::thread([this] {
            while (!stopping)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const auto started = caseStart.load();
                if (started != 0 && now() - started > limit.count() * 1000)
                {
                    std::fprintf(stderr, "state restore hung on fuzz case %ld\n", caseNumber.load());
                    std::fflush(stderr);
                    std::_Exit(3);
                }
            }
        });
    }
    ~Watchdog()
    {
        stopping = true;
        thread.join();
    }
    void begin(long number)
    {
        caseNumber = number;
        caseStart = now();
    }
    void end() { caseStart = 0; }

private:
    static long now()
    {
        using namespace std::chrono;
        return long(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    std::chrono::seconds limit;
    std::atomic<bool> stopping { false };
    std::atomic<long> caseStart { 0 };
    std::atomic<long> caseNumber { -1 };
    std::thread thread;
};

class StateFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(48000, 256);
        set(processor, "band0_gain", 4.0f);
        set(processor, "band6_freq", 1234.5f);
        switchTo(processor, 1);
        set(processor, "hp_freq", 80.0f);
        baseline = save(processor);
        for (auto* p : processor.getParameters())
            baselineValues.push_back(p->getValue());
        baselineSlot = processor.currentABSlot;
    }

    void expectEverythingFiniteAndInRange()
    {
        for (auto* p : processor.getParameters())
        {
            auto* param = static_cast<juce::RangedAudioParameter*>(p);
            const float raw = processor.apvts.getRawParameterValue(param->getParameterID())->load();
            const auto& range = param->getNormalisableRange();
            ASSERT_TRUE(std::isfinite(raw)) << param->getParameterID() << " in case " << caseNumber;
            ASSERT_GE(raw, range.start) << param->getParameterID();
            ASSERT_LE(raw, range.end) << param->getParameterID();
        }
    }

    void run(const juce::MemoryBlock& blob, bool knownInvalid)
    {
        watchdog.begin(++caseNumber);
        restore(processor, blob);
        watchdog.end();

        expectEverythingFiniteAndInRange();
        if (knownInvalid)
            expectUnchanged();
        else
            restore(processor, baseline);
    }

    // Parameters and the current slot are compared after every invalid case; the whole saved
    // state every 64th case and at the end. Invalid cases leave the state alone, so a change made
    // by any of them is still there at the next full comparison.
    void expectUnchanged()
    {
        const auto& params = processor.getParameters();
        for (int i = 0; i < params.size(); ++i)
            ASSERT_EQ(params[i]->getValue(), baselineValues[size_t(i)]) << "case " << caseNumber;
        ASSERT_EQ(processor.currentABSlot.load(), baselineSlot) << "case " << caseNumber;
        if (caseNumber % 64 == 0)
            ASSERT_EQ(save(processor), baseline) << "invalid data changed the state, by case " << caseNumber;
    }

    void TearDown() override
    {
        restore(processor, wrap("<broken"));
        EXPECT_EQ(save(processor), baseline) << "the state was left changed";
    }

    OrvaneTesselAudioProcessor processor;
    juce::MemoryBlock baseline;
    std::vector<float> baselineValues;
    int baselineSlot = 0;
    Watchdog watchdog { std::chrono::seconds(20) };
    long caseNumber = 0;
    std::mt19937 rng { 20261213 };
};
} // namespace

TEST_F(StateFuzz, TruncationsAtEveryLength)
{
    const auto* bytes = static_cast<const char*>(baseline.getData());
    // Cutting anywhere before the last byte of the text leaves an unfinished document.
    for (size_t length = 0; length + 1 < baseline.getSize(); ++length)
        run(juce::MemoryBlock(bytes, length), true);
}

TEST_F(StateFuzz, BitFlips)
{
    for (int i = 0; i < 2000; ++i)
    {
        auto blob = baseline;
        auto* bytes = static_cast<unsigned char*>(blob.getData());
        const int flips = 1 + int(rng() % 4);
        bool headerDamaged = false;
        for (int f = 0; f < flips; ++f)
        {
            const size_t at = rng() % blob.getSize();
            bytes[at] ^= (unsigned char)(1u << (rng() % 8));
            headerDamaged = headerDamaged || at < 4;
        }
        run(blob, headerDamaged);
    }
}

TEST_F(StateFuzz, RandomBytes)
{
    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock blob(size_t(rng() % 600), false);
        auto* bytes = static_cast<unsigned char*>(blob.getData());
        for (size_t k = 0; k < blob.getSize(); ++k)
            bytes[k] = (unsigned char)rng();
        const bool withMagic = i % 2 == 1 && blob.getSize() >= 8;
        if (withMagic)
            std::memcpy(bytes, "VC2!", 4);
        const bool magicByChance = blob.getSize() >= 4 && std::memcmp(bytes, "VC2!", 4) == 0;
        run(blob, !withMagic && !magicByChance);
    }
}

TEST_F(StateFuzz, ValidHeaderAroundRandomXml)
{
    const std::vector<std::string> tokens = { "<", ">", "/>", "</", "Parameters", "PARAM", " id=\"band0_gain\"",
                                              " value=\"", "\"", " abSlotIndex=\"1\"", " currentABSlot=\"",
                                              "<!--", "-->", "<?xml version=\"1.0\"?>", "&amp;", "&#0;", "&",
                                              "<![CDATA[", "]]>", "\xFF\xFE", "\xC3", "\xE2\x82", "=", " ", "7",
                                              "nan", "<!DOCTYPE x [<!ENTITY a \"b\">]>", "&a;" };
    for (int i = 0; i < 4000; ++i)
    {
        std::string text;
        const int count = 1 + int(rng() % 40);
        for (int t = 0; t < count; ++t)
            text += tokens[rng() % tokens.size()];
        run(wrap(text), text.find("Parameters") == std::string::npos);
    }
}

TEST_F(StateFuzz, ValidXmlWithJunkValues)
{
    const std::vector<std::string> junk = { "nan", "NaN", "inf", "-inf", "1e30", "-1e30", "1e999", "", "text",
                                            "0x10", "1,5", "  ", "3dB", "--1", "1e", "+", "." };
    const std::vector<std::string> slots = { "-1", "2", "99", "0", "1", "x", "" };
    const auto& params = processor.getParameters();

    for (int i = 0; i < 1500; ++i)
    {
        std::string xml = "<Parameters currentABSlot=\"" + junk[rng() % junk.size()] + "\">";
        for (int k = 0; k < 6; ++k)
        {
            auto* param = static_cast<juce::RangedAudioParameter*>(params[int(rng() % unsigned(params.size()))]);
            xml += "<PARAM id=\"" + param->getParameterID().toStdString() + "\" value=\"" + junk[rng() % junk.size()]
                   + "\"/>";
        }
        xml += "<Parameters abSlotIndex=\"" + slots[rng() % slots.size()] + "\"><PARAM id=\"band0_q\" value=\""
               + junk[rng() % junk.size()] + "\"/></Parameters>";
        xml += "</Parameters>";
        run(wrap(xml), false);

        // Load whichever slot the junk may have filled: still finite and in range.
        processor.loadABSlot(int(rng() % 2));
        expectEverythingFiniteAndInRange();
        restore(processor, baseline);
    }
}

// Inputs that made JUCE's own XML parser loop for ever (a stray "<?" inside an element), found by
// fuzzing the built bundle: refused at once, nothing changed.
TEST_F(StateFuzz, TextsThatHungJucesParserAreRefused)
{
    const char* texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters >?>band0_freq<?xmlParameters ?>/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><?x <PARAM id=\"band0_freq\" value=\"99\"/>",
        "<Parameters><PARAM id=\"band0_freq\" value=\"99\"/><?",
        "<Parameters><!DOCTYPE p><PARAM id=\"band0_freq\" value=\"99\"/></Parameters>",
        "<Parameters>text<PARAM id=\"band0_freq\" value=\"99\"/></Parameters>",
    };
    for (const char* text : texts)
        run(wrap(text), true);
}

// Only parameter entries with a number reach the parameters: JUCE would hand any child with an
// id to its parameter, and reset a parameter whose entry has no value.
TEST_F(StateFuzz, OnlyParameterEntriesWithANumberReachTheParameters)
{
    const std::string entries[] = {
        "<X id=\"band0_gain\" value=\"nan\"/>",
        "<X id=\"band0_gain\" value=\"-12\"/>",
        "<PARAM id=\"band0_gain\"/>",
        "<PARAM value=\"-12\"/>",
        "<PARAM id=\"band0_gain\" value=\"-12\"><X id=\"band0_gain\" value=\"nan\"/></PARAM>",
    };
    const float gainBefore = 5.0f, frequencyBefore = value(processor, "band6_freq");
    for (const auto& entry : entries)
    {
        SCOPED_TRACE(entry);
        set(processor, "band0_gain", gainBefore); // not the default, so a reset would show
        watchdog.begin(++caseNumber);
        restore(processor, wrap("<Parameters currentABSlot=\"1\">" + entry + "<Parameters abSlotIndex=\"0\">"
                                + entry + "</Parameters></Parameters>"));
        watchdog.end();
        expectEverythingFiniteAndInRange();
        const bool wellFormed = entry.rfind("<PARAM id=\"band0_gain\" value=", 0) == 0;
        EXPECT_FLOAT_EQ(value(processor, "band0_gain"), wellFormed ? -12.0f : gainBefore);
        EXPECT_FLOAT_EQ(value(processor, "band6_freq"), frequencyBefore) << "a parameter the state leaves out keeps its value";
        processor.loadABSlot(0);
        EXPECT_FLOAT_EQ(value(processor, "band0_gain"), wellFormed ? -12.0f : gainBefore) << "in the slot";
        restore(processor, baseline);
    }
}
