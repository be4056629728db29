#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time; fails on a crash.
# QEL_FUZZ_SECONDS sets the time per target (default 30, at most 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${QEL_FUZZ_SECONDS:-30}"
[ "$seconds" -gt 60 ] && seconds=60
build=build-fuzz

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF
cmake --build "$build" --target fuzzers

# Every target of QEL_FUZZ_TARGETS in fuzz/CMakeLists.txt.
targets="$(sed -n 's/^set(QEL_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)"
[ -n "$targets" ] || { echo "no QEL_FUZZ_TARGETS in fuzz/CMakeLists.txt" >&2; exit 1; }
for name in $targets; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name: ${seconds} s"
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/" "$corpus" "${seeds[@]}"
done
