/*
 * Writes a track's band levels as marked CSV text, reads them back with checks, and compares two
 * such spectra for regions where they mask each other. The marker opening the text is what both
 * the quick file test and the full reader look for, so writer and readers must change together.
 * Reading enforces strictly rising positive frequencies and at least one band; the comparison
 * relies on both, treating neighbouring indices as neighbouring frequencies.
 */
#include "processor/SessionSpectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* marker = "# Orvane Tessel spectrum: ";
const double edge = std::pow(2.0, 1.0 / 12.0); // a sixth-octave band reaches this far either side of its centre
} // namespace

juce::String SessionSpectrum::toCsv() const
{
    juce::String text = juce::String(marker) + name + "\nfrequency_hz,level_dbfs\n";
    // The floor turns a silent band's minus infinity into -300.00, a finite level that read()
    // accepts.
    for (const auto& band : bands)
        text << juce::String(band.frequency, 2) << "," << juce::String(std::max(band.levelDb, -300.0), 2) << "\n";
    return text;
}

bool SessionSpectrum::isSpectrumFile(const juce::File& file)
{
    juce::FileInputStream stream(file);
    return stream.openedOk() && stream.readNextLine().startsWith(marker);
}

std::optional<SessionSpectrum> SessionSpectrum::read(const juce::File& file, juce::String& problem)
{
    // Checked before loading, so a file over 1 MiB is never pulled into memory.
    if (file.getSize() > (1 << 20))
        return problem = "too large to be a spectrum", std::nullopt;
    const auto lines = juce::StringArray::fromLines(file.loadFileAsString());
    if (lines.isEmpty() || !lines[0].startsWith(marker))
        return problem = "not a spectrum this program wrote (render one with --spectrum)", std::nullopt;
    SessionSpectrum spectrum;
    spectrum.name = lines[0].substring(int(std::strlen(marker))).trim();
    // Starts at the third line: the marker and the column names come first, and the latter are not
    // checked.
    for (int i = 2; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty())
            continue;
        const auto frequency = line.upToFirstOccurrenceOf(",", false, false).getDoubleValue();
        const auto level = line.fromFirstOccurrenceOf(",", false, false).getDoubleValue();
        // Written as !(frequency > 0.0) so that NaN is refused too; text without a leading number
        // reads as 0 and fails here.
        if (!line.containsChar(',') || !(frequency > 0.0) || !std::isfinite(level)
            || (!spectrum.bands.empty() && frequency <= spectrum.bands.back().frequency))
            return problem = "line " + juce::String(i + 1) + " is not \"frequency_hz,level_dbfs\" in rising frequency", std::nullopt;
        spectrum.bands.push_back({ frequency, level });
    }
    if (spectrum.bands.empty())
        return problem = "it holds no bands", std::nullopt;
    return spectrum;
}

std::vector<SessionSpectrum::Collision> SessionSpectrum::collisions(const SessionSpectrum& own, const SessionSpectrum& other)
{
    auto loudest = [](const SessionSpectrum& s)
    {
        double top = -1e9;
        for (const auto& band : s.bands)
            top = std::max(top, band.levelDb);
        return top;
    };
    const double ownTop = loudest(own), otherTop = loudest(other);
    // The other's level at a frequency: the band whose centre is nearest (the same grid, usually).
    auto otherAt = [&](double frequency)
    {
        // Distance is a ratio, hence the logarithms. The result is dereferenced, so `other` must
        // hold a band.
        const auto nearest = std::min_element(other.bands.begin(), other.bands.end(), [frequency](const Band& a, const Band& b)
                                              { return std::abs(std::log(a.frequency / frequency)) < std::abs(std::log(b.frequency / frequency)); });
        // With no band within reach, the level is too low to collide with anything.
        return std::abs(std::log(nearest->frequency / frequency)) < std::log(edge) ? nearest->levelDb : -1e9;
    };

    std::vector<Collision> found;
    size_t runStart = 0, runLength = 0;
    auto close = [&](size_t end)
    {
        if (runLength >= 2)
        {
            const double from = own.bands[runStart].frequency / edge, to = own.bands[end - 1].frequency * edge;
            const double centre = std::sqrt(from * to);
            // Two bands at 1000 and 1122.5 Hz span about 943.9 to 1189.2 Hz: centre 1059.5, Q 4.3.
            found.push_back({ from, to, centre, std::clamp(centre / (to - from), 0.3, 8.0), cutDb });
        }
        runLength = 0;
    };
    for (size_t b = 0; b < own.bands.size(); ++b)
    {
        const double mine = own.bands[b].levelDb, theirs = otherAt(own.bands[b].frequency);
        // With loudest bands at -20 and -30 dB, levels of -34 and -39 collide; -34 and -41 are too
        // far apart.
        const bool collides = mine >= ownTop - loudWithinDb && theirs >= otherTop - loudWithinDb
                              && std::abs(mine - theirs) <= closeWithinDb;
        if (!collides)
        {
            close(b);
            continue;
        }
        if (runLength++ == 0)
            runStart = b;
    }
    // Ends a run that reaches the last band, which no quieter band has closed.
    close(own.bands.size());
    return found;
}
