#!/usr/bin/env bash
# Builds the Debian package corvane_VERSION_ARCH.deb: a Release build for
# /usr without tests or benchmarks, packed by CPack, whose Depends
# dpkg-shlibdeps reads from the binaries (scripts/install-deps.sh --package
# installs it). Prints the package's path. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${CORVANE_BUILD_DIR:-build-package}"
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "package.sh: dpkg-shlibdeps is missing; run scripts/install-deps.sh --package" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build" >&2
rm -f "$build"/corvane_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/corvane_*.deb
