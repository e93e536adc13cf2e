#!/usr/bin/env bash
# A second `mail` with a mailto: URI hands it to the running window over the
# session bus and ends at once; without a running window it would open its own.
# Usage: handoff_test.sh path/to/mail   (run inside dbus-run-session)
set -euo pipefail
mail=$1
home=$(mktemp -d)
trap 'kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$mail" >"$home/first.log" 2>&1 &
first=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:net.mailclient.Mail 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.1
done

start=$(date +%s)
timeout 20 "$mail" 'mailto:a@example.com?subject=Hi%20there&body=x' >"$home/second.log" 2>&1
[ $(( $(date +%s) - start )) -lt 10 ] || { echo "the second instance did not end promptly"; exit 1; }
grep -q 'launch handed over' "$home/first.log" || {
  echo "the running window never received the URI"; cat "$home/first.log" "$home/second.log"; exit 1; }
grep -q 'window shown' "$home/second.log" && { echo "the second instance opened a window"; exit 1; }
echo "handed over"
