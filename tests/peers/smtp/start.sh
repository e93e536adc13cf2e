#!/usr/bin/env bash
# SMTP submission on 127.0.0.1 (aiosmtpd): implicit TLS and STARTTLS, AUTH LOGIN
# with a password and XOAUTH2 with the JWTs the Dovecot peer also accepts, and a
# sink keeping every message with its envelope; plus scripted servers that
# misbehave (no STARTTLS, an injected reply, a drop in mid-DATA, bad certificates).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
py=/usr/bin/python3
"$here/../lib/certs.sh" "$dir"
# The Dovecot peer starts first and exports its key; alone, make one.
key=${MAIL_TEST_JWT_KEY:-$(head -c 32 /dev/urandom | base64 | tr -d '\n')}

implicit=$($py "$here/../lib/free_port.py")
starttls=$($py "$here/../lib/free_port.py")
$py "$here/smtp_peer.py" "$dir" "$implicit" "$starttls" "$key" >"$dir/smtp.log" 2>&1 &
echo $! >>"$dir/pids"
scripted=$($py "$here/../lib/free_port.py")
$py "$here/scripted_smtp.py" "$dir" "$scripted" >"$dir/scripted.log" 2>&1 &
echo $! >>"$dir/pids"
for _ in $(seq 200); do
  [ -f "$dir/smtp.ready" ] && [ -f "$dir/scripted.ready" ] && break
  sleep 0.05
done

cat >"$dir/env" <<ENV
MAIL_TEST_SMTP_IMPLICIT_PORT=$implicit
MAIL_TEST_SMTP_STARTTLS_PORT=$starttls
MAIL_TEST_SMTP_CA_FILE=$dir/ca.pem
MAIL_TEST_SMTP_DIR=$dir
MAIL_TEST_SMTP_PASSWORD=secret
MAIL_TEST_JWT_KEY=$key
$(cat "$dir/scripted.ready")
ENV
