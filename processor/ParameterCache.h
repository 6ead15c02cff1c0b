/*
 * Turns the tree's parameters into one plain EngineSettings value for the signal chain. The
 * constructor looks each parameter up by identifier and keeps a pointer to it; read() follows
 * those pointers, converts the floats to switches, whole numbers and enums, and clamps some of
 * them. A ChangeCount kept beside the cache lets a caller skip read() while the count stands
 * still. Both refer into the tree, so they must be built after it and destroyed before it.
 */
#pragma once

#include "engine/EngineSettings.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The audio thread's view of the parameters: every value resolved once, at construction, to the
// tree's atomic, so no block builds an identifier or searches for one.
class ParameterCache
{
public:
    // Counts the changes of every parameter. The tree stores a raw value only in the call that
    // then tells its listeners, so an unchanged count means unchanged values: a block of a session
    // at rest need not visit the parameters' scattered atomics.
    class ChangeCount : private juce::AudioProcessorValueTreeState::Listener
    {
    public:
        explicit ChangeCount(juce::AudioProcessorValueTreeState& tree) : apvts(tree)
        {
            // Listeners are registered by identifier, so only parameters the processor already has
            // at this point are counted.
            for (auto* parameter : tree.processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                    tree.addParameterListener(ranged->paramID, this);
        }
        // Walks the processor's parameters again, so the tree and its processor must still be
        // alive; OrvaneTesselAudioProcessor ensures this by declaring its ChangeCount after apvts.
        ~ChangeCount() override
        {
            for (auto* parameter : apvts.processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                    apvts.removeParameterListener(ranged->paramID, this);
        }
        // The acquire pairs with the release in parameterChanged(): a thread that sees the new
        // count also sees the raw value stored before it.
        unsigned int load() const noexcept { return count.load(std::memory_order_acquire); }

    private:
        // Runs on whichever thread made the change, hence the atomic add. The count may wrap to
        // zero, as blockSnapshot() only tests whether it differs from the last one.
        void parameterChanged(const juce::String&, float) override { count.fetch_add(1, std::memory_order_release); }

        juce::AudioProcessorValueTreeState& apvts;
        std::atomic<unsigned int> count { 0 };
    };

    // The constructor fills these members by position. They share one type, so exchanging freq and
    // gain here alone would still compile and send decibels to the frequency.
    struct Band
    {
        std::atomic<float>* enabled;
        std::atomic<float>* freq;
        std::atomic<float>* gain;
        std::atomic<float>* q;
        std::atomic<float>* type;
        std::atomic<float>* spectral;
        std::atomic<float>* spectralDensity;
        std::atomic<float>* multiBlend;
        std::atomic<float>* solo;
        std::atomic<float>* sideChain;
        std::atomic<float>* pre;
        std::atomic<float>* msMode;
        std::atomic<float>* dynamicOn;
        std::atomic<float>* threshold;
        std::atomic<float>* ratio;
        std::atomic<float>* attack;
        std::atomic<float>* release;
        std::atomic<float>* dynamicRange;
        std::atomic<float>* lookahead;
    };

    explicit ParameterCache(juce::AudioProcessorValueTreeState& apvts)
    {
        namespace id = ParameterIds;
        auto get = [&apvts](const juce::String& parameterId)
        {
            auto* value = apvts.getRawParameterValue(parameterId);
            // An identifier the tree does not know gives null, caught here in debug builds only.
            // read() dereferences without a check, so each identifier used below needs its
            // parameter in the layout.
            jassert(value != nullptr);
            return value;
        };

        activeBands = get(id::activeBands);
        outputGain = get(id::outputGain);
        inputGain = get(id::inputGain);
        analyzerOn = get(id::analyzerOn);
        hpEnabled = get(id::hpEnabled);
        hpFreq = get(id::hpFreq);
        hpSlope = get(id::hpSlope);
        lpEnabled = get(id::lpEnabled);
        lpFreq = get(id::lpFreq);
        lpSlope = get(id::lpSlope);
        processingMode = get(id::processingMode);
        oversamplingMode = get(id::oversamplingMode);
        phaseResolution = get(id::phaseResolution);
        bypass = get(id::bypass);
        bandShape = get(id::bandShape);
        delta = get(id::delta);
        autoGain = apvts.getParameter(id::autoGain);

        for (int b = 0; b < id::numBands; ++b)
        {
            auto band = [&](const char* suffix) { return get(id::band(b, suffix)); };
            bands[size_t(b)] = { band("_enabled"),  band("_freq"),      band("_gain"),      band("_q"),
                                 band("_type"),     band("_spectral"),  band("_spectdens"), band("_multiblend"),
                                 band("_solo"),     band("_sidechain"), band("_pre"),       band("_msmode"),
                                 band("_dynon"),    band("_thresh"),    band("_ratio"),     band("_attack"),
                                 band("_release"),  band("_dynrange"),  band("_lookahead") };
        }
    }

    static bool on(const std::atomic<float>* value) noexcept { return value->load() > 0.5f; }
    // The conversion drops the fraction: 2.0 gives 2, and 1.9 would give 1.
    static int whole(const std::atomic<float>* value) noexcept { return int(value->load()); }

    // Clamped before the cast: a stored 5 becomes 2, so the enum gets no number outside 0 to 2.
    ProcessingMode mode() const noexcept { return ProcessingMode(juce::jlimit(0, 2, whole(processingMode))); }
    BandShape shape() const noexcept { return whole(bandShape) == 1 ? BandShape::digital : BandShape::analog; }

    // The settings of one block for the signal chain: every value read once.
    void read(EngineSettings& settings) const noexcept
    {
        // The count is at least 1, even for a stored 0. The loop below still fills the bands
        // beyond it.
        settings.activeBands = juce::jlimit(1, EngineSettings::numBands, whole(activeBands));
        // Values are loaded one by one, so a change arriving midway can leave old and new ones
        // side by side in one result; the moved count makes blockSnapshot() read again on the next
        // block.
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const auto& from = bands[b];
            auto& band = settings.bands[b];
            band.enabled = on(from.enabled);
            band.type = whole(from.type);
            band.frequency = from.freq->load();
            band.gainDb = from.gain->load();
            band.q = from.q->load();
            band.routing = EngineSettings::Routing(juce::jlimit(0, 2, whole(from.msMode)));
            band.solo = on(from.solo);
            band.pre = on(from.pre);
            band.dynamicOn = on(from.dynamicOn);
            band.sideChain = on(from.sideChain);
            band.thresholdDb = from.threshold->load();
            band.ratio = from.ratio->load();
            band.attackMs = from.attack->load();
            band.releaseMs = from.release->load();
            band.rangeDb = from.dynamicRange->load();
            band.lookaheadMs = from.lookahead->load();
            band.spectral = on(from.spectral);
            band.spectralDensity = from.spectralDensity->load();
            band.spectralBlend = from.multiBlend->load();
        }
        settings.inputGainDb = inputGain->load();
        settings.outputGainDb = outputGain->load();
        settings.highPass = { on(hpEnabled), hpFreq->load(), whole(hpSlope) };
        settings.lowPass = { on(lpEnabled), lpFreq->load(), whole(lpSlope) };
        settings.mode = mode();
        settings.oversampling = juce::jlimit(0, 3, whole(oversamplingMode));
        settings.phaseResolution = juce::jlimit(0, 3, whole(phaseResolution));
        // getValue() is normalised to 0..1, unlike the raw values above, so 0.5 is the middle of
        // the range.
        settings.autoGain = autoGain->getValue() > 0.5f;
        settings.bypassed = on(bypass);
        settings.bandShape = shape();
        settings.delta = on(delta);
        // This is the parameter alone: withHostState() later turns it off when no window watches,
        // and sets offline, which read() leaves untouched.
        settings.analyzerOn = on(analyzerOn);
    }

    std::atomic<float>* activeBands;
    std::atomic<float>* outputGain;
    std::atomic<float>* inputGain;
    std::atomic<float>* analyzerOn;
    std::atomic<float>* hpEnabled;
    std::atomic<float>* hpFreq;
    std::atomic<float>* hpSlope;
    std::atomic<float>* lpEnabled;
    std::atomic<float>* lpFreq;
    std::atomic<float>* lpSlope;
    std::atomic<float>* processingMode;
    std::atomic<float>* oversamplingMode;
    std::atomic<float>* phaseResolution;
    std::atomic<float>* bypass;
    std::atomic<float>* bandShape;
    std::atomic<float>* delta;
    juce::AudioProcessorParameter* autoGain; // read through its normalised value
    std::array<Band, ParameterIds::numBands> bands {};
};
