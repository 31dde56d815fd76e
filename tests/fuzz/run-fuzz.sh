#!/usr/bin/env bash
# Builds the profile line fuzzer with clang (outside the CMake build) and
# runs it over the seed corpus. Exits non-zero when the fuzzer finds a crash,
# a hang or a sanitizer report.
# Usage: run-fuzz.sh [WORK_DIR] [SECONDS]   (CLANGXX overrides clang++)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${2:-20}
if [ -n "${1:-}" ]; then
  work=$1
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/corpus"

"${CLANGXX:-clang++}" -std=c++20 -O1 -g \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" "$root/src/files/ProfileTextFormat.cpp" "$here/fuzz_profile_line.cpp" \
  -o "$work/fuzz_profile_line"

# New inputs go to the work corpus; the seeds in the source tree stay as they are.
"$work/fuzz_profile_line" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -dict="$here/profile-line.dict" -artifact_prefix="$work/" \
  -print_final_stats=1 \
  "$work/corpus" "$here/corpus"
