#include "processor/SessionMap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The table as it lies in shared memory: all zero is empty (a new segment is zero-filled). Every
// field is atomic, so readers in other processes never race with the writers; each row's name and
// levels are read whole through their own sequence counts (odd while a write is under way).
struct SessionMap::Table
{
    struct Row
    {
        std::atomic<std::uint64_t> owner; // 0: free
        std::atomic<std::int64_t> aliveMs;
        std::atomic<std::uint32_t> nameSequence, levelsSequence;
        std::atomic<std::uint64_t> nameWords[nameLength / 8];
        std::atomic<float> levels[numBands];
    };
    std::atomic<std::int64_t> watchedUntilMs;
    Row rows[maxRows];
};

// One timer per process marks the rows alive: no instance wakes on its own.
class SessionMap::Refresher : private juce::Timer
{
public:
    explicit Refresher(SessionMap& owner) : map(owner) { startTimer(refreshMs); }
    ~Refresher() override { stopTimer(); }

private:
    void timerCallback() override { map.refresh(); }
    SessionMap& map;
};

namespace
{
// The count goes odd with an acquiring read-modify-write (nothing written after it moves before
// it) and even again with a releasing store (nothing written before it moves after it). It starts
// from the even count at or above the one found, so that a write that overlapped another (a row
// taken from a process that stood still for seconds, in the moment it wrote) leaves it even.
template <typename Write>
void writeSequenced(std::atomic<std::uint32_t>& sequence, Write&& write) noexcept
{
    auto start = sequence.load(std::memory_order_relaxed);
    start += start % 2;
    sequence.exchange(start + 1, std::memory_order_acquire);
    write();
    sequence.store(start + 2, std::memory_order_release);
}

// Reads until a read sees no write under way and none in between; false if writes kept coming.
// The values are read with acquiring loads, so the count's second read cannot come before them.
template <typename Read>
bool readSequenced(const std::atomic<std::uint32_t>& sequence, Read&& read) noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = sequence.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        read();
        if (sequence.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

std::uint64_t newIdentity()
{
    std::random_device device;
    std::uint64_t id = 0;
    while (id == 0)
        id = (std::uint64_t(device()) << 32) ^ device() ^ std::uint64_t(::getpid());
    return id;
}
} // namespace

std::int64_t SessionMap::nowMs() noexcept
{
    // The monotonic clock: the same in every process of the machine.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SessionMap& SessionMap::shared()
{
    static SessionMap map("/orvane-tessel-map-v1-" + juce::String(int(::getuid())));
    return map;
}

SessionMap::SessionMap(const juce::String& segmentName)
{
    // The user's own segment only: one another user made (or could write) is not shared.
    const int fd = ::shm_open(segmentName.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        struct stat status {};
        const bool ours = ::fstat(fd, &status) == 0 && status.st_uid == ::getuid() && (status.st_mode & 0077) == 0;
        const bool sized = ours && (status.st_size >= off_t(sizeof(Table)) || ::ftruncate(fd, off_t(sizeof(Table))) == 0);
        if (sized)
        {
            void* memory = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory != MAP_FAILED)
            {
                mapping = memory;
                mappingSize = sizeof(Table);
                table = static_cast<Table*>(memory);
            }
        }
        ::close(fd);
    }
    if (table == nullptr)
    {
        ownTable = std::make_unique<Table>();
        table = ownTable.get();
    }
}

SessionMap::~SessionMap()
{
    refresher.reset();
    if (mapping != nullptr)
        ::munmap(mapping, mappingSize);
}

void SessionMap::added(Row& row)
{
    const std::lock_guard<std::mutex> lock(rowsLock);
    row.claim(nowMs());
    rows.push_back(&row);
    if (refresher == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        refresher = std::make_unique<Refresher>(*this);
}

void SessionMap::removed(Row& row)
{
    std::unique_ptr<Refresher> stopped;
    {
        const std::lock_guard<std::mutex> lock(rowsLock);
        rows.erase(std::remove(rows.begin(), rows.end(), &row), rows.end());
        if (rows.empty())
            stopped = std::move(refresher);
    }
    const int index = row.row;
    if (index >= 0)
    {
        auto owner = row.identity;
        table->rows[index].owner.compare_exchange_strong(owner, 0);
    }
}

void SessionMap::watch()
{
    table->watchedUntilMs.store(nowMs() + expiryMs);
    publishingNow.store(true, std::memory_order_relaxed);
}

void SessionMap::refresh()
{
    const auto now = nowMs();
    const bool watchedNow = table->watchedUntilMs.load() > now;
    publishingNow.store(watchedNow, std::memory_order_relaxed);
    // Under the lock, so that no row's owner goes away while its callback runs.
    const std::lock_guard<std::mutex> lock(rowsLock);
    for (auto* row : rows)
    {
        row->keepAlive(now);
        if (watchedNow && !row->watchSeen)
        {
            row->watchSeen = true;
            if (row->firstWatch)
                row->firstWatch();
        }
    }
}

std::vector<SessionMap::Entry> SessionMap::entries(std::uint64_t except) const
{
    std::vector<Entry> found;
    const auto now = nowMs();
    for (const auto& row : table->rows)
    {
        const auto owner = row.owner.load();
        if (owner == 0 || owner == except || now - row.aliveMs.load() > expiryMs)
            continue;
        Entry entry { owner, {}, {} };
        char name[nameLength] {};
        const bool named = readSequenced(row.nameSequence, [&]
        {
            for (int w = 0; w < nameLength / 8; ++w)
            {
                const auto word = row.nameWords[w].load(std::memory_order_acquire);
                std::memcpy(name + 8 * w, &word, 8);
            }
        });
        const bool measured = readSequenced(row.levelsSequence, [&]
        {
            for (int b = 0; b < numBands; ++b)
                entry.levelsDb[size_t(b)] = row.levels[b].load(std::memory_order_acquire);
        });
        if (!named || !measured)
            continue;
        // Another process wrote these: a name is what is valid of it, a level a finite one.
        name[nameLength - 1] = 0;
        entry.name = juce::CharPointer_UTF8::isValidString(name, nameLength) ? juce::String::fromUTF8(name) : juce::String("?");
        for (auto& level : entry.levelsDb)
            level = std::isfinite(level) ? juce::jlimit(-200.0f, 50.0f, level) : -200.0f;
        found.push_back(std::move(entry));
    }
    return found;
}

SessionMap::Row::Row(SessionMap& owner) : map(owner), identity(newIdentity())
{
    map.added(*this);
}

SessionMap::Row::~Row()
{
    map.removed(*this);
}

void SessionMap::Row::claim(std::int64_t now)
{
    row = -1;
    for (int i = 0; i < maxRows; ++i)
    {
        auto& slot = map.table->rows[i];
        auto owner = slot.owner.load();
        if (owner != 0 && now - slot.aliveMs.load() <= expiryMs)
            continue;
        if (!slot.owner.compare_exchange_strong(owner, identity))
            continue;
        slot.aliveMs.store(now);
        writeSequenced(slot.levelsSequence, [&slot]
        {
            for (auto& level : slot.levels)
                level.store(-200.0f, std::memory_order_relaxed);
        });
        row = i;
        writeName();
        return;
    }
}

void SessionMap::Row::keepAlive(std::int64_t now)
{
    const int index = row;
    if (index >= 0 && map.table->rows[index].owner.load() == identity)
        map.table->rows[index].aliveMs.store(now);
    else
        claim(now); // taken while this process stood still: another one
}

void SessionMap::Row::setName(const juce::String& name)
{
    const std::lock_guard<std::mutex> lock(map.rowsLock);
    ownName = name;
    writeName();
}

void SessionMap::Row::writeName()
{
    // Only into a row it still holds: one taken meanwhile is another's (the timer claims a new one).
    const int index = row;
    if (index < 0 || map.table->rows[index].owner.load() != identity)
        return;
    char bytes[nameLength] {};
    // Whole characters only, within the row's bytes.
    auto text = ownName;
    while (text.getNumBytesAsUTF8() > size_t(nameLength - 1))
        text = text.dropLastCharacters(1);
    std::memcpy(bytes, text.toRawUTF8(), text.getNumBytesAsUTF8());
    auto& slot = map.table->rows[index];
    writeSequenced(slot.nameSequence, [&]
    {
        for (int w = 0; w < nameLength / 8; ++w)
        {
            std::uint64_t word;
            std::memcpy(&word, bytes + 8 * w, 8);
            slot.nameWords[w].store(word, std::memory_order_relaxed);
        }
    });
}

juce::String SessionMap::Row::name() const
{
    const std::lock_guard<std::mutex> lock(map.rowsLock);
    return ownName;
}

void SessionMap::Row::onFirstWatch(std::function<void()> callback)
{
    const std::lock_guard<std::mutex> lock(map.rowsLock);
    firstWatch = std::move(callback);
    // A window already looks: this instance joins the map at once.
    watchSeen = map.table->watchedUntilMs.load() > nowMs();
    if (watchSeen)
    {
        map.publishingNow.store(true, std::memory_order_relaxed);
        if (firstWatch)
            firstWatch();
    }
}

bool SessionMap::Row::publishing() const noexcept
{
    return map.publishingNow.load(std::memory_order_relaxed) && row >= 0;
}

void SessionMap::Row::publish(const Levels& levelsDb) noexcept
{
    const int index = row;
    if (index < 0)
        return;
    auto& slot = map.table->rows[index];
    if (slot.owner.load(std::memory_order_relaxed) != identity)
        return;
    writeSequenced(slot.levelsSequence, [&]
    {
        for (int b = 0; b < numBands; ++b)
            slot.levels[b].store(levelsDb[size_t(b)], std::memory_order_relaxed);
    });
}
