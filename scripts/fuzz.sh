#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers; undefined behaviour aborts like a crash) into build-fuzz/ (or
# $MAIL_FUZZ_DIR) and runs one of them, or every one in turn.
# Usage: scripts/fuzz.sh TARGET|all [SECONDS] [extra libFuzzer flags...]
#        scripts/fuzz.sh campaign [TARGET...] [extra libFuzzer flags...]
#        scripts/fuzz.sh keep [TARGET...]
#   e.g. scripts/fuzz.sh decode 600
#        scripts/fuzz.sh all 60
#        scripts/fuzz.sh campaign imap decode
# "campaign" runs every target (or the ones named) until 10 million executions or
# 2 hours, whichever comes first (so a target slower than about 1,400
# executions/s stops at 2 hours), and ends with a table of one row per target.
# Two campaigns may run side by side on one build directory, one per core.
# "keep" adds to each committed corpus (every target, or the ones named) the
# fewest inputs of the grown corpus in build-fuzz/findings/TARGET/corpus that
# reach every code edge it reaches, so the normal tests replay what a campaign
# covered. Edges only, without hit counts: that keeps a few hundred small
# files a target instead of thousands. Inputs already committed stay.
# A target may keep libFuzzer flags of its own, one per line, in
# fuzz/TARGET/libfuzzer.flags (e.g. a smaller -max_len for a slow target).
# A target is a directory fuzz/TARGET with a corpus/. New findings are written
# to build-fuzz/findings/TARGET/; the committed seed corpus in fuzz/TARGET/corpus
# is read but never modified by a run. Each run ends with one line:
#   fuzz TARGET: N executions in S s, coverage C edges (F features), corpus K, findings X
# and the script fails when any run had a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET|all|campaign|keep [SECONDS]}
campaign_runs=()
named=()
keep=0
if [ "$target" = campaign ] || [ "$target" = keep ]; then
  [ "$target" = keep ] && keep=1
  target=all
  seconds=7200
  campaign_runs=(-runs=10000000)
  shift
  while [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; do
    named+=("$1")
    shift
  done
else
  seconds=${2:-60}
  shift $(( $# >= 2 ? 2 : 1 ))
fi
dir=${MAIL_FUZZ_DIR:-build-fuzz}
clangxx=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$clangxx" ] || { echo "clang++ is not installed" >&2; exit 1; }

if [ ${#named[@]} -gt 0 ]; then
  targets=()
  for name in "${named[@]}"; do
    [ -d "fuzz/$name/corpus" ] || { echo "no fuzz target fuzz/$name" >&2; exit 1; }
    targets+=("$name")
  done
elif [ "$target" = all ]; then
  targets=()
  for d in fuzz/*/; do
    [ -d "$d/corpus" ] && targets+=("$(basename "$d")")
  done
else
  [ -d "fuzz/$target/corpus" ] || { echo "no fuzz target fuzz/$target" >&2; exit 1; }
  targets=("$target")
fi

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
sanitize+=" -fno-omit-frame-pointer"
mkdir -p "$dir"
# A second run configuring or building the same directory at once would break
# both builds; the lock is released before fuzzing starts.
exec 9>"$dir/.build.lock"
flock 9
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAIL_LIBFUZZER=ON \
    -DCMAKE_CXX_COMPILER="$clangxx" "${launcher[@]}" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
else
  # Configure again so that fuzz targets added since are known, and a build
  # directory from before the sanitizers changed is brought up to date.
  cmake "$dir" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
fi
# Other modules may trip clang-only warnings; they are not what is tested here.
CCC_OVERRIDE_OPTIONS="+-Wno-error" cmake --build "$dir" --target "${targets[@]/%/_fuzzer}"
flock -u 9
exec 9>&-

# Prints the closing line of one run from its libFuzzer log.
summarize() {
  local name=$1 log=$2 findings=$3 elapsed=$4
  local execs cov ft corp
  execs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n1)
  # A run cut short by a finding prints no final stats: take its last status line.
  [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -n1 | tr -d '#' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)
  echo "fuzz $name: ${execs:-0} executions in ${elapsed} s, coverage ${cov:-0} edges" \
    "(${ft:-0} features), corpus ${corp:-0}, findings $findings"
  table+=("$(printf '| %-12s | %12s | %8s | %9s | %8s |' "$name" "${execs:-0}" "${cov:-0}" \
    "${elapsed} s" "$findings")")
}
table=()

# Sets target_flags to the limits every run of target $1 has: the common
# ones, then the target's own, which come later so that they win.
set_target_flags() {
  local own=()
  if [ -f "fuzz/$1/libfuzzer.flags" ]; then
    mapfile -t own < <(grep -v -e '^#' -e '^$' "fuzz/$1/libfuzzer.flags")
  fi
  target_flags=(-rss_limit_mb=2048 -timeout=10 -max_len=1048576 "${own[@]}")
}

# Merges the grown corpus of each target into its committed corpus.
keep_coverage() {
  local name added before
  for name in "${targets[@]}"; do
    [ -d "$dir/findings/$name/corpus" ] || { echo "fuzz keep $name: nothing grown yet"; continue; }
    set_target_flags "$name"
    before=$(find "fuzz/$name/corpus" -type f | wc -l)
    ASAN_OPTIONS=detect_leaks=0 "$dir/${name}_fuzzer" -merge=1 -use_counters=0 "${target_flags[@]}" \
      "fuzz/$name/corpus" "$dir/findings/$name/corpus" >"$dir/findings/$name/keep.log" 2>&1 ||
      { echo "fuzz keep $name: merge failed, see $dir/findings/$name/keep.log" >&2; return 1; }
    added=$(( $(find "fuzz/$name/corpus" -type f | wc -l) - before ))
    echo "fuzz keep $name: $added inputs added to fuzz/$name/corpus"
  done
}
if [ "$keep" -eq 1 ]; then
  keep_coverage
  exit
fi

failed=0
for name in "${targets[@]}"; do
  work="$dir/findings/$name"
  mkdir -p "$work/corpus"
  log="$work/last-run.log"
  [ ${#campaign_runs[@]} -gt 0 ] && log="$work/campaign-run.log"
  before=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
  start=$(date +%s)
  # Leak checking is off: GMime keeps process-wide caches that it frees only at exit.
  # The quarantine of freed memory is a quarter of the default: a freed block
  # still waits behind 64 MB of later frees before it is reused, so a use after
  # free is still caught, while the allocator touches far fewer fresh pages
  # (html_text needs 1.4 times less CPU).
  status=0
  set_target_flags "$name"
  ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/${name}_fuzzer" "$work/corpus" "fuzz/$name/corpus" \
    -max_total_time="$seconds" "${target_flags[@]}" \
    -print_final_stats=1 -artifact_prefix="$work/" "${campaign_runs[@]}" "$@" \
    >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  after=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
  findings=$(( after - before ))
  if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then findings=1; fi
  if [ "$findings" -ne 0 ]; then
    failed=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)|runtime error' "$log" >&2 || true
    echo "full log: $log" >&2
  fi
  summarize "$name" "$log" "$findings" "$elapsed"
done
if [ ${#campaign_runs[@]} -gt 0 ]; then
  printf '| %-12s | %12s | %8s | %9s | %8s |\n' target executions coverage time findings
  printf '|%s|%s|%s|%s|%s|\n' -------------- -------------- ---------- ----------- ----------
  printf '%s\n' "${table[@]}"
fi
exit "$failed"
