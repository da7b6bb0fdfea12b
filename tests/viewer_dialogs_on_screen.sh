#!/usr/bin/env bash
# Every dialog, box and the file dialog of the built viewer lies wholly
# inside the screen, on screens of 1024 x 768, 1600 x 1200 and 1920 x 1080
# at scale factors 1, 1.5 and 2 (Qt's QT_SCALE_FACTOR): the window geometry
# is read from the X server (Xvfb, no window manager, so the available area
# is the whole screen).
set -euo pipefail
viewer=$1
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
runtime_dir "$work"
printf 'SIMPLE  =                    F' >"$work/bad.fits"
trap 'xvfb_stop; rm -rf "$work"' EXIT

# inside NAME W H: the window NAME lies within the W x H screen.
inside() {
  local id x y w h
  id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X:/{print "x="$4} /Absolute upper-left Y:/{print "y="$4} /Width:/{print "w="$2} /Height:/{print "h="$2}')"
  echo "    $1: ${w}x${h}+${x}+${y}"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$2" ] && [ $((y + h)) -le "$3" ]
}

# check NAME W H: waits for the window NAME, which must lie on the screen.
check() {
  wait_window "$1" || fail "'$1' did not appear"
  wait_focus "$1" || fail "'$1' did not get the focus"
  inside "$1" "$2" "$3" || fail "'$1' is not wholly on the ${2}x${3} screen"
}

for size in 1024x768 1600x1200 1920x1080; do
  for scale in 1 1.5 2; do
    echo "screen $size at scale $scale"
    xvfb_start 24 "$size"
    sw=${size%x*} sh=${size#*x}
    (cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale exec "$viewer" bad.fits) &
    pid=$!
    # The refused file's box, owned by the frame.
    check "Error Message" "$sw" "$sh"
    xdotool key Escape
    wait_gone "Error Message" || fail "the box did not close"
    wait_focus "Skorvane"
    menu $pid alt+h p || fail "the menu did not open"
    check "Product Info" "$sw" "$sh"
    xdotool key Return
    wait_gone "Product Info" || fail "Product Info did not close"
    wait_focus "Skorvane"
    menu $pid alt+p c || fail "the menu did not open"
    check "Palette controler" "$sw" "$sh"
    xdotool key Tab Tab Return
    wait_gone "Palette controler" || fail "the controller did not close"
    wait_focus "Skorvane"
    menu $pid alt+f n || fail "the menu did not open"
    check "Open new FITS file" "$sw" "$sh"
    xdotool key Escape
    # Cancel reads the refused file again: its box once more.
    check "Error Message" "$sw" "$sh"
    xdotool key Escape
    wait_gone "Error Message" || fail "the box did not close"
    wait_focus "Skorvane"
    menu $pid alt+f q || fail "the menu did not open"
    status=0
    wait $pid || status=$?
    [ $status = 0 ] || fail "the viewer ended with status $status"
    pid=
    xvfb_stop
  done
done
echo "dialogs on screen: ok"
