#!/usr/bin/env bash
# provider.sh DIR: a second Dovecot laid out as a big provider lays out its
# folders: "[Gmail]/Sent Mail", "[Gmail]/Drafts", "[Gmail]/Trash", "[Gmail]/Spam"
# and "[Gmail]/All Mail" marked with their special uses, "/" as the separator,
# and no plain Sent, Trash, Drafts or Archive. Shares the certificates of the
# first instance (in DIR); writes its port to DIR/provider.env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
dir=$1
py=/usr/bin/python3
own="$dir/provider"
port=$($py "$here/../lib/free_port.py")
uid=$(id -u dovecot 2>/dev/null || id -u)
gid=$(id -g dovecot 2>/dev/null || id -g)
mkdir -p "$own/run" "$own/state" "$own/home"

# gmail: a few messages in the inbox and one user folder with a name outside ASCII.
: >"$own/passwd"
echo "gmail:{PLAIN}secret:$uid:$gid::$own/home/gmail" >>"$own/passwd"
$py "$here/make_mail.py" "$own/home/gmail/Maildir" 3 1500 2
mkdir -p "$own/home/gmail/Maildir/.Entw&APw-rfe/"{cur,new,tmp}
# Mail in the sent and trash folders too, so each role has something to cache.
$py "$here/make_mail.py" "$own/home/gmail/Maildir/.[Gmail].Sent Mail" 2 1500 0
$py "$here/make_mail.py" "$own/home/gmail/Maildir/.[Gmail].Trash" 1 1500 0
# gmove: for moves. All Mail holds every message, as Gmail's does: the four
# of the inbox and two archived ones.
echo "gmove:{PLAIN}secret:$uid:$gid::$own/home/gmove" >>"$own/passwd"
$py "$here/make_mail.py" "$own/home/gmove/Maildir" 4 1500 0
$py "$here/make_mail.py" "$own/home/gmove/Maildir/.[Gmail].All Mail" 6 1500 0
# gwin: the window's test (the SMTP peer knows it too). Its inbox's three
# messages are in All Mail too, with two archived ones; Sent Mail and Trash
# hold mail of their own.
echo "gwin:{PLAIN}secret:$uid:$gid::$own/home/gwin" >>"$own/passwd"
$py "$here/make_mail.py" "$own/home/gwin/Maildir" 3 1500 0
$py "$here/make_mail.py" "$own/home/gwin/Maildir/.[Gmail].All Mail" 5 1500 0
$py "$here/make_mail.py" "$own/home/gwin/Maildir/.[Gmail].Sent Mail" 2 1500 0 sent
$py "$here/make_mail.py" "$own/home/gwin/Maildir/.[Gmail].Trash" 1 1500 0 binned
chown -R "$uid:$gid" "$own/home"

cat >"$own/dovecot.conf" <<CONF
instance_name = mail-test-provider-$$
base_dir = $own/run
state_dir = $own/state
log_path = $own/dovecot.log
listen = 127.0.0.1
protocols = imap
ssl = required
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = 0
auth_failure_delay = 0
auth_mechanisms = plain login
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN $own/passwd
}
userdb {
  driver = passwd-file
  args = $own/passwd
}
namespace inbox {
  inbox = yes
  separator = /
  mailbox "[Gmail]/All Mail" {
    auto = subscribe
    special_use = \\All
  }
  mailbox "[Gmail]/Drafts" {
    auto = subscribe
    special_use = \\Drafts
  }
  mailbox "[Gmail]/Sent Mail" {
    auto = subscribe
    special_use = \\Sent
  }
  mailbox "[Gmail]/Spam" {
    auto = subscribe
    special_use = \\Junk
  }
  mailbox "[Gmail]/Trash" {
    auto = subscribe
    special_use = \\Trash
  }
}
service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $port
    ssl = yes
  }
}
service anvil {
  chroot =
}
CONF
run_instance "$own" "$port" "$dir/pids"
echo "MAIL_TEST_PROVIDER_IMAP_PORT=$port" >"$dir/provider.env"
