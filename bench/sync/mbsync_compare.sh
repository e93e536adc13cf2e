#!/usr/bin/env bash
# One large INBOX on the test Dovecot pulled side by side by three clients:
# the minimal client's single UID FETCH of every header, `mailctl sync` (every
# header into the account cache, plus the newest messages whole, as a first
# start does) and mbsync (isync), which copies every message whole into a
# Maildir. mbsync moves far more bytes, so it bounds from above what a
# complete offline copy costs; the minimal client bounds the header sync from
# below. Each runs once to warm the server, then is timed on a fresh target.
# Usage: bench/sync/mbsync_compare.sh [MESSAGES]   (20,000 by default; needs isync)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${MAIL_BUILD_DIR:-$root/build}
messages=${1:-20000}
command -v mbsync >/dev/null || { echo "mbsync is missing: apt-get install isync" >&2; exit 1; }
[ -x "$build/mailctl" ] || { echo "build mailctl first" >&2; exit 1; }
. "$root/bench/lib/dovecot.sh"
bench_dovecot mbsync "$messages"

mbsync_pull() { # target maildir
  rm -rf "$1" && mkdir -p "$1"
  cat >"$dir/mbsyncrc" <<EOF
IMAPAccount bench
Host localhost
Port $port
User bench
PassCmd "echo secret"
SSLType IMAPS
CertificateFile $dir/ca.pem

IMAPStore remote
Account bench

MaildirStore local
Path $1/
Inbox $1/INBOX

Channel inbox
Far :remote:INBOX
Near :local:INBOX
Sync Pull
Create Near
SyncState *
EOF
  mbsync -q -c "$dir/mbsyncrc" inbox
}

mailctl_pull() { # data home
  rm -rf "$1" && mkdir -p "$1"
  XDG_DATA_HOME=$1 MAIL_PASSWORD=secret "$build/mailctl" sync --email bench@example.test \
    --imap-host localhost --imap-port "$port" --user bench --ca-file "$dir/ca.pem" \
    --folder INBOX >/dev/null
}

minimal_pull() {
  /usr/bin/python3 "$root/bench/sync/minimal_fetch.py" "$port" bench "$dir/ca.pem" >/dev/null
}

timed() { # label command...
  local start end
  start=$(date +%s%N)
  "${@:2}"
  end=$(date +%s%N)
  printf '%-34s %6d ms\n' "$1" $(((end - start) / 1000000))
}

echo "messages                           $messages"
minimal_pull
mailctl_pull "$dir/warm-mailctl"
mbsync_pull "$dir/warm-mbsync"
timed "minimal UID FETCH 1:* (headers)" minimal_pull
timed "mailctl sync (headers + newest)" mailctl_pull "$dir/mailctl"
timed "mbsync (every message whole)" mbsync_pull "$dir/mbsync"
echo "mbsync copied                      $(find "$dir/mbsync/INBOX/cur" "$dir/mbsync/INBOX/new" -type f | wc -l) messages," \
  "$(du -sm "$dir/mbsync" | cut -f1) MB"
