#!/usr/bin/env bash
# An unlocked Secret Service (gnome-keyring) on the current D-Bus session.
set -euo pipefail
dir=$1
printf 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets >"$dir/daemon.env"
pid=$(sed -n 's/^GNOME_KEYRING_CONTROL=.*//;s/^SSH_AUTH_SOCK=.*//;s/^GNOME_KEYRING_PID=//p' "$dir/daemon.env")
[ -n "$pid" ] && echo "$pid" >"$dir/pids"
# Wait until the collection answers, so the first test does not race the daemon.
for _ in $(seq 50); do
  if printf probe | secret-tool store --label=probe mail-test probe 2>/dev/null; then
    secret-tool clear mail-test probe
    echo "MAIL_TEST_KEYRING=1" >"$dir/env"
    exit 0
  fi
  sleep 0.1
done
echo "keyring did not start" >&2
exit 1
