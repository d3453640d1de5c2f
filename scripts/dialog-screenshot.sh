#!/usr/bin/env bash
# Takes the README's picture of the dialog: the real build/app/corvane with
# the example tune, its Options unfolded (Alt+O), on a virtual X display.
# Needs xvfb, xdotool and imagemagick (Debian packages of those names), and
# a build in build/. Writes docs/corvane-dialog.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

if [[ -z "${CORVANE_IN_XVFB:-}" ]]; then
  CORVANE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$build"
fi

# Fresh settings: the picture shows the default choices, not the last ones.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
cd "$root"
"$build/app/corvane" "$build/examples/corvane-demo.sid" &
dialog=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --name '^Corvane$' 2>/dev/null | head -1 || true)
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "dialog-screenshot: the dialog did not open" >&2; exit 1; }
sleep 1
# The dialog opens centred at its folded size and grows downwards: move it
# to the top, so that all of it is on the screen.
xdotool windowmove "$window" 0 0
xdotool key --window "$window" alt+o
sleep 1
import -window "$window" "$root/docs/corvane-dialog.png"
kill "$dialog"
echo "wrote docs/corvane-dialog.png"
