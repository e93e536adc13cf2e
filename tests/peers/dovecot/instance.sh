# instance.sh: what the test Dovecots share, sourced by their start scripts.

# derive_conf OWN NAME DIR FIRST_PORT PORT [SED_ARGS...]: writes OWN/dovecot.conf,
# the first instance's configuration (in DIR, listening on FIRST_PORT) with
# OWN's directories, a name of its own and PORT; extra sed arguments change
# more.
derive_conf() {
  local own=$1 name=$2 first_dir=$3 first_port=$4 port=$5
  shift 5
  mkdir -p "$own/run" "$own/state"
  sed -e "s|^instance_name = .*|instance_name = mail-test-$name-$$|" \
    -e "s|^base_dir = .*|base_dir = $own/run|" \
    -e "s|^state_dir = .*|state_dir = $own/state|" \
    -e "s|^log_path = .*|log_path = $own/dovecot.log|" \
    -e "s|port = $first_port\$|port = $port|" \
    "$@" \
    "$first_dir/dovecot.conf" >"$own/dovecot.conf"
}

# run_instance OWN PORT PIDS: starts the Dovecot configured in OWN, waits until
# PORT answers, and adds its master's PID to the file PIDS.
run_instance() {
  local own=$1 port=$2 pids=$3
  chmod 755 "$own/run" "$own/state"
  /usr/sbin/dovecot -c "$own/dovecot.conf"
  for _ in $(seq 100); do
    [ -f "$own/run/master.pid" ] && /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
    sleep 0.05
  done
  cat "$own/run/master.pid" >>"$pids"
}
