#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// A track's long-term spectrum in sixth-octave bands, as a render writes it (`--spectrum`) and
// reads others' (`--against`), and where two tracks collide: regions where both are loud in the
// same bands, the start of a masking map for people who work from files.
struct SessionSpectrum
{
    struct Band
    {
        double frequency, levelDb; // centre in Hz; level against a full-scale sine, in dB
    };
    juce::String name;
    std::vector<Band> bands;

    // The file's text: a marked header, then "frequency_hz,level_dbfs" rows.
    juce::String toCsv() const;
    static std::optional<SessionSpectrum> read(const juce::File& file, juce::String& problem);
    static bool isSpectrumFile(const juce::File& file);

    // A band collides when each track is loud there for itself (within `loudWithinDb` of its own
    // loudest band) and the two are within `closeWithinDb` of each other; a region is a run of at
    // least two such bands (a third of an octave). Each comes with a cut to offer: a bell at the
    // region's centre, as wide as the region, `cutDb` deep.
    static constexpr double loudWithinDb = 15.0, closeWithinDb = 6.0, cutDb = -3.0;
    struct Collision
    {
        double from, to;             // the region's band edges, Hz
        double frequency, q, gainDb; // the cut offered
    };
    static std::vector<Collision> collisions(const SessionSpectrum& own, const SessionSpectrum& other);
};
