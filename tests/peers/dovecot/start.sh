#!/usr/bin/env bash
# Dovecot over implicit TLS on 127.0.0.1 with password and XOAUTH2 sign-in (JWTs
# checked locally against an HS256 key), plus scripted IMAP servers for cases a
# real server will not play (the table in scripted_imap.py): a missing UID
# EXPUNGE, a death in mid-fetch, silence, wrong certificates, odd greetings,
# answers nobody asked for, over-large or trickling data. A second Dovecot
# (provider.sh) lays its folders out as a big provider does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
dir=$1
py=/usr/bin/python3
"$here/../lib/certs.sh" "$dir"

port=$($py "$here/../lib/free_port.py")
uid=$(id -u dovecot 2>/dev/null || id -u)
gid=$(id -g dovecot 2>/dev/null || id -g)
key=$(head -c 32 /dev/urandom | base64 | tr -d '\n')
mkdir -p "$dir/keys/default/HS256" "$dir/run" "$dir/state" "$dir/home"
printf '%s' "$key" >"$dir/keys/default/HS256/default"

# alice: a few messages; bob: nothing; big: 500 of about 60 KB; mut1..mut4: one
# mailbox per mutating test, so tests running side by side never meet.
: >"$dir/passwd"
add_user() { # name count size flagged-every
  echo "$1:{PLAIN}secret:$uid:$gid::$dir/home/$1" >>"$dir/passwd"
  mkdir -p "$dir/home/$1/Maildir"
  [ "$2" -gt 0 ] && $py "$here/make_mail.py" "$dir/home/$1/Maildir" "$2" "$3" "$4"
  return 0
}
add_user alice 3 2000 2
add_user bob 0 0 0
add_user big 500 60000 7
for n in 1 2 3 4; do add_user "mut$n" 5 1500 2; done
# pend1, pend2: changes made in the window that another device or an outage meets.
for n in 1 2; do add_user "pend$n" 5 1500 2; done
# sync1..sync6: one account per synchronisation test; syncbig: enough messages
# that a sync can be cut short in the middle.
for n in 1 2 3 4 5 6; do add_user "sync$n" 30 1500 3; done
add_user syncbig 3000 1500 5
# idle1..idle6: one inbox per new-mail watch test; sent1..sent4: one account
# per sent-copy test (the SMTP peer knows them too).
for n in 1 2 3 4 5 6; do add_user "idle$n" 2 1500 0; done
# idle7, idle8: the watch held against what the cache knows.
for n in 7 8; do add_user "idle$n" 2 1500 0; done
for n in 1 2 3 4; do add_user "sent$n" 5 1500 0; done
# cache1..cache7: one account per test of the live engine over its cache; cache6
# holds more, so two accounts' answers can be told apart.
for n in 1 2 3 4 5; do add_user "cache$n" 5 1500 2; done
add_user cache6 7 1500 2
add_user cache7 5 1500 2
# duo1: one of two accounts in one window; its partner duo2 is on second.sh's server.
add_user duo1 3 1500 0
# push1, push2: new mail another client delivers while the window idles; reply1: a
# reply sent from the window (the SMTP peer knows it and push2 too); conv1: a
# conversation archived from the window (its messages are appended by the test).
for n in 1 2; do add_user "push$n" 2 1500 0; done
add_user reply1 3 1500 0
add_user conv1 0 0 0
# both1: one message in two folders (appended by the test), as mail sent to oneself.
add_user both1 0 0 0
# both2: the same with a third copy in Lists, a folder of the person's own.
add_user both2 0 0 0
mkdir -p "$dir/home/both2/Maildir/.Lists/"{cur,new,tmp}
# folders1..folders5 (the last for the window's test): folders of the
# person's own beside the roles: Projects (5 messages, 3 seen) holding 2026
# (2, 1 seen), an empty Receipts, Old only as the level above 2019 (1, seen),
# and Résumés, a name outside ASCII.
for n in 1 2 3 4 5; do
  add_user "folders$n" 4 1500 0
  home="$dir/home/folders$n/Maildir"
  $py "$here/make_mail.py" "$home/.Projects" 5 1500 0 project
  $py "$here/make_mail.py" "$home/.Projects.2026" 2 1500 0 plan
  $py "$here/make_mail.py" "$home/.Old.2019" 1 1500 0 old
  mkdir -p "$home/.Receipts/"{cur,new,tmp} "$home/.R&AOk-sum&AOk-s/"{cur,new,tmp}
done
# search1: the mailbox the server-search tests look in.
add_user search1 0 0 0
$py "$here/make_search_mail.py" "$dir/home/search1/Maildir"
# bench: only for bench/sync/sync_bench.sh, which says how many messages.
if [ -n "${MAIL_BENCH_MESSAGES:-}" ]; then add_user bench "$MAIL_BENCH_MESSAGES" 1500 5; fi
chown -R "$uid:$gid" "$dir/home" "$dir/keys"
chmod -R a+rX "$dir/keys"

cat >"$dir/oauth2.conf" <<CONF
introspection_mode = local
local_validation_key_dict = fs:posix:prefix=$dir/keys/
username_attribute = sub
CONF

cat >"$dir/dovecot.conf" <<CONF
instance_name = mail-test-$$
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
listen = 127.0.0.1
protocols = imap
ssl = required
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = 0
auth_failure_delay = 0
auth_mechanisms = plain login xoauth2 oauthbearer
mail_location = maildir:~/Maildir
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $dir/oauth2.conf
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN $dir/passwd
}
userdb {
  driver = passwd-file
  args = $dir/passwd
}
namespace inbox {
  inbox = yes
  mailbox Sent {
    auto = create
    special_use = \\Sent
  }
  mailbox Drafts {
    auto = create
    special_use = \\Drafts
  }
  mailbox Trash {
    auto = create
    special_use = \\Trash
  }
  mailbox Archive {
    auto = create
    special_use = \\Archive
  }
  mailbox Junk {
    auto = create
    special_use = \\Junk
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
run_instance "$dir" "$port" "$dir/pids"

# The same accounts through a server that offers no CONDSTORE or QRESYNC.
"$here/plain.sh" "$dir" "$port"

# The same accounts through a server without IDLE that says it files sent
# mail itself, as Gmail does.
"$here/gmext.sh" "$dir" "$port"
# A separate server with accounts of its own, for two accounts in one window.
"$here/second.sh" "$dir" "$port"

# The same server laid out as a big provider, for the folder roles.
"$here/provider.sh" "$dir"

scripted=$($py "$here/../lib/free_port.py")
$py "$here/scripted_imap.py" "$dir" "$scripted" >"$dir/scripted.log" 2>&1 &
echo $! >>"$dir/pids"
for _ in $(seq 100); do
  [ -f "$dir/scripted.ready" ] && break
  sleep 0.05
done

cat >"$dir/env" <<ENV
MAIL_TEST_IMAP_PORT=$port
MAIL_TEST_CA_FILE=$dir/ca.pem
MAIL_TEST_IMAP_PASSWORD=secret
MAIL_TEST_JWT_KEY=$key
MAIL_TEST_SCRIPTED_DIR=$dir
$(cat "$dir/scripted.ready")
$(cat "$dir/provider.env")
$(cat "$dir/plain.env")
$(cat "$dir/gmext.env")
MAIL_TEST_DOVECOT_CONF=$dir/dovecot.conf
$(cat "$dir/second.env")
ENV
