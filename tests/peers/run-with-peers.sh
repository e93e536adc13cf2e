#!/usr/bin/env bash
# Runs inside a private D-Bus session: starts every peer, runs ctest, stops them.
# Each peer is tests/peers/<name>/start.sh: it gets a private work directory, starts
# its servers in the background, writes their PIDs to DIR/pids and the variables
# tests need (VAR=value lines) to DIR/env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift

work=$(mktemp -d /tmp/mail-peers.XXXXXX)
chmod 755 "$work"
stop_all() {
  for pids in "$work"/*/pids; do
    [ -f "$pids" ] || continue
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$pids"
  done
  sleep 0.2
  rm -rf "$work"
}
trap stop_all EXIT

# A fresh home: no user configuration, keyring or mail is ever touched.
export HOME="$work/home"
mkdir -p "$HOME"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" \
  XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

for start in "$here"/*/start.sh; do
  name=$(basename "$(dirname "$start")")
  mkdir -p "$work/$name"
  chmod 755 "$work/$name"
  echo "peer: starting $name"
  "$start" "$work/$name"
  if [ -f "$work/$name/env" ]; then
    set -a
    # shellcheck disable=SC1090
    . "$work/$name/env"
    set +a
  fi
done

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
