# Sourced by the scripts that run a host against qelstream-devsim on 127.0.0.1.
# start_devsim DEVSIM [SIMULATOR OPTIONS...] starts the simulator on a free data port, waits until it
# listens and sets devsim_port; the simulator is stopped when the sourcing script exits.

devsim_log=$(mktemp)
devsim_pid=""

stop_devsim() {
  if [ -n "$devsim_pid" ]; then
    kill "$devsim_pid" 2>/dev/null || true
    wait "$devsim_pid" 2>/dev/null || true
  fi
  rm -f "$devsim_log"
}
trap stop_devsim EXIT

start_devsim() {
  local program=$1
  shift
  "$program" --data-port 0 "$@" >"$devsim_log" 2>&1 &
  devsim_pid=$!
  # The simulator prints its ports once it listens.
  devsim_port=""
  for _ in $(seq 100); do
    devsim_port=$(sed -n 's/.*data port \([0-9]*\),.*/\1/p' "$devsim_log")
    [ -n "$devsim_port" ] && return 0
    kill -0 "$devsim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "qelstream-devsim did not start:" >&2
  cat "$devsim_log" >&2
  return 1
}
