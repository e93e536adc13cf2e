#!/usr/bin/env bash
# second.sh DIR PORT: a second, separate Dovecot with the first one's settings
# (its configuration in DIR, listening on PORT) but accounts and mail of its
# own, so a client with one account on each server can show which server each
# change reaches. Its user duo2 holds the same messages (and Message-IDs) as
# duo1 on the first server. Writes its port to DIR/second.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
first_port=$2
py=/usr/bin/python3
own="$dir/second"
port=$($py "$here/../lib/free_port.py")
uid=$(id -u dovecot 2>/dev/null || id -u)
gid=$(id -g dovecot 2>/dev/null || id -g)
mkdir -p "$own/run" "$own/state" "$own/home"
echo "duo2:{PLAIN}secret:$uid:$gid::$own/home/duo2" >"$own/passwd"
$py "$here/make_mail.py" "$own/home/duo2/Maildir" 3 1500 0
chown -R "$uid:$gid" "$own/home"
sed -e "s|^instance_name = .*|instance_name = mail-test-second-$$|" \
  -e "s|^base_dir = .*|base_dir = $own/run|" \
  -e "s|^state_dir = .*|state_dir = $own/state|" \
  -e "s|^log_path = .*|log_path = $own/dovecot.log|" \
  -e "s|$dir/passwd|$own/passwd|g" \
  -e "s|port = $first_port\$|port = $port|" \
  "$dir/dovecot.conf" >"$own/dovecot.conf"
chmod 755 "$own" "$own/run" "$own/state"
/usr/sbin/dovecot -c "$own/dovecot.conf"
for _ in $(seq 100); do
  [ -f "$own/run/master.pid" ] && $py -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.05
done
cat "$own/run/master.pid" >>"$dir/pids"
echo "MAIL_TEST_SECOND_IMAP_PORT=$port" >"$dir/second.env"
