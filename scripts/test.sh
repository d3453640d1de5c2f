#!/usr/bin/env bash
# Builds Corvane and runs all its tests. Extra arguments go to CMake, e.g.
#   CORVANE_BUILD_DIR=build-asan scripts/test.sh -DCORVANE_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build="${CORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCORVANE_WERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
