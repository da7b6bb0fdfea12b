#!/usr/bin/env bash
# The built viewer in a real window under Xvfb, driven from the keyboard as
# a user would: open a fixture file, check the grey levels on the screen,
# raise the contrast with the slope slider, invert, and quit.
set -euo pipefail
viewer=$1
tool=$2
out=${3:-$(mktemp -d)}
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
# A 64 x 32 16-bit image whose sample is its column: Min 0, Max 63.
python3 "$(dirname "$0")/ramp-fits.py" "$work/ramp.fits"
xvfb_start
trap 'xvfb_stop; rm -rf "$work"' EXIT
(cd "$work" && QT_QPA_PLATFORM=xcb "$viewer") &
pid=$!
wait_window "Skorvane"
sleep 1

# The frame's top left stands at (100, 768 - 100 - 400) with no window
# manager; the client's lower left is the frame's. Pixel (x, y) of the image
# lies at client (168 + x, 184 + y), screen (268 + x, 667 - 184 - y).
grey() { pixel "$1" $((268 + $2)) $((483 - $3)) | cut -d, -f2; }
fail() { echo "FAIL: $*"; kill $pid 2>/dev/null; exit 1; }

xdotool key --clearmodifiers alt+f; sleep 0.4; xdotool key n
wait_window "Open new FITS file"; sleep 0.4
xdotool type --delay 15 "$work/ramp.fits"; xdotool key Return
# Column 31 shows grey 4 x 31 once the picture is there.
wait_pixel "$out/viewer-open.png" $((268 + 31)) $((483 - 5)) "124,124,124" >/dev/null
for x in 0 10 31 62 63; do
  want=$(( 4 * (x * 64 / 63 > 63 ? 63 : x * 64 / 63) ))
  got=$(grey "$out/viewer-open.png" $x 5)
  [ "$got" = "$want" ] || fail "column $x shows grey $got, expected $want"
done
[ "$(grey "$out/viewer-open.png" -1 5)" = 255 ] || fail "left of the image is not the white background"

# Contrast up: the slope slider has the focus when the controller opens.
xdotool key --clearmodifiers alt+p; sleep 0.4; xdotool key c
wait_window "Palette controler"; sleep 0.5
for _ in $(seq 25); do xdotool key Right; done
sleep 1
screenshot "$out/viewer-contrast.png"
prev=-1
for x in 0 5 10 20 30 40; do
  g=$(grey "$out/viewer-contrast.png" $x 5)
  [ "$g" -ge "$prev" ] || fail "the ramp does not rise at column $x"
  prev=$g
done
[ "$(grey "$out/viewer-contrast.png" 10 5)" -gt 40 ] || fail "the contrast did not rise"
[ "$(grey "$out/viewer-contrast.png" 63 5)" = 255 ] || fail "the top is not saturated"
xdotool key Tab Tab Return
sleep 0.8
xdotool search --onlyvisible --name "Palette controler" >/dev/null 2>&1 && fail "OK did not close the controller"

# Invert: the ramp now falls.
xdotool key --clearmodifiers alt+p; sleep 0.4; xdotool key i
sleep 1
screenshot "$out/viewer-inverted.png"
[ "$(grey "$out/viewer-inverted.png" 0 5)" -gt "$(grey "$out/viewer-inverted.png" 40 5)" ] || fail "not inverted"

xdotool key --clearmodifiers alt+f; sleep 0.4; xdotool key q
status=0
wait $pid || status=$?
[ $status = 0 ] || fail "the viewer ended with status $status"
echo "viewer in a real window: ok"
