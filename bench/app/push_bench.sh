#!/usr/bin/env bash
# New mail in an untouched window: the time from another client's APPEND to
# INBOX being confirmed until the message is a row of the window's list,
# through the account's IDLE watch (target: within 2 s). Starts its own Dovecot.
# Usage: bench/app/push_bench.sh [ROUNDS]   (10 by default; build push_probe first)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
probe=$build/bench/app/push_probe
[ -x "$probe" ] || probe=$build/push_probe
[ -x "$probe" ] || { echo "build push_probe first" >&2; exit 1; }
dir=$(mktemp -d /tmp/mail-push-bench.XXXXXX)
chmod 755 "$dir"
cleanup() {
  [ -f "$dir/pids" ] && while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
  sleep 0.2
  rm -rf "$dir"
}
trap cleanup EXIT
"$root/tests/peers/dovecot/start.sh" "$dir" >/dev/null
set -a
# shellcheck disable=SC1091
. "$dir/env"
set +a
QT_QPA_PLATFORM=offscreen "$probe" "$MAIL_TEST_IMAP_PORT" push1 "$MAIL_TEST_CA_FILE" "${1:-10}" \
  "$root/tests/app/imap_peer.py" 2> >(grep -v '^mail: ' >&2)
