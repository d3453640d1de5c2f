#!/usr/bin/env bash
# Tries a built Debian package as its user would: installs it with apt-get,
# runs corvane-cli --version, reads both manual pages, validates the menu
# entry, assembles the installed player around a song the installed program
# wrote, then removes the package and checks that none of its files stay.
# Changes the system, so it is for CI (run as root, with no terminal):
#   scripts/check-package.sh "$(scripts/package.sh)"
set -euo pipefail
deb="$(realpath "$1")"
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
# A locale the machine lacks would make man warn about it, not about the pages.
export LC_ALL=C.UTF-8
if ! command -v man >/dev/null || ! command -v desktop-file-validate >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends man-db desktop-file-utils </dev/null >/dev/null
fi

apt-get install -y -qq "$deb" </dev/null >/dev/null
installed="$(dpkg-query -L corvane)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

corvane-cli --version
# A roff mistake shows as a warning from man, on standard error.
man --warnings -P cat corvane-cli >"$work/corvane-cli.txt" 2>"$work/man.log"
man --warnings -P cat corvane >/dev/null 2>>"$work/man.log"
if [[ -s "$work/man.log" ]]; then
  cat "$work/man.log" >&2
  exit 1
fi
head -n 8 "$work/corvane-cli.txt"
desktop-file-validate /usr/share/applications/corvane.desktop

xa -o "$work/demo.sid" examples/corvane-demo.s
cp /usr/share/corvane/player/player.asm /usr/share/corvane/player/tones.h \
  /usr/share/corvane/player/vcs.h "$work"
(cd "$work" && corvane-cli demo.sid >/dev/null && dasm player.asm -f3 -ocart.bin >/dev/null)
test -f /usr/share/corvane/player/vcs.h
[[ $(stat -c %s "$work/cart.bin") == 4096 ]]

apt-get remove -y -qq corvane </dev/null >/dev/null
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "ok installed"; then
  echo "check-package.sh: corvane is still installed" >&2
  exit 1
fi
while read -r path; do
  if [[ -e "$path" && ! -d "$path" ]]; then
    echo "check-package.sh: $path stayed after removal" >&2
    exit 1
  fi
done <<<"$installed"
echo "corvane installs, runs and removes cleanly."
