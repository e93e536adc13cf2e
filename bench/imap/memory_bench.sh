#!/usr/bin/env bash
# Peak memory of one FetchFolder against scripted servers that send large data
# (tests/peers/dovecot/scripted_imap.py): 50 messages with a large attachment
# each (BIG_MB on the wire, 20 by default: 1 GB in all), 300 one-megabyte
# literals in one response, a flood of flags, and one message over the size
# limit. Each line shows what the fetched messages keep and the process's peak;
# the peak must stay near what is kept. Then the same 50 large messages through
# the client's own path, a first sync into the account cache (sync_probe first),
# which stores each message as it arrives: its peak must stay under 150 MB.
# Usage: bench/imap/memory_bench.sh [MODE...]   (build first: scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
probe=$build/imap_memory_probe
[ -x "$probe" ] || { echo "build $probe first" >&2; exit 1; }
dir=$(mktemp -d /tmp/mail-memory-bench.XXXXXX)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
"$root/tests/peers/lib/certs.sh" "$dir"
port=$(/usr/bin/python3 "$root/tests/peers/lib/free_port.py")
MAIL_SCRIPTED_BIG_MB=${BIG_MB:-20} /usr/bin/python3 "$root/tests/peers/dovecot/scripted_imap.py" \
  "$dir" "$port" >"$dir/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -f "$dir/scripted.ready" ] && break; sleep 0.05; done
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(bigbodies manyliterals flagflood oversized)
for mode in "${modes[@]}"; do
  var="MAIL_TEST_SCRIPTED_${mode^^}_PORT"
  mode_port=$(grep "^$var=" "$dir/scripted.ready" | cut -d= -f2)
  printf '%-13s ' "$mode"
  "$probe" "$mode_port" "$dir/ca.pem" || true
done
# The client's path: tests/sync's scripted server holds the same 50 messages.
sync_dir=$dir/sync
mkdir -p "$sync_dir"
MAIL_SYNC_BIG_MB=${BIG_MB:-20} /usr/bin/python3 "$root/tests/sync/scripted_sync_server.py" \
  "$dir" bigbodies "$sync_dir/port" >"$sync_dir/server.log" 2>&1 &
sync_server=$!
for _ in $(seq 100); do [ -s "$sync_dir/port" ] && break; sleep 0.05; done
printf '%-13s ' "synced"
"$build/sync_probe" "$(cat "$sync_dir/port")" alice "$dir/ca.pem" first | tr '\n' ' ' || true
echo
kill "$sync_server" 2>/dev/null || true
