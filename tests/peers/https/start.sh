#!/usr/bin/env bash
# The HTTPS peer on 127.0.0.1 (server.py), under its own test authority.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
py=/usr/bin/python3
"$here/../lib/certs.sh" "$dir"
port=$($py "$here/../lib/free_port.py")
$py "$here/server.py" "$dir" "$port" >"$dir/server.log" 2>&1 &
echo $! >>"$dir/pids"
for _ in $(seq 100); do
  [ -f "$dir/ready" ] && break
  sleep 0.05
done
cat >"$dir/env" <<ENV
MAIL_TEST_HTTPS_PORT=$port
MAIL_TEST_HTTPS_CA_FILE=$dir/ca.pem
MAIL_TEST_HTTPS_WRONG_CA_FILE=$dir/self-signed.pem
ENV
