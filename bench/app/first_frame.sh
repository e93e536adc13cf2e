#!/usr/bin/env bash
# Start-up of the wide scene: wall time from process start until the first frame
# is rendered and written (the --screenshot path exits right after it), and the
# peak resident memory, over several runs. Usage: bench/app/first_frame.sh [build dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
times=()
rss=()
for i in $(seq "$runs"); do
  /usr/bin/time -f '%e %M' -o "$out/time" "$build/mail" --scene wide --screenshot "$out/f.png" 2>/dev/null
  read -r seconds kib <"$out/time"
  times+=("$seconds")
  rss+=("$kib")
done
. "$(dirname "$0")/../lib/window.sh"
echo "first frame (process start to PNG written), median of $runs: $(median "${times[@]}") s"
echo "peak resident memory, median of $runs: $(median "${rss[@]}") KiB"
