#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated device on 127.0.0.1 and streams from it
# with the demo host. Extra arguments go to qelstream-demo (see build/tools/demo/qelstream-demo --help),
# e.g. ./demo.sh --duration 20
set -euo pipefail
cd "$(dirname "$0")"
build=build

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qelstream-demo qelstream-devsim

exec tools/demo/run-demo.sh "$build/tools/devsim/qelstream-devsim" "$build/tools/demo/qelstream-demo" "$@"
