#pragma once

#include "dsp/OutputSpectrum.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Every instance's short-term output spectrum, where every other instance can read it: a table
// that instances in this process and in others map (POSIX shared memory; memory of the process's
// own if the system offers none). An instance holds a row for its life; one timer per process
// marks its rows alive every second and sees whether a window anywhere shows the map, and only
// then does the audio thread write its levels into its row (a sequence count around them: no
// lock, no allocation, no system call). A row not marked alive for `expiryMs` (its process died)
// is nobody's to show and anyone's to take.
class SessionMap
{
public:
    static constexpr int numBands = OutputSpectrum::numBands;
    static constexpr int maxRows = 128;
    static constexpr int nameLength = 64; // bytes of UTF-8, the last one a terminator
    static constexpr std::int64_t expiryMs = 3000;
    static constexpr int refreshMs = 1000;
    using Levels = OutputSpectrum::Levels;

    struct Entry
    {
        std::uint64_t id;
        juce::String name;
        Levels levelsDb;
    };

    // The one every instance of this process uses.
    static SessionMap& shared();
    // A table in the named shared-memory segment, or in memory of its own (tests use their own).
    explicit SessionMap(const juce::String& segmentName);
    ~SessionMap();

    // An instance's row, for its life. Made and ended on any thread but the audio thread; its
    // name is set there too; `publishing` and `publish` are the audio thread's.
    class Row
    {
    public:
        explicit Row(SessionMap& map);
        ~Row();

        void setName(const juce::String& name);
        juce::String name() const;
        std::uint64_t id() const noexcept { return identity; }
        // Called on the message thread the first time a window anywhere shows the map.
        void onFirstWatch(std::function<void()> callback);

        // Whether anyone looks: the levels are worth making.
        bool publishing() const noexcept;
        void publish(const Levels& levelsDb) noexcept;

    private:
        friend class SessionMap;
        // With the map's lock held:
        void claim(std::int64_t now);
        void keepAlive(std::int64_t now);
        void writeName();

        SessionMap& map;
        const std::uint64_t identity;
        std::atomic<int> row { -1 }; // in the table; -1: none was free
        juce::String ownName;
        std::function<void()> firstWatch;
        bool watchSeen = false;
        Row(const Row&) = delete;
        Row& operator=(const Row&) = delete;
    };

    // A window that shows the map says so every second or so (from the message thread).
    void watch();
    bool watched() const noexcept { return publishingNow.load(std::memory_order_relaxed); }
    // The rows alive but `except`'s, each read whole.
    std::vector<Entry> entries(std::uint64_t except = 0) const;
    // Marks this process's rows alive and looks whether the map is watched: the timer's work, for
    // callers (tests) that cannot wait for it.
    void refresh();

    static std::int64_t nowMs() noexcept;
    // Whether the table is the system's shared one (else only this process's instances meet).
    bool isShared() const noexcept { return mapping != nullptr; }

private:
    struct Table;
    class Refresher;

    Table* table = nullptr;
    std::unique_ptr<Table> ownTable; // when the system offers no shared memory
    void* mapping = nullptr;
    std::size_t mappingSize = 0;

    mutable std::mutex rowsLock; // the rows of this process; never taken on the audio thread
    std::vector<Row*> rows;
    std::atomic<bool> publishingNow { false };
    std::unique_ptr<Refresher> refresher;

    void added(Row& row);
    void removed(Row& row);
};
