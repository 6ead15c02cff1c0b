#pragma once

// Counts heap allocations made by the calling thread between start() and stop(). The test binary
// replaces the global operator new to do the counting.
namespace AllocationCounter
{
void start();
long stop();

// Counts allocations of one call on this thread.
template <typename Fn>
long count(Fn&& fn)
{
    start();
    fn();
    return stop();
}
} // namespace AllocationCounter
