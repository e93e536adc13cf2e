#!/usr/bin/env bash
# Start-up of Mail over a large mail document: builds a document of N messages
# (store_fill_document) in a private XDG data folder, then, over several runs,
# measures under Xvfb the wall time from process start until the main window is
# mapped, and the proportional set size (PSS) and peak resident memory once the
# window is up. Run it with 0 messages for the baseline.
# Usage: bench/store/start_with_document.sh [build dir] [messages] [runs]
set -euo pipefail
build=${1:-build}
messages=${2:-100000}
runs=${3:-5}
work=$(mktemp -d)
xvfb_pid=
mail_pid=
cleanup() {
  [[ -n $mail_pid ]] && kill "$mail_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_DATA_HOME/net.mailclient.Mail" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
doc=$XDG_DATA_HOME/net.mailclient.Mail/mail-document.sqlite3
"$build/store_fill_document" "$doc" "$messages"
echo "document of $messages messages: $(du -k "$doc"* | awk '{s+=$1} END {print s}') KiB on disk"

. "$(dirname "$0")/../lib/window.sh"
start_xvfb
export QT_QPA_PLATFORM=xcb

times=()
pss=()
rss=()
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$build/mail" >/dev/null 2>&1 &
  mail_pid=$!
  mapped=
  for _ in $(seq 4000); do
    if xwininfo -display "$DISPLAY" -root -tree 2>/dev/null | grep -q '"Mail"'; then
      mapped=$(date +%s%N)
      break
    fi
    sleep 0.002
  done
  [[ -n $mapped ]] || { echo "the window never mapped" >&2; exit 1; }
  times+=("$(((mapped - start) / 1000000))")
  sleep 1.5
  note_memory "$mail_pid"
  kill "$mail_pid"
  wait "$mail_pid" 2>/dev/null || true
  mail_pid=
done
echo "window mapped after (ms), median of $runs: $(median "${times[@]}")  [${times[*]}]"
echo "PSS with the window up (KiB), median: $(median "${pss[@]}")"
echo "peak resident (KiB), median: $(median "${rss[@]}")"
