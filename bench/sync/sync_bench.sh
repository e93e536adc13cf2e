#!/usr/bin/env bash
# Synchronising one large INBOX from Dovecot: a first sync of its headers
# against a minimal client's single UID FETCH of them (the same server, warmed
# by a first pass of each), a resync with nothing changed with and without
# CONDSTORE, and the probe's peak memory; then the server's own SELECT time
# before and after a LIST (select_cost.py), which bounds any resync from below:
# this Dovecot (maildir with its mailbox list index, the default) rereads its
# UID list at every SELECT once a session has listed, as a client's has.
# The client synchronises the folders it knows before it lists, so a resync
# in a session of its own (as each mailctl sync has) meets the fast SELECT; the
# probe times both kinds.
# Usage: bench/sync/sync_bench.sh [MESSAGES]   (50,000 by default; build sync_probe first)
# With MAIL_BENCH_BASELINE set to another build's sync_probe, that one runs
# too, on the same server in the same run, after this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
. "$root/bench/lib/dovecot.sh"
bench_probe sync_probe sync
bench_dovecot sync "${1:-50000}"
echo "messages   ${1:-50000}"
/usr/bin/python3 "$root/bench/sync/minimal_fetch.py" "$port" bench "$dir/ca.pem" >/dev/null # warm
# The probe asks for one header field the minimal client does not (References),
# which Dovecot reads from every message file the first time: warmed as well.
"$probe" "$port" bench "$dir/ca.pem" >/dev/null
/usr/bin/python3 "$root/bench/sync/minimal_fetch.py" "$port" bench "$dir/ca.pem"
"$probe" "$port" bench "$dir/ca.pem"
/usr/bin/python3 "$root/bench/sync/minimal_fetch.py" "$port" bench "$dir/ca.pem"
if [ -n "${MAIL_BENCH_BASELINE:-}" ]; then
  echo "baseline   $MAIL_BENCH_BASELINE"
  "$MAIL_BENCH_BASELINE" "$port" bench "$dir/ca.pem"
  /usr/bin/python3 "$root/bench/sync/minimal_fetch.py" "$port" bench "$dir/ca.pem"
fi
/usr/bin/python3 "$root/bench/sync/select_cost.py" "$port" bench "$dir/ca.pem"
