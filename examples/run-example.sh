#!/usr/bin/env bash
# Starts qelstream-devsim on 127.0.0.1 with its default signals (ai/0 and ai/1) on a free data port,
# runs an example host against it for a short measurement and stops the simulator.
# Usage: run-example.sh DEVSIM SECONDS HOST [HOST ARGUMENTS...]
# The host is called with its own arguments, then 127.0.0.1, the data port and SECONDS.
# Exits with the host's status.
set -euo pipefail
devsim=$1
seconds=$2
shift 2

log=$(mktemp)
devsim_pid=""
cleanup() {
  if [ -n "$devsim_pid" ]; then
    kill "$devsim_pid" 2>/dev/null || true
    wait "$devsim_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT

"$devsim" --data-port 0 >"$log" 2>&1 &
devsim_pid=$!

# The simulator prints its ports once it listens.
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*data port \([0-9]*\),.*/\1/p' "$log")
  [ -n "$port" ] && break
  kill -0 "$devsim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "qelstream-devsim did not start:" >&2
  cat "$log" >&2
  exit 1
fi

status=0
"$@" 127.0.0.1 "$port" "$seconds" || status=$?
exit "$status"
