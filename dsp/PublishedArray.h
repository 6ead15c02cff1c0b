#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// An array the audio thread publishes whole for readers on other threads, without either side
// waiting. The writer fills the copy readers are not pointed at and flips `readyIndex`; a reader
// copies `outputs[readyIndex]` and checks that no second publication overtook its copy. The
// values are atomics (plain moves on x86) so that a racing reader is defined behaviour: a reader
// that sees any value of a later frame also sees the publication that preceded it, and retries.
template <std::size_t Size>
class PublishedArray
{
public:
    static constexpr std::size_t size = Size;

    void fill(float value) noexcept
    {
        for (auto& output : outputs)
            for (auto& v : output)
                v.store(value, std::memory_order_relaxed);
    }

    // Writer side (one thread): the copy readers are not looking at.
    void write(std::size_t index, float value) noexcept
    {
        outputs[std::size_t(1 - readyIndex.load(std::memory_order_relaxed))][index].store(value, std::memory_order_release);
    }

    void publish() noexcept
    {
        publications.fetch_add(1, std::memory_order_acq_rel); // odd while the flip is under way
        readyIndex.store(1 - readyIndex.load(std::memory_order_relaxed), std::memory_order_release);
        publications.fetch_add(1, std::memory_order_acq_rel);
    }

    // Reader side: copies the latest complete array into dest and returns true. Returns false,
    // leaving dest possibly mixed, only if the writer overtook every attempt.
    bool read(float* dest) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto before = publications.load(std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            const auto& output = outputs[std::size_t(readyIndex.load(std::memory_order_acquire))];
            for (std::size_t k = 0; k < Size; ++k)
                dest[k] = output[k].load(std::memory_order_acquire);
            // The array we copied is written again only after the next flip has completed.
            if (publications.load(std::memory_order_relaxed) - before <= 1u)
                return true;
        }
        return false;
    }

    float latest(std::size_t index) const noexcept
    {
        return outputs[std::size_t(readyIndex.load(std::memory_order_acquire))][index].load(std::memory_order_relaxed);
    }

    std::array<std::array<std::atomic<float>, Size>, 2> outputs {};
    std::atomic<int> readyIndex { 0 };

private:
    std::atomic<std::uint32_t> publications { 0 };
};
