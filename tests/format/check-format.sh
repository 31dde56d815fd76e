#!/bin/sh
# Fails, naming the files, when a C++ file of the project differs from what
# clang-format makes of it with the .clang-format at the top.
# Usage: check-format.sh SOURCE_DIR
root=${1:?usage: check-format.sh SOURCE_DIR}
cd "$root" || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi
bad=$(find src tools tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | sort | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$bad" ]; then
  echo "Not formatted (run scripts/format.sh):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "All files follow .clang-format"
