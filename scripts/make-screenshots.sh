#!/usr/bin/env bash
# Makes the pictures of docs/user-guide.md: starts Xvfb, the board emulator
# and the tool (a copy in build/screenshots with its own settings), and lets
# a plugin of the build (tools/screenshots) walk the tool through a run and the exports. Needs a
# built tree (scripts/build.sh), xvfb and LibreOffice Calc. Usage:
#   scripts/make-screenshots.sh [output folder, default docs/images]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/images}")
mkdir -p "$out"

cmake --build build --target torvex-profiler torvex-board-sim torvex_screenshots >/dev/null
shots=$PWD/build/screenshots
rm -rf "$shots/tool" "$shots/home"
mkdir -p "$shots/tool" "$shots/home"
cp build/torvex-profiler "$shots/tool/"
for module in build/*.so; do [ -e "$module" ] && cp "$module" "$shots/tool/"; done
link=$shots/board-pty
printf '[Settings]\nCOMPort=0\n[Parameters]\nMotor=1\nVStart=20\nVEnd=200\nPulseDiv=5\nMicrosteps=4\n[Ports]\nCOM1=%s\n' \
  "$link" >"$shots/tool/TorvexProfiler910.ini"

# A full sweep (-2047 to 2047) for the zoomed picture: loads that rise with
# the velocity, with a few bands of vibration, in the text file's format.
awk 'BEGIN {
  srand(24)
  for (v = -2047; v <= 2047; v++) {
    a = v < 0 ? -v : v
    base = 1.5 + 3.5 * a / 2047
    noise = (a % 700 < 60) ? 1.6 : (a % 450 < 40) ? 1.0 : 0.25
    line = v; sum = 0; sq = 0
    for (i = 0; i < 10; i++) {
      x = int(base + noise * (rand() - 0.5) * 2 + 0.5); if (x < 0) x = 0; if (x > 7) x = 7
      line = line ", " x; sum += x; sq += x * x
    }
    sd = sqrt((10 * sq - sum * sum) / 90)
    s = sprintf("%.14E", sd); split(s, p, "E"); e = p[2] + 0
    printf "%s, %s%sE%s%04d\r\n", line, (sd < 0 ? "" : " "), p[1], (e < 0 ? "-" : "+"), (e < 0 ? -e : e)
  }
}' >"$shots/full-sweep.txt"

# A fresh office profile without the first-start tips over the workbook.
profile=$shots/home/.config/libreoffice/4/user
mkdir -p "$profile"
cat >"$profile/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>99.9</value></prop></item>
</oor:items>
XCU

build/tools/board-sim/torvex-board-sim --link "$link" >"$shots/board-sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$shots/board-sim.out" ] && break
  kill -0 $sim 2>/dev/null || { echo "The board emulator did not start." >&2; exit 1; }
  sleep 0.1
done

# Inside Xvfb: the tool with the plugin; afterwards, the office the export
# started on this display (found by its DISPLAY) is ended by its process id.
cat >"$shots/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
shots=$1 out=$2
HOME=$shots/home QT_PLUGIN_PATH=$shots/plugins QT_QPA_GENERIC_PLUGINS=torvex-screenshots \
  TORVEX_SHOTS_DIR=$out TORVEX_SHOTS_SWEEP=$shots/full-sweep.txt timeout -k 5 300 "$shots/tool/torvex-profiler"
status=$?
for env in /proc/[0-9]*/environ; do
  pid=${env#/proc/}; pid=${pid%/environ}
  if tr '\0' '\n' 2>/dev/null <"$env" | grep -qx "DISPLAY=$DISPLAY" &&
     tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q 'soffice'; then
    kill "$pid" 2>/dev/null || true
  fi
done
exit $status
INSIDE
xvfb-run -a -s "-screen 0 1280x800x24" bash "$shots/inside.sh" "$shots" "$out"
ls -l "$out"
