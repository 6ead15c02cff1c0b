/*
 * Gives tests short calls for a processor's saved state and its A/B slots. State travels as a
 * memory block, which save and restore carry whole, and which wrap builds from text and text takes
 * apart again. The slot helpers put the live settings away before they load another slot.
 */
#pragma once

#include "ParameterAccess.h"

#include <string>

namespace state
{
inline juce::MemoryBlock save(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline void restore(juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), int(block.getSize()));
}

// Wraps raw text the way the plug-in's saved state is wrapped: "VC2!", length, text, zero.
inline juce::MemoryBlock wrap(const std::string& text)
{
    juce::MemoryBlock block;
    // Stored little-endian, this number gives the hex bytes 56 43 32 21, the letters of the
    // marker.
    const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian(juce::uint32(0x21324356));
    const juce::uint32 length = juce::ByteOrder::swapIfBigEndian(juce::uint32(text.size()));
    block.append(&magic, 4);
    block.append(&length, 4);
    block.append(text.data(), text.size());
    block.append("", 1);
    return block;
}

inline std::string text(const juce::MemoryBlock& block)
{
    // The block needs 9 bytes or more: 8 of header come off the front and the zero off the end.
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

inline float value(OrvaneTesselAudioProcessor& processor, const char* id)
{
    return raw(processor, id);
}

// What the editor does on a click on A or B.
inline void switchTo(OrvaneTesselAudioProcessor& processor, int slot)
{
    processor.storeABSlot(processor.currentABSlot);
    processor.loadABSlot(slot);
}

inline void copyInto(OrvaneTesselAudioProcessor& processor, int from, int to)
{
    processor.storeABSlot(processor.currentABSlot);
    processor.copyABSlot(from, to);
    processor.loadABSlot(to);
}

inline float slotValue(const OrvaneTesselAudioProcessor& processor, int slot, const char* id)
{
    const auto tree = processor.copyOfABSlot(slot);
    const auto param = tree.getChildWithProperty("id", id);
    // NaN equals nothing, so a missing entry fails an equality check.
    return param.isValid() ? float(param["value"]) : std::nanf("");
}
} // namespace state
