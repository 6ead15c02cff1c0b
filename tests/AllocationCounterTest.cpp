#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The allocation tests are only as good as the counter: it must see both operator new and the
// C allocator that JUCE's HeapBlock uses.
TEST(AllocationCounter, SeesNewAndMalloc)
{
    EXPECT_GE(AllocationCounter::count([] { auto p = std::make_unique<std::vector<int>>(100); }), 1);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // sanitizers own the C allocator
    volatile float sink = 0;
    EXPECT_GE(AllocationCounter::count([&] {
                  juce::HeapBlock<float> block(1000, true);
                  sink = sink + block[999];
              }),
              1);
#endif
    EXPECT_EQ(AllocationCounter::count([] { int x[100] = {}; (void) x; }), 0);
}
