#!/usr/bin/env bash
# gmext.sh DIR PORT: another Dovecot over the same accounts and mail as the
# first (its configuration in DIR, listening on PORT) that announces no IDLE,
# so clients must poll, and Gmail's X-GM-EXT-1, whose servers file sent mail
# by themselves. Writes its port to DIR/gmext.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
dir=$1
first_port=$2
py=/usr/bin/python3
own="$dir/gmext"
port=$($py "$here/../lib/free_port.py")
derive_conf "$own" gmext "$dir" "$first_port" "$port"
cat >>"$own/dovecot.conf" <<CONF
imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE NAMESPACE UIDPLUS CHILDREN UNSELECT LIST-EXTENDED SPECIAL-USE MOVE LITERAL+ X-GM-EXT-1
CONF
run_instance "$own" "$port" "$dir/pids"
echo "MAIL_TEST_GMEXT_IMAP_PORT=$port" >"$dir/gmext.env"
