#!/usr/bin/env bash
# gmext.sh DIR PORT: another Dovecot over the same accounts and mail as the
# first (its configuration in DIR, listening on PORT) that announces no IDLE,
# so clients must poll, and Gmail's X-GM-EXT-1, whose servers file sent mail
# by themselves. Writes its port to DIR/gmext.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
first_port=$2
py=/usr/bin/python3
own="$dir/gmext"
port=$($py "$here/../lib/free_port.py")
mkdir -p "$own/run" "$own/state"
sed -e "s|^instance_name = .*|instance_name = mail-test-gmext-$$|" \
  -e "s|^base_dir = .*|base_dir = $own/run|" \
  -e "s|^state_dir = .*|state_dir = $own/state|" \
  -e "s|^log_path = .*|log_path = $own/dovecot.log|" \
  -e "s|port = $first_port\$|port = $port|" \
  "$dir/dovecot.conf" >"$own/dovecot.conf"
cat >>"$own/dovecot.conf" <<CONF
imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE NAMESPACE UIDPLUS CHILDREN UNSELECT LIST-EXTENDED SPECIAL-USE MOVE LITERAL+ X-GM-EXT-1
CONF
chmod 755 "$own/run" "$own/state"
/usr/sbin/dovecot -c "$own/dovecot.conf"
for _ in $(seq 100); do
  [ -f "$own/run/master.pid" ] && $py -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.05
done
cat "$own/run/master.pid" >>"$dir/pids"
echo "MAIL_TEST_GMEXT_IMAP_PORT=$port" >"$dir/gmext.env"
