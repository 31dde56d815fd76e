#!/usr/bin/env bash
# Packaging test: test-packaging.sh BUILD_DIR SOURCE_DIR CPACK DRIVER_PLUGIN
# Builds the Debian packages from the finished build, checks their file lists
# and fields, validates the desktop entry, the metainfo and the manual pages,
# runs lintian (errors fail), unpacks both packages into a temporary root and
# runs the unpacked program there: --version and the start without a display,
# then (as root only) offscreen as a non-root user with a temporary HOME.
set -euo pipefail
build=$1 source=$2 cpack=$3 driver=$4
version=1.0.0.0
id=org.torvex.Profiler

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

for tool in dpkg-deb dpkg-architecture desktop-file-validate appstreamcli lintian man setpriv; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/torvex-packaging.XXXXXX)
trap 'rm -rf "$work"' EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# --- Build the packages from this build folder -------------------------------
(cd "$build" && "$cpack" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
main_deb=$(ls "$work"/pkg/torvex-profiler_"$version"_*.deb)
calc_deb=$(ls "$work"/pkg/torvex-profiler-calc_"$version"_*.deb 2>/dev/null || true)
with_calc=0
if [ -e "$build/torvex-calc-uno.so" ]; then with_calc=1; fi
if [ "$with_calc" = 1 ] && [ -z "$calc_deb" ]; then fail "the calc package was not built"; fi
ls -l "$work"/pkg/*.deb

# --- File lists ----------------------------------------------------------------
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
{
  printf '%s\n' usr/bin/torvex-board-sim usr/bin/torvex-profiler usr/bin/torvex-profiler-cli \
    "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
    usr/share/man/man1/torvex-board-sim.1.gz usr/share/man/man1/torvex-profiler.1.gz \
    usr/share/man/man1/torvex-profiler-cli.1.gz usr/libexec/torvex-profiler/torvex-motor-guard \
    usr/share/doc/torvex-profiler/LICENSE usr/share/doc/torvex-profiler/README.md \
    usr/share/doc/torvex-profiler/changelog.gz usr/share/doc/torvex-profiler/copyright \
    usr/share/doc/torvex-profiler/docs/user-guide.md \
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
  for size in 16 22 24 32 48 64 128 256; do
    echo "usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  done
  for image in "$source"/docs/images/*.png; do
    if [ -e "$image" ]; then echo "usr/share/doc/torvex-profiler/docs/images/${image##*/}"; fi
  done
} | sort >"$work/main.expected"
files_of "$main_deb" >"$work/main.files"
if diff -u "$work/main.expected" "$work/main.files"; then ok "main package file list"; else fail "main package file list"; fi
if [ -n "$calc_deb" ]; then
  printf '%s\n' "usr/lib/$multiarch/torvex-profiler/torvex-calc-uno.so" \
    usr/share/doc/torvex-profiler-calc/changelog.gz usr/share/doc/torvex-profiler-calc/copyright \
    usr/share/lintian/overrides/torvex-profiler-calc | sort >"$work/calc.expected"
  files_of "$calc_deb" >"$work/calc.files"
  if diff -u "$work/calc.expected" "$work/calc.files"; then ok "calc package file list"; else fail "calc package file list"; fi
fi

# --- Control fields ------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
expect_field() {  # deb field pattern (extended regex)
  if field "$1" "$2" | grep -qE "$3"; then ok "$(basename "$1"): $2 ~ $3"
  else fail "$(basename "$1"): $2 is '$(field "$1" "$2")', expected /$3/"; fi
}
expect_field "$main_deb" Version "^$version\$"
expect_field "$main_deb" Section '^electronics$'
expect_field "$main_deb" Priority '^optional$'
expect_field "$main_deb" Maintainer '^.+ <.+@.+>$'
expect_field "$main_deb" Depends 'fonts-dejavu-core'
expect_field "$main_deb" Depends 'fonts-dejavu-extra'
expect_field "$main_deb" Depends 'libqt6widgets6'
if field "$main_deb" Depends | grep -qi 'libreoffice\|libuno'; then fail "the main package pulls in the office"; fi
if [ -n "$calc_deb" ]; then
  expect_field "$main_deb" Recommends '^torvex-profiler-calc$'
  expect_field "$calc_deb" Depends "torvex-profiler \\(= $version\\)"
  expect_field "$calc_deb" Depends 'libuno-cppu3'
  expect_field "$calc_deb" Depends 'libreoffice-calc'
fi

# --- Unpack --------------------------------------------------------------------
root=$work/root
mkdir -p "$root"
dpkg-deb -x "$main_deb" "$root"
if [ -n "$calc_deb" ]; then dpkg-deb -x "$calc_deb" "$root"; fi

# --- Desktop entry, metainfo, manual pages ---------------------------------------
if desktop-file-validate "$root/usr/share/applications/$id.desktop"; then ok "desktop-file-validate"; else fail "desktop-file-validate"; fi
if appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"; then ok "appstreamcli validate"
else fail "appstreamcli validate"; fi
for page in torvex-profiler torvex-board-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || echo "man failed")
  if [ -z "$warnings" ]; then ok "man page $page"; else fail "man page $page: $warnings"; fi
