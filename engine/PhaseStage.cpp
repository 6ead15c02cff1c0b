#include "engine/PhaseStage.h"
#include "dsp/BandFilter.h"
#include "dsp/MidSide.h"
#include "dsp/SwitchDuck.h"

#include <algorithm>
#include <limits>

PhaseStage::PhaseStage()
{
    for (auto& list : lists)
        list.reserve(EngineSettings::numBands + 2);
}

int PhaseStage::latencyFor(int resolution, double sampleRate)
{
    return resolution <= LinearPhaseEngine::low ? FirEngine::linearPhaseDelay
                                                : LinearPhaseEngine::lengthFor(resolution, sampleRate) / 2;
}

void PhaseStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    rate = spec.sampleRate;
    entry = entryLength = std::max(1, juce::roundToInt(SwitchDuck::fadeSeconds * spec.sampleRate));
}

void PhaseStage::reset()
{
    if (engine != nullptr)
        engine->reset();
    silentSide = heldSilence;
}

void PhaseStage::enter(LinearPhaseEngine* filter, bool fadeIn) noexcept
{
    engine = filter;
    if (engine != nullptr && fadeIn)
    {
        engine->reset();
        entry = 0;
    }
    silentSide = heldSilence; // a filter comes in fresh (prepared, or reset for the fade-in)
}

void PhaseStage::makeLists(const EngineSettings& settings, LinearPhaseEngine::Lists& lists)
{
    // List 0 takes the stereo and mid bands, list 1 the stereo and side bands; a band routed to
    // the other component stays in the list switched off, so the list keeps its shape.
    using Routing = EngineSettings::Routing;
    for (int e = 0; e < 2; ++e)
    {
        auto& list = lists[size_t(e)];
        list.clear();
        for (int i = 0; i < settings.activeBands; ++i)
        {
            const auto& band = settings.bands[size_t(i)];
            const bool routedHere = band.routing == Routing::stereo || int(band.routing) == e + 1;
            list.push_back({ band.enabled && routedHere, band.frequency, band.gainDb, BandFilter::designQ(band.type, band.q),
                             band.type, settings.bandShape });
        }
        for (const auto* pass : { &settings.highPass, &settings.lowPass })
            list.push_back(FirBandSpec::pass(pass->enabled, pass == &settings.highPass, pass->slope, pass->frequency,
                                             settings.bandShape));
    }
}

void PhaseStage::process(juce::AudioBuffer<float>& main, const EngineSettings& settings) noexcept
{
    if (engine == nullptr)
        return;
    makeLists(settings, lists);
    engine->setParameters(lists, settings.offline);

    // Mid and side are filtered on their own and decoded again; with stereo bands alone both
    // carry the same curve and left and right get it unchanged.
    const int numSamples = main.getNumSamples();
    float* mid = main.getWritePointer(0);
    float* side = main.getWritePointer(1);
    MidSide::encode(mid, side, numSamples);
    for (int i = 0; i < numSamples && entry < entryLength; ++i, ++entry)
    {
        const float gain = SwitchDuck::shaped(float(entry) / float(entryLength));
        mid[i] *= gain;
        side[i] *= gain;
    }
    // Sample by sample, so it is the same at any block size: a side sample whose input has been
    // silent for longer than the filter reaches (its length, and a partition to spare) is silent.
    int firstSound = numSamples, lastSound = -1;
    for (int i = 0; i < numSamples; ++i)
        if (side[i] != 0.0f)
        {
            firstSound = std::min(firstSound, i);
            lastSound = i;
        }
    const int reach = 2 * engine->latencySamples() + LinearPhaseEngine::partitionSizeFor(rate);
    const int silentFrom = std::max(0, reach - silentSide);
    engine->process(mid, side, numSamples);
    for (int i = silentFrom; i < firstSound; ++i)
        side[i] = 0.0f;
    silentSide = lastSound < 0 ? std::min(silentSide + numSamples, heldSilence) : numSamples - 1 - lastSound;
    MidSide::decode(mid, side, numSamples);
}
