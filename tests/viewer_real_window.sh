#!/usr/bin/env bash
# The built viewer in a real window under Xvfb, driven from the keyboard as
# a user would: open a fixture file, check the grey levels on the screen,
# raise the contrast with the slope slider, invert, and quit. Every step
# waits for what it needs to see (a window, the focus, a pixel), never for
# a fixed time.
set -euo pipefail
viewer=$1
tool=$2
out=${3:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
# A 64 x 32 16-bit image whose sample is its column: Min 0, Max 63.
python3 "$(dirname "$0")/ramp-fits.py" "$work/ramp.fits"
xvfb_start
trap 'xvfb_stop; rm -rf "$work"' EXIT
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$viewer") &
pid=$!
wait_window "Skorvane"
wait_focus "Skorvane"

# The frame's top left stands at (100, 768 - 100 - 400) with no window
# manager; the client's lower left is the frame's. Pixel (x, y) of the image
# lies at client (168 + x, 184 + y), screen (268 + x, 667 - 184 - y).
grey() { pixel "$1" $((268 + $2)) $((483 - $3)) | cut -d, -f2; }


menu $pid alt+f n || fail "the menu did not open"
wait_window "Open new FITS file"
wait_focus "Open new FITS file"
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
# The caption is now the file's path.
wait_focus "ramp.fits"
menu $pid alt+p c || fail "the menu did not open"
wait_window "Palette controler"
wait_focus "Palette controler"
for _ in $(seq 25); do xdotool key Right; done
# The ramp rises faster: column 10 well above its grey of 40 before.
contrast_up() { [ "$(grey "$1" 10 5)" -gt 60 ] && [ "$(grey "$1" 63 5)" = 255 ]; }
shot_until "$out/viewer-contrast.png" contrast_up "$out/viewer-contrast.png" || fail "the contrast did not rise"
prev=-1
for x in 0 5 10 20 30 40; do
  g=$(grey "$out/viewer-contrast.png" $x 5)
  [ "$g" -ge "$prev" ] || fail "the ramp does not rise at column $x"
  prev=$g
done
xdotool key Tab Tab Return
wait_gone "Palette controler" || fail "OK did not close the controller"

# Invert: the ramp now falls.
wait_focus "ramp.fits"
menu $pid alt+p i || fail "the menu did not open"
falls() { [ "$(grey "$1" 0 5)" -gt "$(grey "$1" 40 5)" ]; }
shot_until "$out/viewer-inverted.png" falls "$out/viewer-inverted.png" || fail "not inverted"

menu $pid alt+f q || fail "the menu did not open"
status=0
wait $pid || status=$?
[ $status = 0 ] || fail "the viewer ended with status $status"
echo "viewer in a real window: ok"
