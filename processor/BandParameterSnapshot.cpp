// The per-block snapshot of the band parameters for OrvaneTesselAudioProcessor.

#include "processor/OrvaneTesselAudioProcessor.h"

// Hands each active band's parameters to its dynamic band and its spectral processor, and settles
// runningRouting, which processBands and the solo audition follow in place of the routing
// parameter. Bands past the active count keep what they last received.
void OrvaneTesselAudioProcessor::updateBandParameters(int mode)
{
    using Cache = ParameterCache;
    const int n = Cache::whole(parameters.activeBands);
    if (n < 1)
        return;
    // Outside Zero Latency the bands play their static curves only.
    const bool curvesOnly = mode != 0;

    for (int i = 0; i < std::min(n, numBands); ++i)
    {
        const auto& band = parameters.bands[size_t(i)];
        const int type = Cache::whole(band.type);
        const float frequency = band.freq->load();

        BandParameters dynamic;
        dynamic.frequency = frequency;
        dynamic.gainDb = band.gain->load();
        dynamic.q = BandFilter::designQ(type, band.q->load());
        dynamic.type = type;
        dynamic.dynamicOn = !curvesOnly && Cache::on(band.dynamicOn);
        dynamic.thresholdDb = band.threshold->load();
        dynamic.ratio = band.ratio->load();
        dynamic.attackMs = band.attack->load();
        dynamic.releaseMs = band.release->load();
        dynamic.rangeDb = band.dynamicRange->load();
        dynamic.lookaheadMs = curvesOnly ? 0.0f : band.lookahead->load();
        // A change of routing (in Linear Phase the engine crossfades it): flat first.
        const int routing = Cache::whole(band.msMode);
        auto& filter = dynamicBands[size_t(i)].mainFilter;
        // The filter's present gain plus its offset must be within 0.02 dB of flat before the new
        // routing is taken. A +6 dB band moved from stereo to mid is sent a 0 dB target with its
        // dynamics off, keeps running as stereo while it falls, and gets its +6 dB back in the
        // call that finds it flat.
        if (mode == 2 || std::abs(filter.gainDb + filter.gainOffsetDb) < 0.02f)
            runningRouting[size_t(i)] = routing;
        if (routing != runningRouting[size_t(i)])
        {
            dynamic.gainDb = 0.0f;
            dynamic.dynamicOn = false;
        }
        dynamicBands[size_t(i)].setParameters(dynamic);

        // Neighbours: the nearest switched-on active bands strictly below and above.
        const int active = std::min(Cache::whole(parameters.activeBands), numBands);
        // Zero stands for no neighbour on that side. With bands at 100, 500 and 2000 Hz, the one
        // at 500 gets 100 and 2000, and the one at 100 gets 0 and 500. A band at exactly the same
        // frequency counts on neither side.
        float lower = 0.0f, upper = 0.0f;
        for (int j = 0; j < active; ++j)
        {
            const auto& other = parameters.bands[size_t(j)];
            if (j == i || other.enabled->load() < 0.5f)
                continue;
            const float x = other.freq->load();
            if (x < frequency && x > lower)
                lower = x;
            // The test for zero lets the first higher band in; without it no frequency could be
            // below the starting value.
            if (x > frequency && (upper == 0.0f || x < upper))
                upper = x;
        }

        SpectralParameters spectral;
        spectral.frequency = frequency;
        spectral.thresholdDb = dynamic.thresholdDb;
        spectral.density = band.spectralDensity->load();
        spectral.blend = band.multiBlend->load();
        spectral.lowerNeighbourHz = lower;
        spectral.upperNeighbourHz = upper;
        spectral.attackMs = dynamic.attackMs;
        spectral.releaseMs = dynamic.releaseMs;
        spectral.ratio = dynamic.ratio;
        spectral.rangeDb = dynamic.rangeDb;
        spectral.enabled = !curvesOnly && Cache::on(band.spectral);
        spectralProcessors[size_t(i)].setParameters(spectral);
    }
}
