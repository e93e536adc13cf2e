# Sourced by the bench scripts that time the real window under Xvfb.
#   start_xvfb           starts a private Xvfb (xvfb_pid=) and exports DISPLAY
#   note_memory PID      appends the process's PSS and peak resident set (KiB)
#                        to the arrays pss and rss
#   median N...          the median of the numbers

start_xvfb() {
  local display=:$((100 + RANDOM % 800))
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.05; done
  export DISPLAY=$display
}

note_memory() {
  pss+=("$(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup")")
  rss+=("$(awk '/^VmHWM:/ {print $2}' "/proc/$1/status")")
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
