#!/usr/bin/env bash
# A first sync of one large INBOX's headers against the minimal client's single
# UID FETCH of them, in turns on the same warmed Dovecot, RUNS times each: the
# ratio of their medians is the figure the header sync is held to (at most 1.3).
# Usage: bench/sync/header_pairs.sh [MESSAGES] [RUNS]   (100,000 and 7 by default)
# With MAIL_BENCH_BASELINE set to another build's sync_probe, that one takes its
# turn in every round too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
. "$root/bench/lib/dovecot.sh"
bench_probe sync_probe sync
messages=${1:-100000}
runs=${2:-7}
bench_dovecot pairs "$messages"
minimal() { /usr/bin/python3 "$root/bench/sync/minimal_fetch.py" "$port" bench "$dir/ca.pem"; }
headers() { "$1" "$port" bench "$dir/ca.pem" headers; }
# Warmed for both: the probe also asks for References, which Dovecot reads from
# every message file the first time.
minimal >/dev/null
headers "$probe" >/dev/null
out=$(mktemp)
for ((i = 0; i < runs; ++i)); do
  headers "$probe" | awk '/^headers/ {print "mail", $2} /^peak/ {print "peak", $3}' >>"$out"
  minimal | awk '{print "minimal", $2}' >>"$out"
  if [ -n "${MAIL_BENCH_BASELINE:-}" ]; then
    headers "$MAIL_BENCH_BASELINE" | awk '/^headers/ {print "baseline", $2}' >>"$out"
  fi
done
/usr/bin/python3 - "$out" "$messages" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, value = line.split()
    runs.setdefault(name, []).append(float(value))
print(f"messages {sys.argv[2]}")
for name, values in runs.items():
    unit = "MB" if name == "peak" else "ms"
    print(f"{name:9} median {statistics.median(values):8.1f} {unit}  "
          f"min {min(values):8.1f}  max {max(values):8.1f}")
minimal = statistics.median(runs["minimal"])
for name in ("mail", "baseline"):
    if name in runs:
        print(f"{name:9} / minimal {statistics.median(runs[name]) / minimal:.3f}")
PY
rm -f "$out"
