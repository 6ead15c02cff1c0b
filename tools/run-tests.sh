#!/usr/bin/env bash
# The whole test suite: the optimised build as it ships; the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer; and the thread stress and session tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the tests and benchmarks need besides the build's own packages.
bash tools/install-packages.sh --tests

for preset in release asan; do
    echo "=== $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    if [ "$preset" = asan ]; then
        # The curve-accuracy tables and the random sweeps of the band design are numerics, minutes
        # under the sanitizers; the code they run is checked there by every other test.
        ctest --preset "$preset" -E 'PlaysTheDisplayedCurve|AtRandomSettings|GlidesStayStable|NearbySettings|NearTheBest'
    else
        ctest --preset "$preset"
    fi
done

echo "=== tsan ==="
cmake --preset tsan
cmake --build --preset tsan --target orvane_tests
ctest --preset tsan -R 'ThreadStress|SessionResources'
