#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then builds
# the tests again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them once more (the first report fails the test).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --timeout 900 -j2)

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_SANITIZE=ON -DTORVEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
# The fuzzer builds and sanitizes itself, and the packages are made of the
# plain build: both run in the first pass only.
cd build-sanitize
ctest --output-on-failure --timeout 900 -j2 -LE "fuzz|packaging"