done

# --- lintian: errors fail, warnings are listed ------------------------------------
lintian --tag-display-limit 0 "$main_deb" ${calc_deb:+"$calc_deb"} >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; else ok "lintian: no errors"; fi

# --- The unpacked program -----------------------------------------------------------
program=$root/usr/bin/torvex-profiler
base_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8)
out=$("${base_env[@]}" "$program" --version 2>&1) && status=0 || status=$?
if [ "$status" = 0 ] && [ "$out" = "Torvex Profiler $version" ]; then ok "--version"
else fail "--version gave status $status and '$out'"; fi
out=$("${base_env[@]}" "$program" --help 2>&1) && status=0 || status=$?
if [ "$status" = 0 ] && grep -q -- '--settings <file>' <<<"$out"; then ok "--help"
else fail "--help gave status $status and '$out'"; fi

# Without a display: one line, exit 1, no abort (which would be status 134).
mkdir -p "$work/cwd"
stderr=$(cd "$work/cwd" && ulimit -c 0 && "${base_env[@]}" "$program" 2>&1 >/dev/null) && status=0 || status=$?
if [ "$status" = 1 ] && [ "$(wc -l <<<"$stderr")" = 1 ] && grep -q 'needs a desktop session' <<<"$stderr"; then
  ok "no display: exit 1 with '$stderr'"
else
  fail "no display: status $status, stderr '$stderr'"
fi

# --- As a non-root user, offscreen, with a temporary HOME ------------------------------
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the non-root run needs root to switch to a throwaway user"
else
  user=65534  # nobody: no files of its own, nothing to clean up
  chmod 755 "$work"
  home=$work/home
  mkdir -p "$home" "$work/plugins/generic"
  cp "$driver" "$work/plugins/generic/"
  chmod -R a+rX "$work/plugins" "$root"
  chown "$user:$user" "$home"
  config=$home/xdg-config
  run_as_user() {  # output file, then extra environment
    local report=$1
    shift
    setpriv --reuid="$user" --regid="$user" --clear-groups \
      env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" XDG_CONFIG_HOME="$config" \
      XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/plugins" \
      QT_QPA_GENERIC_PLUGINS=torvex-test-driver TORVEX_DRIVER_OUT="$report" "$@" \
      timeout -k 5 120 "$program" >"$report.log" 2>&1
  }

  # First start: no settings yet; type a start velocity and close.
  run_as_user "$home/run1" TORVEX_DRIVER_VSTART=123 && status=0 || status=$?
  [ "$status" = 0 ] || { fail "first start as user $user: status $status"; cat "$home/run1.log" >&2; }
  if grep -qx 'VStart=0' "$home/run1" 2>/dev/null; then ok "first start shows the defaults"
  else fail "first start: $(cat "$home/run1" 2>/dev/null)"; fi
  ini=$config/torvex-profiler/TorvexProfiler910.ini
  if [ -f "$ini" ] && grep -qix 'VStart=123' "$ini"; then ok "settings written to $ini"
  else fail "no VStart=123 in $ini"; ls -laR "$home" >&2 || true; fi
  [ "$(stat -c %a "$config/torvex-profiler" 2>/dev/null)" = 700 ] ||
    fail "settings folder mode is $(stat -c %a "$config/torvex-profiler" 2>/dev/null)"
  [ ! -e "$root/usr/bin/TorvexProfiler910.ini" ] || fail "a settings file appeared beside the program"

  # Second start: the setting is read back; the spreadsheet export finds the
  # backend in the unpacked library folder.
  excel=0
  if [ -n "$calc_deb" ] && [ -e /usr/lib/libreoffice/program/fundamentalrc ]; then excel=1; fi
  run_as_user "$home/run2" TORVEX_DRIVER_EXCEL=$excel && status=0 || status=$?
  [ "$status" = 0 ] || { fail "second start as user $user: status $status"; cat "$home/run2.log" >&2; }
  if grep -qx 'VStart=123' "$home/run2" 2>/dev/null; then ok "second start reads the setting back"
  else fail "second start: $(cat "$home/run2" 2>/dev/null)"; fi
  if [ "$excel" = 1 ]; then
    backend=$root/usr/lib/$multiarch/torvex-profiler/torvex-calc-uno.so
    if grep -qx "Backend=$backend" "$home/run2"; then ok "spreadsheet backend loaded from the unpacked lib/"
    else fail "spreadsheet backend: $(grep -E '^(Box|Backend)=' "$home/run2")"; fi
    if grep -qx 'Box=The spreadsheet application could not be started.' "$home/run2"; then
      fail "the export could not start the spreadsheet application"
    fi
  else
    echo "SKIP: spreadsheet backend check (no calc package or no office installed)"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "packaging: all checks passed"
