#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool against the board
# emulator. The demo runs a copy of the tool in build/demo with a settings
# file of its own, so it never touches the port mapping of a real install.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
scripts/build.sh

demo=build/demo
mkdir -p "$demo"
cp -f build/torvex-profiler "$demo/"
# The spreadsheet backend module, where it was built, sits next to the tool.
for module in build/*.so; do [ -e "$module" ] && cp -f "$module" "$demo/"; done

link="$PWD/$demo/board-pty"
ini="$demo/TorvexProfiler910.ini"
if ! grep -qi '^\[Ports\]' "$ini" 2>/dev/null; then
  printf '[Ports]\nCOM1=%s\n' "$link" >> "$ini"
fi

build/tools/board-sim/torvex-board-sim --link "$link" > "$demo/board-sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): start this from a desktop session." >&2
  exit 1
fi
echo "Board emulator on $(head -n1 "$demo/board-sim.out"), mapped to COM1. Click \"Open\" in the window."
"$demo/torvex-profiler"
