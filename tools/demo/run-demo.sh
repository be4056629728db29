#!/usr/bin/env bash
# Starts qelstream-devsim on 127.0.0.1 with a few signals of different rates and value types, runs
# qelstream-demo against it and stops the simulator. Exits with the demo's status.
# Usage: run-demo.sh DEVSIM DEMO [demo options...]
set -euo pipefail
devsim=$1
demo=$2
shift 2

signals=(
  "ai/fast:1000:real64:V:big:V"
  "ai/medium:250:s32:TV:little:mV"
  "counter/slow:10:u32:V:little:1"
  "temp/probe:50:real32:V:big:degC"
)
paths=$(printf '%s\n' "${signals[@]}" | cut -d: -f1 | paste -sd, -)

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

args=(--data-port 0)
for s in "${signals[@]}"; do args+=(--signal "$s"); done
"$devsim" "${args[@]}" >"$log" 2>&1 &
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
echo "qelstream-devsim listening on 127.0.0.1:$port"

status=0
"$demo" --device 127.0.0.1 --port "$port" --signals "$paths" "$@" || status=$?
exit "$status"
