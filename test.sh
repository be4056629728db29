#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.  --asan / --tsan use their own build folders.
set -euo pipefail
cd "$(dirname "$0")"

sanitize=""
build=build
case "${1:-}" in
  --asan) sanitize=address; build=build-asan ;;
  --tsan) sanitize=thread; build=build-tsan ;;
  "") ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE="$sanitize"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
