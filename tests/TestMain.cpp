#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>

// Linked in by the binary whose tests use it.
int runSessionMapPeer(const char* idFile) __attribute__((weak));

// JUCE's message manager must exist for processors, timers and components. With
// "--session-map-peer FILE" the binary is the other process of the session map's test.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && std::strcmp(argv[1], "--session-map-peer") == 0 && runSessionMapPeer != nullptr)
        return runSessionMapPeer(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
