#pragma once

#include "dsp/LongFirDesigner.h"

#include <memory>
#include <mutex>

// One long-filter designer per shape (rate, partition size, longest filter) for the whole process.
// A designer's tables and scratch are larger than the filters it makes, and designs are made one
// at a time anyway (on the shared design thread, or as an engine is prepared), so the Linear Phase
// engines of a session share one for each shape in use; it goes with the last of them.
class SharedFirDesigner
{
public:
    static std::shared_ptr<SharedFirDesigner> forShape(double sampleRate, int partitionSize, int maxLength);

    // Runs `work(designer)` while no one else uses the designer; never on an audio thread.
    template <typename Work>
    void use(Work&& work)
    {
        const std::lock_guard<std::mutex> hold(lock);
        work(designer);
    }

private:
    SharedFirDesigner() = default;

    std::mutex lock;
    LongFirDesigner designer;
};
