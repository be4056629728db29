#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time; fails on a crash.
# QEL_FUZZ_SECONDS sets the time per target (default 30, at most 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${QEL_FUZZ_SECONDS:-30}"
[ "$seconds" -gt 60 ] && seconds=60
build=build-fuzz
# A stream may announce any rate, and the largest ring it gets is 2^28 elements of 8 bytes. Such a
# ring is one allocation of 2 GiB whose pages are only mapped as data arrives, so the limit of one
# allocation lies just above it, while -rss_limit_mb bounds the memory really used. Under ASan
# each such ring writes its 256 MiB of shadow when it is made and when it goes, which takes
# seconds on a loaded machine: an input that makes several is slow, not hung.
malloc_limit_mb=$(((1 << 28) * 8 / (1 << 20) + 1))
unit_seconds=60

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
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout="$unit_seconds" -rss_limit_mb=2048 \
    -malloc_limit_mb="$malloc_limit_mb" -artifact_prefix="$build/" "$corpus" "${seeds[@]}"
done
