/*
 * Hands out one prepared designer for equal shapes through a process-wide registry behind a mutex.
 * The registry holds weak pointers, so it keeps no designer alive itself.
 */
#include "dsp/SharedFirDesigner.h"

#include <algorithm>
#include <vector>

std::shared_ptr<SharedFirDesigner> SharedFirDesigner::forShape(double sampleRate, int partitionSize, int maxLength)
{
    struct Entry
    {
        double rate;
        int partition, length;
        std::weak_ptr<SharedFirDesigner> designer;
    };
    static std::mutex registryLock;
    static std::vector<Entry> registry;

    const std::lock_guard<std::mutex> hold(registryLock);
    registry.erase(std::remove_if(registry.begin(), registry.end(), [](const Entry& e) { return e.designer.expired(); }),
                   registry.end());
    for (const auto& entry : registry)
        if (entry.rate == sampleRate && entry.partition == partitionSize && entry.length == maxLength)
            if (auto designer = entry.designer.lock())
                return designer;
    // The private constructor rules out make_shared. The registry lock stays held through prepare,
    // so two callers asking for the same new shape cannot both build one.
    std::shared_ptr<SharedFirDesigner> made(new SharedFirDesigner());
    made->designer.prepare(sampleRate, partitionSize, maxLength);
    registry.push_back({ sampleRate, partitionSize, maxLength, made });
    return made;
}
