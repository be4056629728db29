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

source "$(dirname "$0")/../devsim/launch.sh"
args=()
for s in "${signals[@]}"; do args+=(--signal "$s"); done
start_devsim "$devsim" "${args[@]}"
echo "qelstream-devsim listening on 127.0.0.1:$devsim_port"

status=0
"$demo" --device 127.0.0.1 --port "$devsim_port" --signals "$paths" "$@" || status=$?
exit "$status"
