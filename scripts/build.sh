#!/usr/bin/env bash
# Configures and builds into ./build (Ninja), with the tests and benchmarks
# unless the arguments (passed on to cmake) say otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DBUILD_TESTING=ON -DTORVEX_BUILD_BENCHMARKS=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"
