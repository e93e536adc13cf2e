#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address sanitizer) into build-fuzz/
# (or $MAIL_FUZZ_DIR) and runs one of them.
# Usage: scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer flags...]
#   e.g. scripts/fuzz.sh decode 600
# New findings are written to build-fuzz/findings/TARGET/; the committed seed
# corpus in fuzz/TARGET/corpus is read but never modified.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
dir=${MAIL_FUZZ_DIR:-build-fuzz}
clangxx=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$clangxx" ] || { echo "clang++ is not installed" >&2; exit 1; }
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAIL_LIBFUZZER=ON \
    -DCMAKE_CXX_COMPILER="$clangxx" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" >/dev/null
else
  # Configure again so that fuzz targets added since are known.
  cmake "$dir" >/dev/null
fi
# Other modules may trip clang-only warnings; they are not what is tested here.
CCC_OVERRIDE_OPTIONS="+-Wno-error" cmake --build "$dir" --target "${target}_fuzzer"
work="$dir/findings/$target"
mkdir -p "$work/corpus"
# Leak checking is off: GMime keeps process-wide caches that it frees only at exit.
ASAN_OPTIONS=detect_leaks=0 "$dir/${target}_fuzzer" "$work/corpus" "fuzz/$target/corpus" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=1048576 \
  -artifact_prefix="$work/" "$@"
