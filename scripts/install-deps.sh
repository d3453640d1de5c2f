#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build and test, skipping
# those already present. As root it runs apt-get itself; as a user it runs it
# through sudo. With --fuzz it also installs clang and its sanitizer runtime,
# for the fuzzer that CI runs; with --package, dpkg-dev, whose dpkg-shlibdeps
# scripts/package.sh needs to compute the Debian package's dependencies.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev qt6-multimedia-dev fonts-dejavu-core
  libsndfile1-dev libsidplayfp-dev
  xa65 dasm
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --package) packages+=(dpkg-dev) ;;
    *) echo "Usage: $0 [--fuzz] [--package]" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  echo "All build packages are installed."
  exit 0
fi
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root (there is no sudo here): $0 $*" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
