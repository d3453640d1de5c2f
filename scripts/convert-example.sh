#!/usr/bin/env bash
# Builds Corvane and converts the bundled example tune into tsmsong.h in the
# current directory, then shows the file's first lines.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
"$build/cli/corvane-cli" "$build/examples/corvane-demo.sid" -o tsmsong.h
head -n 12 tsmsong.h
