#!/usr/bin/env bash
# An unchanged resync of a large INBOX as the window makes it: through the live
# backend's kept connection, after its Connect and a first FetchFolder
# (live_resync_probe prints what it times). The server is warmed first by runs
# until its UID list stays as it is (at most five): a Maildir written before
# the start has neither Dovecot's indexes nor the sizes in its UID list, and
# the first syncs make Dovecot write both, rewriting the UID list under each
# session that has it open (which then rereads it at every SELECT, whatever the
# client does). A mailbox in use has them already.
# Usage: bench/engine/live_resync_bench.sh [MESSAGES]   (20,000 by default;
# build live_resync_probe first). With MAIL_BENCH_BASELINE set to another
# build's live_resync_probe, that one runs too, on the same server, after.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
. "$root/bench/lib/dovecot.sh"
bench_probe live_resync_probe engine
bench_dovecot resync "${1:-20000}"
echo "messages   ${1:-20000}"
uidlist=$dir/home/bench/Maildir/dovecot-uidlist
for warm in 1 2 3 4 5; do
  before=$(stat -c '%s %Y %i' "$uidlist" 2>/dev/null || true)
  "$probe" "$port" bench "$dir/ca.pem" 1 >/dev/null 2>&1
  [ "$before" = "$(stat -c '%s %Y %i' "$uidlist")" ] && break
done
echo "warmed by  $warm runs"
echo "this build $probe"
"$probe" "$port" bench "$dir/ca.pem" 2>/dev/null
if [ -n "${MAIL_BENCH_BASELINE:-}" ]; then
  echo "baseline   $MAIL_BENCH_BASELINE"
  "$MAIL_BENCH_BASELINE" "$port" bench "$dir/ca.pem" 2>/dev/null
fi
