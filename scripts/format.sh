#!/usr/bin/env bash
# Reformats every C++ file of the project with the .clang-format at the top;
# the test test_format checks the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
find src tools tests bench -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format -i
