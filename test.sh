#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest, with the
# real peers (keyring, mail servers, HTTPS) started and stopped on loopback.
# Extra arguments go to ctest (for example: ./test.sh -L store).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
scripts/build.sh
exec dbus-run-session -- tests/peers/run-with-peers.sh "${MAIL_BUILD_DIR:-build}" "$@"
