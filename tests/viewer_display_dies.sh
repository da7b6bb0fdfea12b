#!/usr/bin/env bash
# The display dies while the viewer starts: `skorvane FILE` is launched on a
# fresh Xvfb, or on a fresh headless Weston, and the server is killed at one
# moment of the start-up: a delay after the launch (the variable under
# test, from before Qt connects to after the window is up), or once the
# viewer has made its first X window, once its frame is mapped, once the
# picture is on the screen. Each time the viewer must end with status 1 and
# one line naming the display: no abort, no core, no toolkit messages.
# usage: viewer_display_dies.sh VIEWER [OUTDIR]
set -euo pipefail
viewer=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
runtime_dir "$work"
python3 "$(dirname "$0")/ramp-fits.py" "$work/ramp.fits"
weston_pid=
trap 'xvfb_stop; [ -n "$weston_pid" ] && kill -9 $weston_pid 2>/dev/null; rm -rf "$work"' EXIT
# A crash would leave no core behind to fill the disk; its status tells.
ulimit -c 0

# ends_with_one_line CASE STDERR WANT...: the viewer's stderr is exactly one
# of the lines WANT.
ends_with_one_line() {
  local case=$1 err=$2 status=$3
  shift 3
  [ "$status" != 124 ] || fail "$case: the viewer still ran 20 s after its display died"
  [ "$status" = 1 ] || fail "$case: status $status, stderr: $(head -c 600 "$err")"
  [ "$(wc -l <"$err")" = 1 ] || fail "$case: $(wc -l <"$err") lines on stderr: $(head -c 600 "$err")"
  local line
  line=$(cat "$err")
  for want in "$@"; do
    [ "$line" = "$want" ] && { echo "$case: status 1, '$line'"; return 0; }
  done
  fail "$case: stderr was '$line'"
}

x_window_made() { xdotool search --class skorvane >/dev/null 2>&1; }
x_frame_mapped() { xdotool search --onlyvisible --name "ramp.fits" >/dev/null 2>&1; }
# Column 31 of the ramp shows grey 124 at (299, 478) with no window manager.
x_picture_shown() { screenshot "$work/shot.png" 2>/dev/null && pixel_is "$work/shot.png" 299 478 "124,124,124"; }

# x_case MOMENT: a delay in milliseconds, or the name of a state to wait for.
x_case() {
  local moment=$1 status=0
  xvfb_start
  local display=$DISPLAY
  QT_QPA_PLATFORM=xcb timeout 20 "$viewer" "$work/ramp.fits" 2>"$out/x-$moment.err" >/dev/null &
  pid=$!
  case $moment in
    window) poll 30 x_window_made || fail "X, $moment: no window was made" ;;
    mapped) poll 30 x_frame_mapped || fail "X, $moment: the frame was not mapped" ;;
    picture) poll 30 x_picture_shown || fail "X, $moment: the picture did not show" ;;
    *) sleep "$(printf '0.%03d' "$moment")" ;;
  esac
  kill -9 "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  wait "$pid" || status=$?
  pid=
  ends_with_one_line "X killed at $moment" "$out/x-$moment.err" "$status" \
    "skorvane: cannot open the display \"$display\"" "skorvane: lost the connection to the display \"$display\""
}

# Every few milliseconds of the first tenth of a second, where the phases
# of Qt's start lie (before it connects, while it connects, while it asks
# the server what it has), then later.
for moment in $(seq 0 4 100) 120 160 200 window mapped picture; do
  x_case "$moment"
done

# On Wayland the moments are delays: nothing outside the compositor sees
# the viewer's surfaces.
if command -v weston >/dev/null; then
  for moment in $(seq 0 3 60) 80 100 200; do
    status=0
    rm -f "$XDG_RUNTIME_DIR/wayland-dies"
    weston --backend=headless-backend.so --use-pixman --socket=wayland-dies --width=1024 --height=768 \
      --idle-time=0 >"$work/weston.log" 2>&1 &
    weston_pid=$!
    poll 30 test -S "$XDG_RUNTIME_DIR/wayland-dies" || fail "weston did not start: $(cat "$work/weston.log")"
    env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-dies \
      timeout 20 "$viewer" "$work/ramp.fits" 2>"$out/wayland-$moment.err" >/dev/null &
    pid=$!
    sleep "$(printf '0.%03d' "$moment")"
    kill -9 "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=
    wait "$pid" || status=$?
    pid=
    ends_with_one_line "Weston killed at $moment" "$out/wayland-$moment.err" "$status" \
      'skorvane: cannot open the display: no Wayland compositor at "wayland-dies"' \
      'skorvane: lost the connection to the display "wayland-dies"'
  done
fi
