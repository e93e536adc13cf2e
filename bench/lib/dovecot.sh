# Sourced by the bench scripts that need the test Dovecot of their own.
#   bench_probe NAME SUBDIR     sets probe= to the built NAME (build/bench/SUBDIR/NAME
#                               or build/NAME), or stops with a hint
#   bench_dovecot TAG [MESSAGES]
#                               starts the test Dovecot in a fresh directory (dir=),
#                               with a "bench" user of MESSAGES messages when given,
#                               sets port= and stops it all when the script exits
# Expects root= (the checkout) and build= (the build directory).

bench_probe() {
  probe=$build/bench/$2/$1
  [ -x "$probe" ] || probe=$build/$1
  [ -x "$probe" ] || { echo "build $1 first" >&2; exit 1; }
}

bench_dovecot() {
  dir=$(mktemp -d "/tmp/mail-$1-bench.XXXXXX")
  chmod 755 "$dir"
  trap bench_dovecot_stop EXIT
  if [ -n "${2:-}" ]; then
    MAIL_BENCH_MESSAGES=$2 "$root/tests/peers/dovecot/start.sh" "$dir" >/dev/null
  else
    "$root/tests/peers/dovecot/start.sh" "$dir" >/dev/null
  fi
  port=$(grep '^MAIL_TEST_IMAP_PORT=' "$dir/env" | cut -d= -f2)
}

bench_dovecot_stop() {
  [ -f "$dir/pids" ] && while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
  sleep 0.2
  rm -rf "$dir"
}
