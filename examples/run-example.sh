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

source "$(dirname "$0")/../tools/devsim/launch.sh"
start_devsim "$devsim"

status=0
"$@" 127.0.0.1 "$devsim_port" "$seconds" || status=$?
exit "$status"
