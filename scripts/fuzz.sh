#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs each for the
# given number of seconds (default 60): the tune loader with the 6502
# interpreter, the whole conversion with every output, then the full C64's
# load and first frames (libsidplayfp behind Corvane's header check). Exits
# non-zero on a crash, a hang past the per-input timeout, or a sanitizer
# report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCORVANE_FUZZ=ON -DCORVANE_DIALOG=OFF \
  -DCORVANE_TESTS=ON -DCORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target corvane_psid_fuzzer corvane_conversion_fuzzer \
  corvane_full_c64_fuzzer
for target in psid conversion full_c64; do
  corpus="$build/tests/fuzz/corpus-$target"
  mkdir -p "$corpus"
  echo "== fuzzing: $target"
  # A hang is an input still running after 30 seconds: under the sanitizers
  # a long song's WAV alone can take ten.
  "$build/tests/fuzz/corvane_${target}_fuzzer" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 "$corpus" tests/fuzz/seeds
done
