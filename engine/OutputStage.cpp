/*
 * Finishes the stereo output in place: high-pass and low-pass, then auto gain, output gain and
 * Delta. `prepare` stores the spec that `restart` needs and sets the mode the filters run in;
 * `process` follows that mode until the next `restart`, whatever mode the settings name. In a
 * block, `setReference` takes the input level first, and `passFiltersSettled` tells whether a
 * caller may run the filters itself from `passFilterSections`. That caller then passes
 * `passFiltersRan`, or the filters would act twice.
 */
#include "engine/OutputStage.h"

void OutputStage::prepare(const juce::dsp::ProcessSpec& newSpec, const EngineSettings& settings)
{
    spec = newSpec;
    autoGain.prepare(spec);
    restart(settings, settings.mode);
    // The gain starts where its setting stands, so a render or playback that starts on a hit
    // keeps it; only later changes ramp.
    outputGain.prepare(spec);
    outputGain.setRampDurationSeconds(0.005);
    // Setting the gain only moves the ramp's target; the reset after it makes the target the
    // current value, so no ramp is left to play.
    outputGain.setGainLinear(outputGainLinear(settings));
    outputGain.reset();
    autoGain.setEnabled(settings.autoGain);
    delta.prepare(spec, settings.delta);
}

void OutputStage::restart(const EngineSettings& settings, ProcessingMode mode) noexcept
{
    runningMode = mode;
    setPassFilters(settings, mode);
    highPass.prepare(spec);
    lowPass.prepare(spec);
}

void OutputStage::reset()
{
    highPass.reset();
    lowPass.reset();
    outputGain.reset();
    delta.reset();
}

bool OutputStage::wantsHeardInput(const EngineSettings& settings) noexcept
{
    // This is more than a query: Delta gets its switch for the block here, before it is asked
    // whether it is audible.
    delta.setActive(settings.delta);
    return delta.isAudible();
}

void OutputStage::setReference(const juce::AudioBuffer<float>& input, const EngineSettings& settings) noexcept
{
    if (settings.autoGain)
        autoGain.setReference(input);
}

bool OutputStage::passFiltersSettled(const EngineSettings& settings) noexcept
{
    setPassFilters(settings, runningMode);
    // Linear Phase needs its own test: both filters are switched off here in that mode, so being
    // at rest would say nothing about the curve the phase stage plays.
    return runningMode != ProcessingMode::linearPhase && highPass.atRest() && lowPass.atRest();
}

SectionCascade::Tail OutputStage::passFilterSections() noexcept
{
    SectionCascade::Tail tail;
    // High-pass first, as in `runPassFilters`. Transparent filters take no slot: with only the
    // low-pass acting, it is `sections[0]` and the count is 1.
    for (auto* filter : { &highPass, &lowPass })
        if (!filter->isTransparent())
            tail.sections[tail.count++] = filter->section();
    return tail;
}

void OutputStage::process(juce::AudioBuffer<float>& main, const EngineSettings& settings, bool passFiltersRan,
                          const juce::AudioBuffer<float>* heard) noexcept
{
    setPassFilters(settings, runningMode);
    if (!passFiltersRan)
        runPassFilters(main.getWritePointer(0), main.getWritePointer(1), main.getNumSamples());
    else
        for (auto* filter : { &highPass, &lowPass })
            if (filter->isTransparent())
                filter->reset(); // so that it starts from silence when it is switched on

    if (wantsHeardInput(settings))
    {
        if (heard != nullptr)
            delta.keepDifference(main, *heard);
        else
            delta.forgetDifference(main.getNumSamples());
    }

    // Auto gain matches what comes out of the filters to what came in.
    autoGain.setEnabled(settings.autoGain);
    autoGain.process(main);

    outputGain.setGainLinear(outputGainLinear(settings));
    // During a ramp back to unity the linear gain already reads 1, as it is the target; without
    // the smoothing test the ramp would be cut short with a jump.
    if (outputGain.isSmoothing() || outputGain.getGainLinear() != 1.0f) // unity is the usual case
    {
        juce::dsp::AudioBlock<float> block(main);
        outputGain.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    delta.process(main);
}

void OutputStage::setPassFilters(const EngineSettings& settings, ProcessingMode mode) noexcept
{
    // The phase stage's filter already contains both curves in Linear Phase, so they are off here
    // or they would apply twice.
    const bool here = mode != ProcessingMode::linearPhase;
    highPass.setShape(settings.bandShape);
    lowPass.setShape(settings.bandShape);
    highPass.setParameters(here && settings.highPass.enabled, settings.highPass.frequency, settings.highPass.slope);
    lowPass.setParameters(here && settings.lowPass.enabled, settings.lowPass.frequency, settings.lowPass.slope);
}

void OutputStage::runPassFilters(float* left, float* right, int numSamples) noexcept
{
    // Settled filters run whole blocks; a gliding one runs up to each of its steps.
    PassFilter* filters[2] = { &highPass, &lowPass };
    for (int start = 0; start < numSamples;)
    {
        // The run ends at the nearest step of either filter: with 100 samples left and steps due
        // in 32 and 20, it is 20 samples. A gliding filter has to report at least 1, or `start`
        // would stand still.
        int run = numSamples - start;
        SectionCascade::Section sections[2];
        int count = 0;
        for (auto* filter : filters)
        {
            if (!filter->atRest())
                run = std::min(run, filter->samplesToStep());
            if (!filter->isTransparent())
                sections[count++] = filter->section();
        }
        SectionCascade::process(sections, count, left + start, right + start, run);
        for (auto* filter : filters)
        {
            if (filter->isTransparent())
                filter->reset(); // so that it starts from silence when it is switched on
            // Both filters advance by the same run, transparent ones too, so their glides keep
            // time with the audio.
            filter->advance(run);
        }
        start += run;
    }
}

float OutputStage::outputGainLinear(const EngineSettings& settings) const noexcept
{
    const float outputDb = settings.outputGainDb;
    // At -100 dB and below the output is exactly silent. The floor of -1000 handed to JUCE never
    // acts, since the test before it decides: -6 dB gives about 0.5, -100 dB gives 0.
    return outputDb > -100.0f ? juce::Decibels::decibelsToGain(outputDb, -1000.0f) : 0.0f;
}
