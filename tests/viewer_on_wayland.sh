#!/usr/bin/env bash
# Runs the viewer's in-process Wayland test under a headless Weston (pixman
# renderer, so that its screenshooter can read the screen back), in a
# Wayland session with no X display: Qt picks its Wayland platform itself.
set -euo pipefail
tests=$1
work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
weston --backend=headless-backend.so --use-pixman --socket=wayland-skorvane --width=1024 --height=768 \
  --debug --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 300); do
  [ -S "$XDG_RUNTIME_DIR/wayland-skorvane" ] && break
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/wayland-skorvane" ] || { echo "FAIL: weston did not start"; cat "$work/weston.log"; exit 1; }
status=0
env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-skorvane \
  "$tests" --gtest_filter='ViewerOnWayland.*' >"$work/out" 2>&1 || status=$?
grep -v "^This plugin does not support" "$work/out"
[ "$status" = 0 ] || exit "$status"
grep -q "SKIPPED" "$work/out" && { echo "FAIL: the test was skipped"; exit 1; }
grep -q "PASSED  \] [1-9]" "$work/out" || { echo "FAIL: no test ran"; exit 1; }
exit 0
