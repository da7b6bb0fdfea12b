#!/usr/bin/env bash
# The built viewer on a desktop as users run it, under a light window
# manager (openbox): the frame's outer rectangle where it was asked, a
# dialog that stays with its owner, and a right-click that opens nothing.
# Every step waits for what it needs to see, never for a fixed time.
set -euo pipefail
viewer=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/../scripts/xvfb-lib.sh"

xvfb_start
# openbox runs its --startup command once it is ready to frame windows
# (it claims the screen earlier than that).
rm -f "$out/openbox-ready"
openbox --startup "touch $out/openbox-ready" >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; xvfb_stop' EXIT
wm_ready() { [ -e "$out/openbox-ready" ]; }
poll 30 wm_ready || fail "openbox did not start"

work=$(mktemp -d)
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$viewer") &
pid=$!
wait_window "Skorvane"
frame=$(xdotool search --onlyvisible --name "Skorvane" | head -n 1)

# The outer rectangle: the client window grown by the frame extents, once
# the window manager has framed the window and the viewer placed it again.
outer() {
  local x y w h l r t b
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X:/{print "x="$4} /Absolute upper-left Y:/{print "y="$4} /Width:/{print "w="$2} /Height:/{print "h="$2}')"
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((768 - (y - t) - (h + t + b))) $((w + l + r)) $((h + t + b))"
}
placed() { [ "$(outer "$frame" 2>/dev/null)" = "100 100 400 400" ]; }
poll 30 placed || true
geometry=$(outer "$frame")
[ "$geometry" = "100 100 400 400" ] || fail "the framed window stands at $geometry (x, y from the bottom, cx, cy)"
echo "frame under openbox: $geometry"


# A right-click on the picture opens no menu: the viewer's windows stay
# one until the next thing it does (a menu of the bar, which must then be
# the second).
xdotool windowactivate --sync "$frame" >/dev/null 2>&1 || true
xdotool mousemove --window "$frame" 200 200 click 3
menu $pid alt+h p || fail "the menu did not open"
wait_window "Product Info"
[ "$(windows $pid)" = 2 ] || fail "a right-click opened a window"

# A dialog: transient for its owner, no maximise; minimising it takes the
# owner along, and the owner brings it back.
dialog=$(xdotool search --onlyvisible --name "Product Info" | head -n 1)
xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "window id" || fail "the dialog is not transient for its owner"
xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "the dialog can be maximised"
viewable() { xwininfo -id "$1" | grep -q IsViewable; }
hidden() { ! viewable "$1"; }
xdotool windowminimize "$dialog"
poll 30 hidden "$frame" || fail "the owner stayed while its dialog was minimised"
xdotool windowactivate "$frame" >/dev/null 2>&1 || true
poll 30 viewable "$dialog" || fail "the dialog did not come back with its owner"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
wait_focus "Product Info"
xdotool key Return
wait_gone "Product Info" || fail "OK did not close the dialog"

xdotool windowactivate --sync "$frame" >/dev/null 2>&1 || true
wait_focus "Skorvane"
menu $pid alt+f q || fail "the menu did not open"
status=0
wait $pid || status=$?
[ $status = 0 ] || fail "the viewer ended with status $status"
rm -rf "$work"
echo "viewer on a desktop: ok"
