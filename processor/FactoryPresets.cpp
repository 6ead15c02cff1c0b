/*
 * Keeps the built-in programs in one fixed list and looks them up by name. The processor addresses
 * the same list by position: its program count is the list's size, and choosing a program applies
 * that entry's settings to the parameter tree and then takes over its name. The order of the
 * entries is therefore the program numbering, and inserting or moving one changes which sound an
 * index selects. The settings are keyed by parameter ID as text, so an ID here has to match the
 * one the parameter was created with.
 */
#include "processor/FactoryPresets.h"

// The list is built on the first call and shared by every later one; C++ guarantees that this
// happens once even if several threads arrive together. An entry that uses bands sets active_bands
// to one more than its highest band index, so three bands means band0 to band2, because
// updateBandParameters stops at that count and would pass over a band beyond it. A negative
// dynrange describes a cut: -8 in the De-Esser is its limit of 8 dB.
const std::vector<FactoryPreset>& FactoryPresets::all()
{
    // Bands are numbered from 0; types: 0 Bell, 1 High Shelf, 2 Low Shelf, 3 Notch; stereo modes:
    // 0 Stereo, 1 Mid, 2 Side. Set by ear on real material, and checked by measurement.
    static const std::vector<FactoryPreset> presets {
        { "Default", "Flat: every band at 0 dB, the HP and LP off.", {} },
        { "Vocal Presence",
          "Clears the mud around 250 Hz, lifts presence at 3 kHz and air above 10 kHz; low cut at 80 Hz.",
          { { "hp_enabled", 1 }, { "hp_freq", 80 }, { "active_bands", 3 },
            { "band0_freq", 250 }, { "band0_gain", -2.5f }, { "band0_q", 1.0f },
            { "band1_freq", 3000 }, { "band1_gain", 3 }, { "band1_q", 0.9f },
            { "band2_type", 1 }, { "band2_freq", 10000 }, { "band2_gain", 2.5f } } },
        { "De-Esser",
          "A dynamic band at 6.5 kHz that cuts up to 8 dB only while sibilance is loud.",
          { { "active_bands", 1 }, { "band0_freq", 6500 }, { "band0_q", 2.5f }, { "band0_dynon", 1 },
            { "band0_thresh", -30 }, { "band0_ratio", 4 }, { "band0_attack", 1 }, { "band0_release", 60 },
            { "band0_dynrange", -8 } } },
        { "Resonance Tamer",
          "Three spectral bands that find and cut ringing resonances in the low mids, mids and upper mids.",
          { { "active_bands", 3 },
            { "band0_freq", 300 }, { "band0_spectral", 1 }, { "band0_thresh", -36 }, { "band0_dynrange", -6 },
            { "band1_freq", 1500 }, { "band1_spectral", 1 }, { "band1_thresh", -36 }, { "band1_dynrange", -6 },
            { "band2_freq", 4000 }, { "band2_spectral", 1 }, { "band2_thresh", -36 }, { "band2_dynrange", -6 } } },
        { "Kick and Bass Tidy-Up",
          "Low cut at 30 Hz, a little weight at 55 Hz, boxiness at 350 Hz cut, and a dynamic band that holds "
          "back 180 Hz boom when it builds up.",
          { { "hp_enabled", 1 }, { "hp_freq", 30 }, { "active_bands", 3 },
            { "band0_freq", 55 }, { "band0_gain", 2 }, { "band0_q", 1.2f },
            { "band1_freq", 180 }, { "band1_q", 1.5f }, { "band1_dynon", 1 }, { "band1_thresh", -24 },
            { "band1_ratio", 3 }, { "band1_attack", 10 }, { "band1_release", 120 }, { "band1_dynrange", -6 },
            { "band2_freq", 350 }, { "band2_gain", -2.5f }, { "band2_q", 1.4f } } },
        { "Mid/Side Bus Widener",
          "Keeps the low end in the middle (sides below 150 Hz down 6 dB) and opens the top of the sides "
          "(+3 dB shelf from 4 kHz).",
          { { "active_bands", 2 },
            { "band0_type", 2 }, { "band0_freq", 150 }, { "band0_gain", -6 }, { "band0_msmode", 2 },
            { "band1_type", 1 }, { "band1_freq", 4000 }, { "band1_gain", 3 }, { "band1_msmode", 2 } } },
        { "Linear Phase Mastering Tilt",
          "A gentle tilt towards the top (-1.5 dB below 250 Hz, +1.5 dB above 2.5 kHz) in Linear Phase, "
          "with a 25 Hz low cut.",
          { { "processing_mode", 2 }, { "phase_resolution", 2 }, { "hp_enabled", 1 }, { "hp_freq", 25 }, { "active_bands", 2 },
            { "band0_type", 2 }, { "band0_freq", 250 }, { "band0_gain", -1.5f }, { "band0_q", 0.5f },
            { "band1_type", 1 }, { "band1_freq", 2500 }, { "band1_gain", 1.5f }, { "band1_q", 0.5f } } },
        { "Side-Chain Vocal Pocket",
          "Dips 2.5 kHz by up to 5 dB while the vocal on the side chain (channels 3 and 4) sings. With nothing "
          "on the side chain it listens to the mix itself, and ducks it.",
          { { "active_bands", 1 }, { "band0_freq", 2500 }, { "band0_q", 1.2f }, { "band0_dynon", 1 },
            { "band0_sidechain", 1 }, { "band0_thresh", -30 }, { "band0_ratio", 3 }, { "band0_attack", 5 },
            { "band0_release", 150 }, { "band0_dynrange", -5 } } },
        { "Telephone",
          "A band-pass from 400 Hz to 3 kHz with a nasal lift at 1.5 kHz.",
          { { "hp_enabled", 1 }, { "hp_freq", 400 }, { "lp_enabled", 1 }, { "lp_freq", 3000 }, { "active_bands", 1 },
            { "band0_freq", 1500 }, { "band0_gain", 4 }, { "band0_q", 1 } } },
        { "Mud Cut", "A broad 4 dB cut at 300 Hz.",
          { { "active_bands", 1 }, { "band0_freq", 300 }, { "band0_gain", -4 }, { "band0_q", 1.2f } } },
        { "Low Cut and Air", "A 100 Hz low cut and a 3 dB shelf from 12 kHz.",
          { { "hp_enabled", 1 }, { "hp_freq", 100 }, { "active_bands", 1 },
            { "band0_type", 1 }, { "band0_freq", 12000 }, { "band0_gain", 3 } } },
        { "Mains Hum Notches (50 Hz)", "Notches 18 dB deep at 50, 100 and 150 Hz.",
          { { "active_bands", 3 },
            { "band0_type", 3 }, { "band0_freq", 50 }, { "band0_gain", -18 }, { "band0_q", 5 },
            { "band1_type", 3 }, { "band1_freq", 100 }, { "band1_gain", -18 }, { "band1_q", 5 },
            { "band2_type", 3 }, { "band2_freq", 150 }, { "band2_gain", -18 }, { "band2_q", 5 } } },
    };
    // The vector is static and constant, so the reference, and pointers to its entries, stay valid
    // until the program ends.
    return presets;
}

// The pointer refers to an entry of the shared list: the caller does not own it and must check it
// for null before use.
const FactoryPreset* FactoryPresets::find(const juce::String& name)
{
    // The loop variable has to be a reference, since the address of a copy would be dead on
    // return. The whole name must match apart from case: "mud cut" finds "Mud Cut", while "Mud"
    // finds nothing. The search stops at the first match, so of two names that differ only in case
    // the later one could not be reached.
    for (const auto& preset : all())
        if (name.equalsIgnoreCase(preset.name))
            return &preset;
    return nullptr;
}
