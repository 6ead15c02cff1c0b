/*
 * Registers the VST3 and LV2 formats in one manager, scans the built bundles for descriptions, and
 * turns a description into a running instance. The describe methods give a null pointer when the
 * scan finds nothing, and loadVst3 chains scan and creation. A creation error is kept in
 * lastError. The order in which the formats are registered is the order the private accessors rely
 * on.
 */
#pragma once

// Loads the built plug-in bundles through JUCE's own plug-in hosting, as a DAW does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PluginHost
{
public:
    PluginHost()
    {
        // The manager owns both formats. VST3 must be added first, because vst3() takes index 0
        // and lv2() index 1.
        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::LV2PluginFormat());
    }

    // The description the host's scan produces for the VST3 bundle, or nothing.
    std::unique_ptr<juce::PluginDescription> describeVst3()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        vst3().findAllTypesForFile(found, ORVANE_VST3_BUNDLE);
        // The array deletes its descriptions on return, so the caller gets a copy.
        return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription>(*found[0]);
    }

    std::unique_ptr<juce::PluginDescription> describeLv2()
    {
        auto& format = lv2();
        // The returned list is dropped: the search is run to load the folder's bundles, without
        // which the URI below would not be found.
        format.searchPathsForPlugins(juce::FileSearchPath(juce::File(ORVANE_LV2_FOLDER).getFullPathName()), false,
                                     false);
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, ORVANE_LV2_URI);
        return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription>(*found[0]);
    }

    std::unique_ptr<juce::AudioPluginInstance> create(const juce::PluginDescription& description, double rate,
                                                      int blockSize)
    {
        juce::String error;
        auto instance = formats.createPluginInstance(description, rate, blockSize, error);
        // Each creation overwrites this, so a success clears the previous error. A scan that finds
        // nothing leaves it as it was.
        lastError = error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3(double rate = 48000.0, int blockSize = 512)
    {
        auto description = describeVst3();
        return description != nullptr ? create(*description, rate, blockSize) : nullptr;
    }

    // The VST3 component behind a hosted instance, as a host holds it.
    static Steinberg::Vst::IComponent* vst3Component(juce::AudioPluginInstance& instance)
    {
        // The visitor callback runs for a VST3 instance; for another format the pointer stays
        // null. The pointer is not owned and is valid while the instance lives.
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        instance.getExtensions(visitor);
        return visitor.component;
    }

    juce::String lastError;

private:
    juce::AudioPluginFormat& vst3() { return *formats.getFormat(0); }
    juce::AudioPluginFormat& lv2() { return *formats.getFormat(1); }

    juce::AudioPluginFormatManager formats;
};
