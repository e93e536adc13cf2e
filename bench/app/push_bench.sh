#!/usr/bin/env bash
# New mail in an untouched window: the time from another client's APPEND to
# INBOX being confirmed until the message is a row of the window's list,
# through the account's IDLE watch (target: within 2 s). Starts its own Dovecot.
# Usage: bench/app/push_bench.sh [ROUNDS]   (10 by default; build push_probe first)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
. "$root/bench/lib/dovecot.sh"
bench_probe push_probe app
bench_dovecot push
set -a
# shellcheck disable=SC1091
. "$dir/env"
set +a
QT_QPA_PLATFORM=offscreen "$probe" "$MAIL_TEST_IMAP_PORT" push1 "$MAIL_TEST_CA_FILE" "${1:-10}" \
  "$root/tests/app/imap_peer.py" 2> >(grep -v '^mail: ' >&2)
