/*
 * Builds an audio processor under a temporary HOME, opens and closes its editor on request, and
 * feeds it repeatable audio. Construction redirects HOME before the processor exists, then
 * prepares it for 48 kHz and 256-sample blocks. Destruction closes the editor first, then puts
 * HOME back and deletes the folder.
 */
#pragma once

// A processor with its editor, the editor's preference files kept in a private home for the test.

#include "editor/OrvaneTesselAudioProcessorEditor.h"
#include "processor/OrvaneTesselAudioProcessor.h"

#include <memory>

struct EditorRig
{
    // Declaration order matters: home and savedHome must be initialised before owned, because
    // makeProcessor uses home and overwrites HOME.
    juce::File home = juce::File::createTempFile("orvane-editor-home");
    juce::String savedHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    std::unique_ptr<OrvaneTesselAudioProcessor> owned;
    OrvaneTesselAudioProcessor& processor;
    OrvaneTesselAudioProcessorEditor* editor = nullptr;

    // The wrapper type says which kind of plug-in the processor believes it is (Standalone, VST3 ...).
    explicit EditorRig(juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
        : owned(makeProcessor(wrapper)), processor(*owned)
    {
        processor.prepareToPlay(48000, 256);
    }
    ~EditorRig()
    {
        close();
        setenv("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    OrvaneTesselAudioProcessorEditor& open()
    {
        editor = dynamic_cast<OrvaneTesselAudioProcessorEditor*>(processor.createEditorIfNeeded());
        return *editor;
    }
    void close()
    {
        if (editor == nullptr)
            return;
        // The processor has to drop its pointer to the active editor before the delete, or that
        // pointer would dangle.
        processor.editorBeingDeleted(editor);
        delete editor;
        editor = nullptr;
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock data;
        processor.getStateInformation(data);
        return data;
    }

    // Blocks of noise through the processor, as a host plays audio.
    void playNoise(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        // The fixed seed restarts the same noise on every call; samples run from -0.25 to just
        // under 0.25.
        juce::Random random(7);
        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, (random.nextFloat() - 0.5f) * 0.5f);
            processor.processBlock(buffer, midi);
        }
    }

private:
    std::unique_ptr<OrvaneTesselAudioProcessor> makeProcessor(juce::AudioProcessor::WrapperType wrapper)
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        // JUCE's base constructor reads this static setting, so it is set just before construction
        // and reset afterwards for later processors.
        juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
        auto made = std::make_unique<OrvaneTesselAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }
};
