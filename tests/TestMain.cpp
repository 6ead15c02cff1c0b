#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager must exist for processors, timers and components.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
