#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and its tests need;
# packages already present are skipped. Usage: install-deps.sh [build|demo|test|deb]
set -euo pipefail
mode=${1:-build}

pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev
      qt6-serialport-dev libgl-dev fonts-dejavu-core fonts-dejavu-extra)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The office for the spreadsheet export: whichever Calc the user has stays
# (the two exclude each other); the desktop one only when there is none.
office() {
  if ! installed libreoffice-calc && ! installed libreoffice-calc-nogui; then
    pkgs+=(libreoffice-calc)
  fi
}

case "$mode" in
  demo) pkgs+=(libqt6serialport6 qt6-qpa-plugins libreoffice-dev); office ;;
  test)
    # The desktop office, as users have it: it serves the headless tests too.
    # The packaging test builds, checks and unpacks the Debian packages; the
    # format test runs clang-format.
    pkgs+=(xvfb xauth qt6-qpa-plugins clang libclang-rt-dev libreoffice-dev
           dpkg-dev lintian desktop-file-utils appstream man-db clang-format python3-serial)
    office ;;
  deb) pkgs+=(dpkg-dev libreoffice-dev); office ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
