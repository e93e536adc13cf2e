#!/usr/bin/env bash
# Start-up of Mail over an account cache of N INBOX messages, offline: fills
# the cache (engine_fill_cache) in private XDG folders and saves an account
# pointed at a closed port, then, over several runs under Xvfb, measures the
# wall time from process start until the window has applied the cache's answer
# (the update that puts the rows in the list, its first page for a large
# folder; the frame follows it) and until it has taken in the whole folder (the
# cache's complete answer), and the proportional set size (PSS) and peak
# resident memory with the folder open, for the first start (a fresh mail
# document) and for the later ones apart.
# The last run's window is saved as a PNG to look at.
# Usage: bench/app/start_with_cache.sh [build dir] [messages] [runs] [png]
set -euo pipefail
build=${1:-build}
messages=${2:-100000}
runs=${3:-5}
png=${4:-/tmp/start_with_cache.png}
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d)
xvfb_pid=
mail_pid=
cleanup() {
  [[ -n $mail_pid ]] && kill "$mail_pid" 2>/dev/null || true
  [[ -f $work/pids ]] && kill "$(cat "$work/pids")" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The account's password lives in an unlocked keyring of this session.
"$(dirname "$0")/../../tests/peers/keyring/start.sh" "$work"
"$build/engine_fill_cache" bench@example.org "$messages" 2>&1 | grep -v dbus-daemon || true

. "$(dirname "$0")/../lib/window.sh"
start_xvfb
export QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="mail.info=true"

# When the log first holds the line, in nanoseconds; fails after ten seconds or so.
logged_at() { # log pattern
  for _ in $(seq 10000); do
    grep -q "$2" "$1" && { date +%s%N; return 0; }
    sleep 0.001
  done
  return 1
}

# The longest update or paint the log names (host/ui/window.cpp logs those
# past 40 ms) from the cache's first answer on, 0 when none was that long.
longest_step() { # log
  sed -n '/folder answer applied from_cache=yes/,$p' "$1" |
    sed -n 's/.*slow window step.* ms=\([0-9]*\).*/\1/p' | sort -n | tail -1 | grep . || echo 0
}

times=()
whole=()
steps=()
pss=()
rss=()
for i in $(seq "$runs"); do
  log=$work/log$i
  : >"$log"
  start=$(date +%s%N)
  "$build/mail" >/dev/null 2>"$log" &
  mail_pid=$!
  applied=$(logged_at "$log" 'folder answer applied from_cache=yes') ||
    { echo "the cache's answer never arrived" >&2; cat "$log" >&2; exit 1; }
  times+=("$(((applied - start) / 1000000))")
  complete=$(logged_at "$log" 'folder answer applied from_cache=yes complete=yes') ||
    { echo "the cache's complete answer never arrived" >&2; exit 1; }
  whole+=("$(((complete - start) / 1000000))")
  sleep 2
  steps+=("$(longest_step "$log")")
  note_memory "$mail_pid"
  if [[ $i == "$runs" ]]; then
    import -display "$DISPLAY" -window root "$png" 2>/dev/null || true
  fi
  kill "$mail_pid"
  wait "$mail_pid" 2>/dev/null || true
  mail_pid=
done
echo "cache's answer applied after (ms), median of $runs: $(median "${times[@]}")  [${times[*]}]"
echo "whole folder applied after (ms), median: $(median "${whole[@]}")  [${whole[*]}]"
echo "longest update or paint from the first answer on (ms), median: $(median "${steps[@]}")  [${steps[*]}]"
echo "PSS with the folder open (KiB), median: $(median "${pss[@]}")  [${pss[*]}]"
echo "peak resident (KiB), median: $(median "${rss[@]}")  [${rss[*]}]"
# The first run starts over a mail document that holds nothing of the folder
# yet and records every message's state; the later ones find it there.
if ((runs > 1)); then
  echo "first start: whole folder after ${whole[0]} ms, PSS ${pss[0]} KiB, peak ${rss[0]} KiB"
  echo "later starts, median: whole folder after $(median "${whole[@]:1}") ms," \
    "PSS $(median "${pss[@]:1}") KiB, peak $(median "${rss[@]:1}") KiB," \
    "longest update $(median "${steps[@]:1}") ms"
fi
echo "last window: $png"
