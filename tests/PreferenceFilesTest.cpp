/*
 * Checks how the interface scale and display range are read from and written to small text files.
 * The fixture redirects HOME to a temporary folder before each test and puts it back afterwards,
 * so a test starts with no saved files. Tests either write raw text and load it, or save a value
 * and read the raw text back.
 */
#include "editor/PreferenceFiles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Points the home folder (and so JUCE's application-data folder, ~/.config on Linux) at a fresh
// temporary folder for one test.
class PreferenceFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = getenv("HOME"))
            savedHome = home;
        // createTempFile only picks an unused path, so the folder has to be made separately.
        home = juce::File::createTempFile("orvane-prefs");
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }
    juce::File file(const char* name) const
    {
        return home.getChildFile(".config").getChildFile("Orvane Studio").getChildFile(name);
    }
    void put(const char* name, const juce::String& text) const
    {
        file(name).getParentDirectory().createDirectory();
        file(name).replaceWithText(text);
    }
    juce::File home;
    juce::String savedHome;
};
} // namespace

TEST_F(PreferenceFiles, ReadingAcceptsAndRejects)
{
    // Must come before the first put(), which creates the folder.
    EXPECT_EQ(loadUiScale(), 1.0f) << "no folder, no file";
    EXPECT_EQ(loadDisplayRange(), 18.0f);

    // An out-of-range number falls back to 1 instead of being clamped: 0.5 is accepted, but 0.49
    // gives 1.0, not 0.5.
    const std::pair<const char*, float> scales[] = { { "1.1", 1.1f }, { "2", 1.0f }, { "0.5", 0.5f }, { "0.49", 1.0f },
                                                     { "garbage", 1.0f }, { "", 1.0f } };
    for (const auto& [text, want] : scales)
    {
        put("OrvaneTessel_scale.txt", text);
        EXPECT_FLOAT_EQ(loadUiScale(), want) << "'" << text << "'";
    }
    // Only listed steps count: 9 lies between 6 and 12 yet gives the default 18. Leading space and
    // trailing text are tolerated, so " 6dB" reads as 6.
    const std::pair<const char*, float> ranges[] = { { "12", 12.0f }, { "24", 18.0f }, { "9", 18.0f }, { " 6dB", 6.0f },
                                                     { "6.0", 6.0f } };
    for (const auto& [text, want] : ranges)
    {
        put("OrvaneTessel_dbrange.txt", text);
        EXPECT_FLOAT_EQ(loadDisplayRange(), want) << "'" << text << "'";
    }
}

TEST_F(PreferenceFiles, WritingTheShortestTexts)
{
    saveUiScale(0.75f);
    EXPECT_EQ(file("OrvaneTessel_scale.txt").loadFileAsString(), "0.75");
    saveUiScale(1.0f);
    EXPECT_EQ(file("OrvaneTessel_scale.txt").loadFileAsString(), "1");
    saveDisplayRange(6.0f);
    EXPECT_EQ(file("OrvaneTessel_dbrange.txt").loadFileAsString(), "6");
    EXPECT_EQ(loadDisplayRange(), 6.0f);
}

TEST_F(PreferenceFiles, ADirectoryInTheFilesPlace)
{
    // createDirectory also makes the parents, so the path exists but cannot be read or replaced as
    // a file.
    file("OrvaneTessel_scale.txt").createDirectory();
    EXPECT_EQ(loadUiScale(), 1.0f);
    saveUiScale(1.25f); // fails quietly, changes nothing
    EXPECT_TRUE(file("OrvaneTessel_scale.txt").isDirectory());
    EXPECT_EQ(loadUiScale(), 1.0f);
}
