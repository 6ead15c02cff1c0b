/*
 * Builds a table of 205 parameter descriptions: 17 global ones, 23 for each of the eight bands,
 * and four at the end. The order matters, since indexOf turns an id into a position in it. Small
 * factory functions fix the kind, range and skew, and each description derives its own snapped
 * default and host value from those. normalise applies the same host mapping to a value the caller
 * picks. Nothing is cached or shared: each call to parameters() builds the table anew, so calls
 * can come in any order.
 */
#pragma once

// The parameter set as the product defines it, written out independently of the plug-in's code
// so that the layout and what a host sees can both be checked against it.

#include <cmath>
#include <string>
#include <vector>

namespace expected
{
// Selects the host mapping: only Float bends its proportion by the skew, the other kinds are
// linear.
enum class Kind
{
    Float,
    Int,
    Bool,
    Choice
};

struct Parameter
{
    // The id is the key for indexOf, and reserved() works from it alone, so renaming an id can
    // change whether it counts as reserved.
    std::string id;
    std::string name;
    Kind kind;
    // An interval of 0 means continuous, so effectiveDefault leaves the default unsnapped. A skew
    // of 1 makes the mapping linear.
    float start = 0.0f, end = 1.0f, interval = 0.0f, skew = 1.0f;
    float defaultValue = 0.0f; // as defined, in the parameter's own units (choice: item index)
    // Filled for Choice only; its size gives the number of steps in the host range.
    std::vector<std::string> choices;

    // The 41 parameters kept for old sessions and presets, acting on nothing (hosts are not offered
    // them for automation): the EQ style, the multi-peak switch, each band's tilt and multi-peak
    // settings, and Pre on every band but the fifth.
    bool reserved() const
    {
        // The strict size test comes first so that the subtraction cannot wrap, and it means an id
        // made of the suffix alone does not match.
        const auto endsWith = [this](const std::string& suffix)
        { return id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0; };
        if (id == "global_eq_style" || id == "multipeak_enabled")
            return true;
        // Four suffixes on eight bands make 32, the two global ids above 2, and Pre on seven bands
        // 7, which gives the 41. The blend, "_multiblend", is deliberately absent from the list
        // and so is not reserved.
        for (const char* suffix : { "_specttilt", "_multimode", "_multithresh", "_multiagg" })
            if (endsWith(suffix))
                return true;
        // Band ids count from 0, so band4 is the one shown as "Band 5".
        return endsWith("_pre") && id != "band4_pre";
    }

    // The default a JUCE parameter actually holds: snapped to the range's interval (Q's 0.707
    // becomes 0.71).
    double effectiveDefault() const
    {
        if (interval <= 0.0f)
            return defaultValue;
        // Steps are counted from start, not from zero. For Q, (0.707 - 0.1) / 0.01 is 60.7, which
        // rounds to 61 steps and gives 0.1 + 0.61 = 0.71.
        return start + std::round((double(defaultValue) - start) / interval) * double(interval);
    }

