#pragma once

#include "RenderOptions.h"
#include "SoundFile.h"
#include "processor/OrvaneTesselAudioProcessor.h"
#include "processor/SoundSettings.h"

#include <iosfwd>
#include <vector>

// Runs the plug-in's processor over an audio file, latency-compensated, as a batch job would.
class OfflineRenderer
{
public:
    explicit OfflineRenderer(std::ostream& output, std::ostream& errors) : out(output), err(errors) {}

    // Returns the process exit code: 0 on success, 1 when the job could not be done, 2 for a
    // command line that makes no sense. Nothing is written unless the render succeeds.
    int run(const RenderOptions& options);

private:
    struct Levels
    {
        float peak = 0.0f;
        double sumSquares = 0.0;
        juce::int64 samples = 0;
        void add(const juce::AudioBuffer<float>& buffer, int channels, int start, int count);
        juce::String describe() const;
    };

    // What a restore would drop or clamp: what is wrong, and what a restore does about it.
    struct Problem
    {
        juce::String what, consequence;
    };

    int fail(const juce::String& message);
    // The state as the plug-in reads it: its binary form as it is, XML text wrapped the same way.
    static juce::MemoryBlock stateBlob(const juce::MemoryBlock& data);
    static bool isSavedState(const juce::File& file);
    // Non-zero (having said why) when the output or the state file would replace what it must not.
    int refuseToReplace(const RenderOptions& options);
    static bool writeWhole(const juce::File& target, const void* data, size_t size, juce::String& problem);
    bool applyState(OrvaneTesselAudioProcessor& processor, const juce::MemoryBlock& state);
    static std::vector<Problem> stateProblems(OrvaneTesselAudioProcessor& processor, const juce::XmlElement& root);
    bool applySettings(OrvaneTesselAudioProcessor& processor, const RenderOptions& options);
    // A factory preset of that name, else a preset file at that path, else the user's preset; `name`
    // is the preset's name as the window shows it.
    bool findPreset(const juce::String& nameOrFile, SoundSettings::Settings& settings, juce::String& name);
    void listParameters();
    int render(const RenderOptions& options, SoundFile* input, const juce::AudioBuffer<float>* demo);

    std::ostream& out;
    std::ostream& err;
    std::vector<Problem> problems; // of the last state applied
};
