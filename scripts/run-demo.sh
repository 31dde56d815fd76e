#!/usr/bin/env bash
# Starts the tool against the board emulator, after installing what is
# missing and building the tool alone (no tests, no benchmarks). The demo runs
# a copy of the tool in build/demo with a settings file of its own, so it
# never touches the settings or the port mapping of a real install.
set -euo pipefail
cd "$(dirname "$0")/.."

# Before anything is installed or built: the window needs a desktop.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
The demo opens a window and needs a desktop session, but DISPLAY and
WAYLAND_DISPLAY are both unset. Start it from a terminal on your desktop
(or over "ssh -X"). Nothing has been installed or built.
MSG
  exit 1
fi

scripts/install-deps.sh demo
scripts/build.sh -DBUILD_TESTING=OFF -DTORVEX_BUILD_BENCHMARKS=OFF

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
# The device line comes once the link is made; an emulator that refused the
# link (another demo's emulator holds it) has said why on stderr.
for _ in $(seq 50); do
  [ -s "$demo/board-sim.out" ] && break
  kill -0 $sim 2>/dev/null || { echo "The board emulator did not start." >&2; exit 1; }
  sleep 0.1
done

echo "Board emulator on $(head -n1 "$demo/board-sim.out"), mapped to COM1. Click \"Open\" in the window."
"$demo/torvex-profiler"