    // JUCE's mapping to the host's 0..1 range: proportion raised to the skew.
    double normalisedDefault() const
    {
        switch (kind)
        {
        case Kind::Bool:
            return defaultValue;
        case Kind::Choice:
            // Divides by the number of gaps between items: index 2 of four items gives 2/3. A
            // choice therefore needs at least two items.
            return defaultValue / double(choices.size() - 1);
        case Kind::Int:
            return (defaultValue - start) / double(end - start);
        case Kind::Float:
            break;
        }
        // Snapping comes before the skew, because the host sees the value the parameter really
        // holds. A ratio of 2 in 1..10 has proportion 1/9, and the skew of 0.5 turns that into
        // 1/3.
        const double proportion = (effectiveDefault() - start) / double(end - start);
        return std::pow(proportion, double(skew));
    }
};

inline Parameter floatParam(std::string id, std::string name, float start, float end, float interval, float skew,
                            float defaultValue)
{
    return { std::move(id), std::move(name), Kind::Float, start, end, interval, skew, defaultValue, {} };
}

inline Parameter intParam(std::string id, std::string name, int minimum, int maximum, int defaultValue)
{
    return { std::move(id), std::move(name), Kind::Int, float(minimum), float(maximum), 1.0f, 1.0f,
             float(defaultValue), {} };
}

inline Parameter boolParam(std::string id, std::string name, bool defaultValue)
{
    return { std::move(id), std::move(name), Kind::Bool, 0.0f, 1.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f, {} };
}

inline Parameter choiceParam(std::string id, std::string name, std::vector<std::string> items, int defaultIndex)
{
    // Taken before items is moved from below; read afterwards, the size would no longer be
    // reliable. The list must not be empty, or the unsigned subtraction wraps.
    const float last = float(items.size() - 1);
    return { std::move(id), std::move(name), Kind::Choice, 0.0f, last, 1.0f, 1.0f, float(defaultIndex),
             std::move(items) };
}

inline std::vector<Parameter> parameters()
{
    std::vector<Parameter> p {
        intParam("active_bands", "Active Bands", 1, 8, 4),
        floatParam("output_gain", "Output Gain", -24, 24, 0.1f, 1, 0),
        floatParam("input_gain", "Input Gain", -24, 24, 0.1f, 1, 0),
        boolParam("analyzer_on", "Analyzer On", true),
        boolParam("hp_enabled", "HP Enabled", false),
        floatParam("hp_freq", "HP Frequency", 20, 2000, 0.1f, 0.3f, 20),
        choiceParam("hp_slope", "HP Slope", { "6", "12" }, 1),
        boolParam("lp_enabled", "LP Enabled", false),
        floatParam("lp_freq", "LP Frequency", 200, 20000, 0.1f, 0.4f, 20000),
        choiceParam("lp_slope", "LP Slope", { "6", "12" }, 1),
        boolParam("auto_gain", "Auto Gain", false),
        choiceParam("processing_mode", "Processing Mode", { "Zero Latency", "Natural Phase", "Linear Phase" }, 0),
        floatParam("analyzer_range", "Analyzer Range", 60, 120, 6, 1, 90),
        choiceParam("analyzer_speed", "Analyzer Speed", { "Slow", "Medium", "Fast" }, 1),
        choiceParam("oversampling_mode", "Oversampling", { "Off", "2x", "4x", "8x" }, 0),
        choiceParam("global_eq_style", "EQ Style", { "Clean", "Tube", "British", "American", "Console" }, 0),
        boolParam("multipeak_enabled", "Multi-Peak Enabled", false),
    };

    // Indexed by band and not in rising order: the first four bands spread over the spectrum, and
    // the last four fill in between and above them.
    const float bandFrequencies[] = { 80, 400, 1000, 5000, 200, 800, 3000, 10000 };

    for (int n = 0; n < 8; ++n)
    {
        // The id counts from 0 and the visible name from 1, so band0 is "Band 1".
        const std::string id = "band" + std::to_string(n);
        const std::string name = "Band " + std::to_string(n + 1);
        const std::vector<Parameter> band {
            boolParam(id + "_enabled", name + " On", true),
            floatParam(id + "_freq", name + " Freq", 20, 20000, 0.1f, 0.25f, bandFrequencies[n]),
            floatParam(id + "_gain", name + " Gain", -18, 18, 0.1f, 1, 0),
            floatParam(id + "_q", name + " Q", 0.1f, 10, 0.01f, 0.5f, 0.707f),
            choiceParam(id + "_type", name + " Type", { "Bell", "High Shelf", "Low Shelf", "Notch" }, 0),
            boolParam(id + "_spectral", name + " Spectral", false),
            floatParam(id + "_spectdens", name + " Spect Density", 0, 1, 0.01f, 1, 0.5f),
            boolParam(id + "_specttilt", name + " Spect Tilt", true),
            boolParam(id + "_multimode", name + " Multi-Peak Mode", false),
            floatParam(id + "_multithresh", name + " Multi-Peak Thresh", -12, 0, 0.1f, 1, 0),
            floatParam(id + "_multiagg", name + " Multi-Peak Aggression", 0, 10, 0.1f, 1, 1),
            floatParam(id + "_multiblend", name + " Multi-Peak Blend", 0, 1, 0.01f, 1, 0.5f),
            boolParam(id + "_solo", name + " Solo", false),
            boolParam(id + "_sidechain", name + " Sidechain", false),
            boolParam(id + "_pre", name + " Pre", false),
            choiceParam(id + "_msmode", name + " MS Mode", { "Stereo", "Mid", "Side" }, 0),
            boolParam(id + "_dynon", name + " Dyn On", false),
            floatParam(id + "_thresh", name + " Thresh", -60, 0, 0.1f, 1, 0),
            floatParam(id + "_ratio", name + " Ratio", 1, 10, 0.1f, 0.5f, 2),
            floatParam(id + "_attack", name + " Attack", 0.1f, 200, 0.1f, 0.5f, 10),
            floatParam(id + "_release", name + " Release", 1, 2000, 1, 0.5f, 100),
            floatParam(id + "_dynrange", name + " Dyn Range", -18, 18, 0.1f, 1, -6),
            floatParam(id + "_lookahead", name + " Lookahead", 0, 20, 0.1f, 1, 0),
        };
        // Band n starts at position 17 + 23n, so inserting an entry in the band list shifts every
        // later band as well as the parameters after them.
        p.insert(p.end(), band.begin(), band.end());
    }
    // Added after the bands, so that every earlier parameter kept its place.
    p.push_back(choiceParam("phase_resolution", "Phase Resolution", { "Low", "Medium", "High", "Maximum" }, 2));
    p.push_back(boolParam("bypass", "Bypass", false));
    p.push_back(choiceParam("band_shape", "Band Shape", { "Analog", "Digital" }, 0));
    p.push_back(boolParam("delta", "Delta", false));
    return p;
}
// Position and host value (0..1) of a parameter set to a value in its own units.
inline int indexOf(const std::string& id)
{
    // Returns -1 for an unknown id. As an example, band2_gain is the third entry of its band and
    // sits at 17 + 46 + 2 = 65.
    const auto table = parameters();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return int(i);
    return -1;
}

inline float normalise(const std::string& id, float plainValue)
{
    // The id must exist, because a -1 from indexOf would become a huge index here.
    const auto p = parameters()[size_t(indexOf(id))];
    const double proportion = (plainValue - p.start) / double(p.end - p.start);
    // The value is neither snapped nor clamped, so it has to lie within the range: a negative
    // proportion raised to a fractional skew is not a number. A band gain of 5 dB gives 23 / 36,
    // about 0.639.
    return float(p.kind == Kind::Float ? std::pow(proportion, double(p.skew)) : proportion);
}
} // namespace expected
