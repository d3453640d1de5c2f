#!/usr/bin/env bash
# Builds the tune-loader fuzzer with clang (libFuzzer, ASan, UBSan) and runs it
# for the given number of seconds (default 60). Exits non-zero on a crash,
# a hang past the per-input timeout, or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCORVANE_FUZZ=ON -DCORVANE_DIALOG=OFF \
  -DCORVANE_TESTS=ON -DCORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target corvane_psid_fuzzer
mkdir -p "$build/tests/fuzz/corpus"
"$build/tests/fuzz/corvane_psid_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -print_final_stats=1 "$build/tests/fuzz/corpus" tests/fuzz/seeds
