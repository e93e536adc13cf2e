#!/usr/bin/env bash
# second.sh DIR PORT: a second, separate Dovecot with the first one's settings
# (its configuration in DIR, listening on PORT) but accounts and mail of its
# own, so a client with one account on each server can show which server each
# change reaches. Its user duo2 holds the same messages (and Message-IDs) as
# duo1 on the first server. Writes its port to DIR/second.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
dir=$1
first_port=$2
py=/usr/bin/python3
own="$dir/second"
port=$($py "$here/../lib/free_port.py")
uid=$(id -u dovecot 2>/dev/null || id -u)
gid=$(id -g dovecot 2>/dev/null || id -g)
mkdir -p "$own/home"
echo "duo2:{PLAIN}secret:$uid:$gid::$own/home/duo2" >"$own/passwd"
$py "$here/make_mail.py" "$own/home/duo2/Maildir" 3 1500 0
chown -R "$uid:$gid" "$own/home"
derive_conf "$own" second "$dir" "$first_port" "$port" -e "s|$dir/passwd|$own/passwd|g"
chmod 755 "$own"
run_instance "$own" "$port" "$dir/pids"
echo "MAIL_TEST_SECOND_IMAP_PORT=$port" >"$dir/second.env"
