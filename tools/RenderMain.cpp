// orvane-tessel-render: runs Orvane Tessel over an audio file without a DAW.

#include "OfflineRenderer.h"

#include <iostream>

int main(int argc, char** argv)
{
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
