// orvane-tessel-render: runs Orvane Tessel over an audio file without a DAW.

#include "OfflineRenderer.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv)
{
    // A file that outgrows a size limit fails its write (and is reported) instead of ending the
    // program with a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto [options, problem] = RenderOptions::parse(args);
    if (!options)
    {
        std::cerr << "orvane-tessel-render: " << problem << "\n" << RenderOptions::usage << std::endl;
        return 2;
    }
    OfflineRenderer renderer(std::cout, std::cerr);
    return renderer.run(*options);
}
