#!/usr/bin/env bash
# The whole test suite: the optimised build as it ships; the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer; and the thread stress test under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in release asan; do
    echo "=== $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

echo "=== tsan ==="
cmake --preset tsan
cmake --build --preset tsan --target orvane_tests
ctest --preset tsan -R ThreadStress
