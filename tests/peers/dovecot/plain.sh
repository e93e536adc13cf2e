#!/usr/bin/env bash
# plain.sh DIR PORT: a second Dovecot over the same accounts and mail as the
# first (its configuration in DIR, listening on PORT) that announces neither
# CONDSTORE nor QRESYNC, for clients that must do without them. Writes its port
# to DIR/plain.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
dir=$1
first_port=$2
py=/usr/bin/python3
own="$dir/plain"
port=$($py "$here/../lib/free_port.py")
derive_conf "$own" plain "$dir" "$first_port" "$port"
cat >>"$own/dovecot.conf" <<CONF
imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE NAMESPACE UIDPLUS CHILDREN UNSELECT LIST-EXTENDED SPECIAL-USE MOVE LITERAL+
CONF
run_instance "$own" "$port" "$dir/pids"
echo "MAIL_TEST_PLAIN_IMAP_PORT=$port" >"$dir/plain.env"
