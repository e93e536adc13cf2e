#!/usr/bin/env bash
# Installs the Debian packages Mail needs that are missing. Usage: deps.sh build|run|test
set -euo pipefail
what=${1:-build}

build_pkgs=(cmake ninja-build g++ pkg-config ccache clang-format googletest libgtest-dev libgmock-dev
  libbenchmark-dev qt6-base-dev qt6-svg-dev libgmime-3.0-dev libsqlite3-dev nlohmann-json3-dev
  qtkeychain-qt6-dev libgumbo-dev librust-blake3-dev)
run_pkgs=(fonts-inter fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji libqt6svg6
  qt6-qpa-plugins gnome-keyring libsecret-1-0)
test_pkgs=(dovecot-imapd dovecot-submissiond python3-aiosmtpd gnome-keyring libsecret-tools
  dbus-daemon dbus-x11 libglib2.0-bin xvfb xauth python3-pyatspi gir1.2-atspi-2.0 at-spi2-core openssl curl
  imagemagick b3sum)

wanted=("${build_pkgs[@]}" "${run_pkgs[@]}")
[ "$what" = test ] && wanted+=("${test_pkgs[@]}")

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
