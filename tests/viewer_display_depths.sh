#!/usr/bin/env bash
# The built viewer on displays of 24, 16 and 8 bits a pel under Xvfb. On
# the first two it reads what the display can do once it has opened it
# (a probe made before would find no display, and end with "Palette
# Manager unavailable"), and shows a file's picture in its grey levels; on
# the third, which the toolkit cannot draw on, it prints one line and ends
# with status 1, as without a display.
set -euo pipefail
viewer=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
runtime_dir "$work"
python3 "$(dirname "$0")/ramp-fits.py" "$work/ramp.fits"
trap 'xvfb_stop; rm -rf "$work"' EXIT

for depth in 24 16; do
  xvfb_start $depth
  (cd "$work" && QT_QPA_PLATFORM=xcb exec "$viewer" ramp.fits) &
  pid=$!
  wait_window "ramp.fits" || fail "depth $depth: no picture window (an error box instead?)"
  # Column 63 of the ramp is the palette's top grey, 252: near white on
  # any true-colour display; column 0 black.
  shot() { screenshot "$1"; }
  lit() { [ "$(pixel "$1" $((268 + 63)) 478 | cut -d, -f2)" -ge 240 ] && [ "$(pixel "$1" 268 478)" = "0,0,0" ]; }
  shot_until "$out/depth-$depth.png" lit "$out/depth-$depth.png" || fail "depth $depth: the picture is not there"
  xdotool search --onlyvisible --name "Error Message" >/dev/null 2>&1 && fail "depth $depth: an error box"
  kill $pid
  wait $pid 2>/dev/null || true
  xvfb_stop
  echo "depth $depth: the picture, in its grey levels"
done

xvfb_start 8
status=0
QT_QPA_PLATFORM=xcb timeout 20 "$viewer" 2>"$out/stderr-8" >/dev/null || status=$?
want="skorvane: cannot draw on the display \"$DISPLAY\": it has 8 bits a pel, and 15 or more are needed"
[ $status = 1 ] || fail "depth 8: status $status"
[ "$(cat "$out/stderr-8")" = "$want" ] || fail "depth 8: stderr was '$(cat "$out/stderr-8")'"
xdotool search --onlyvisible --name "Skorvane" >/dev/null 2>&1 && fail "depth 8: a window stayed"
echo "depth 8: '$want', status 1"
