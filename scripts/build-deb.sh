#!/usr/bin/env bash
# Builds the Debian packages into ./build and prints their names:
# torvex-profiler (the tool) and, where the office SDK is present,
# torvex-profiler-calc (the spreadsheet export). Install with
#   sudo apt install ./build/torvex-profiler_*.deb [./build/torvex-profiler-calc_*.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh deb
scripts/build.sh -DBUILD_TESTING=OFF -DTORVEX_BUILD_BENCHMARKS=OFF
cd build
rm -f ./*.deb
cpack -G DEB >cpack.log || { cat cpack.log >&2; exit 1; }
ls -1 "$PWD"/*.deb
