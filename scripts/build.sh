#!/usr/bin/env bash
# Configures and builds Mail into build/ (or $MAIL_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${MAIL_BUILD_DIR:-build}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)"
