#!/usr/bin/env bash
# The built viewer on a desktop as users run it: with no display and with
# an unreachable one (one line, status 1, at once), then under a light
# window manager (openbox): the frame's outer rectangle where it was asked,
# a dialog that stays with its owner, and a right-click that opens nothing.
set -euo pipefail
viewer=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
fail() { echo "FAIL: $*"; exit 1; }

# No display, then a display nobody serves: status 1 and one line, within
# a second.
free=59
while [ -e /tmp/.X11-unix/X$free ]; do free=$((free + 1)); done
for case in unset ":$free"; do
  start=$(date +%s%N)
  status=0
  if [ "$case" = unset ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$viewer" 2>"$out/stderr" >/dev/null || status=$?
    want="skorvane: cannot open the display: DISPLAY is not set"
  else
    env -u QT_QPA_PLATFORM DISPLAY="$case" "$viewer" 2>"$out/stderr" >/dev/null || status=$?
    want="skorvane: cannot open the display \"$case\""
  fi
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [ $status = 1 ] || fail "display $case: status $status"
  [ "$(cat "$out/stderr")" = "$want" ] || fail "display $case: stderr was '$(cat "$out/stderr")'"
  [ $ms -lt 1000 ] || fail "display $case: took $ms ms"
  echo "display $case: status 1, '$want', $ms ms"
done

xvfb_start
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; xvfb_stop' EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
  sleep 0.1
done
# The window manager announces itself before it is ready to frame windows.
sleep 1

work=$(mktemp -d)
(cd "$work" && QT_QPA_PLATFORM=xcb "$viewer") &
pid=$!
wait_window "Skorvane"
frame=$(xdotool search --onlyvisible --name "Skorvane" | head -n 1)

# The outer rectangle: the client window grown by the frame extents.
outer() {
  local x y w h l r t b
  sleep 0.5
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X:/{print "x="$4} /Absolute upper-left Y:/{print "y="$4} /Width:/{print "w="$2} /Height:/{print "h="$2}')"
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((768 - (y - t) - (h + t + b))) $((w + l + r)) $((h + t + b))"
}
geometry=$(outer "$frame")
[ "$geometry" = "100 100 400 400" ] || fail "the framed window stands at $geometry (x, y from the bottom, cx, cy)"
echo "frame under openbox: $geometry"

# A right-click on the picture opens no menu.
before=$(xdotool search --onlyvisible --name "" 2>/dev/null | wc -l)
xdotool mousemove --window "$frame" 200 200 click 3
sleep 0.5
after=$(xdotool search --onlyvisible --name "" 2>/dev/null | wc -l)
[ "$before" = "$after" ] || fail "a right-click opened a window"
xdotool key Escape

# A dialog: transient for its owner, no maximise; minimising it takes the
# owner along, and the owner brings it back.
xdotool windowactivate --sync "$frame" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+h; sleep 0.4; xdotool key p
wait_window "Product Info"
dialog=$(xdotool search --onlyvisible --name "Product Info" | head -n 1)
xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "window id" || fail "the dialog is not transient for its owner"
xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "the dialog can be maximised"
xdotool windowminimize "$dialog"
sleep 0.7
xwininfo -id "$frame" | grep -q IsViewable && fail "the owner stayed while its dialog was minimised"
xdotool windowactivate "$frame" >/dev/null 2>&1 || true
sleep 0.7
xwininfo -id "$dialog" | grep -q IsViewable || fail "the dialog did not come back with its owner"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool key Return
sleep 0.5
xdotool search --onlyvisible --name "Product Info" >/dev/null 2>&1 && fail "OK did not close the dialog"

xdotool windowactivate --sync "$frame" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+f; sleep 0.4; xdotool key q
status=0
wait $pid || status=$?
[ $status = 0 ] || fail "the viewer ended with status $status"
rm -rf "$work"
echo "viewer on a desktop: ok"
