// Damaged saved states through the real VST3 wrapper, as a DAW restores a damaged project:
// IComponent::setState on the loaded bundle. Nothing may crash or hang (the sanitizer builds run
// this too), every parameter stays finite and in range, and the next block is finite.

#include "PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace
{
juce::MemoryBlock componentState(Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    EXPECT_EQ(component.getState(&stream), Steinberg::kResultOk);
    return juce::MemoryBlock(stream.getData(), size_t(stream.getSize()));
}

bool setComponentState(Steinberg::Vst::IComponent& component, const juce::MemoryBlock& data)
{
    Steinberg::MemoryStream stream(const_cast<void*>(data.getData()), Steinberg::TSize(data.getSize()));
    return component.setState(&stream) == Steinberg::kResultTrue;
}
} // namespace

TEST(HostedStateFuzz, DamagedStatesThroughTheWrapper)
{
    PluginHost host;
    auto instance = host.loadVst3(48000, 256);
    ASSERT_NE(instance, nullptr) << host.lastError;
    instance->prepareToPlay(48000, 256);
    auto* component = PluginHost::vst3Component(*instance);
    ASSERT_NE(component, nullptr);

    instance->getParameters()[4]->setValueNotifyingHost(0.3f); // something other than the defaults
    const auto valid = componentState(*component);

    // The wrapper appends its own block ("...JUCEPrivateData") after the plug-in's bytes and reads
    // it back first; the damage goes into the plug-in's part, which ends where the state's text
    // ends ("VC2!", length, text).
    const auto* bytes = static_cast<const unsigned char*>(valid.getData());
    ASSERT_GT(valid.getSize(), 8u);
    ASSERT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    const size_t ownSize = 8 + juce::ByteOrder::littleEndianInt(bytes + 4);
    ASSERT_LE(ownSize, valid.getSize());

    std::mt19937 rng(13);
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    const int cases = 3000;
    for (int i = 0; i < cases; ++i)
    {
        juce::MemoryBlock damaged(bytes, ownSize);
        auto* d = static_cast<unsigned char*>(damaged.getData());
        switch (i % 4)
        {
        case 0: // bit flips
            for (int f = 0; f < 1 + int(rng() % 6); ++f)
                d[rng() % ownSize] ^= (unsigned char)(1u << (rng() % 8));
            break;
        case 1: // truncated
            damaged.setSize(rng() % ownSize);
            break;
        case 2: // a stretch overwritten with bytes XML holds dear
        {
            const char junk[] = "<?>/=\"&;!-";
            const size_t at = 8 + rng() % (ownSize - 8);
            for (size_t k = at; k < std::min(ownSize, at + 1 + rng() % 12); ++k)
                d[k] = (unsigned char)junk[rng() % (sizeof junk - 1)];
            break;
        }
        default: // a wrong length field
        {
            const juce::uint32 length = rng() % 3 == 0 ? 0xffffffffu : juce::uint32(rng() % (2 * ownSize));
            std::memcpy(d + 4, &length, 4);
            break;
        }
        }
        if (i % 3 == 0) // with the wrapper's own block after it, intact
            damaged.append(bytes + ownSize, valid.getSize() - ownSize);
        if (i % 7 == 0)
        {
            // The plug-in's part intact, the wrapper's block with a damaged size field: the
            // wrapper subtracts it from the length it hands the plug-in, which may then be
            // anything, negative or far past the data.
            damaged = juce::MemoryBlock(bytes, valid.getSize());
            const size_t field = valid.getSize() - std::strlen("JUCEPrivateData") - sizeof(juce::int64);
            const juce::int64 sizes[] = { -1, -8, 1, 7, juce::int64(valid.getSize()), juce::int64(rng()),
                                          std::numeric_limits<juce::int64>::max(), std::numeric_limits<juce::int64>::min() };
            const auto size = sizes[size_t(i / 7) % std::size(sizes)];
            std::memcpy(static_cast<char*>(damaged.getData()) + field, &size, sizeof size);
        }

        setComponentState(*component, damaged);

        for (auto* parameter : instance->getParameters())
        {
            const float v = parameter->getValue();
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << parameter->getName(40) << " in case " << i;
        }
        if (i % 10 == 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 256; ++s)
                    block.setSample(ch, s, 0.1f * std::sin(0.05f * float(s)));
            instance->processBlock(block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 256; ++s)
                    ASSERT_TRUE(std::isfinite(block.getSample(ch, s))) << "case " << i;
        }
    }

    // And the valid state still restores.
    ASSERT_TRUE(setComponentState(*component, valid));
    EXPECT_FLOAT_EQ(instance->getParameters()[4]->getValue(), 0.3f);
    instance->releaseResources();
}
