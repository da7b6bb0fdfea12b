#!/usr/bin/env bash
# The built viewer where no display can be reached: with DISPLAY unset,
# with an X display nobody serves, and in a Wayland session whose
# compositor is not there, it prints one line and ends with status 1,
# promptly (a deadline of ten seconds catches a hang, not a slow machine).
# Needs no X server, no compositor and no window manager.
set -euo pipefail
viewer=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }

free=59
while [ -e /tmp/.X11-unix/X$free ]; do free=$((free + 1)); done
runtime=$(mktemp -d)
for case in unset ":$free" wayland; do
  start=$(date +%s%N)
  status=0
  if [ "$case" = unset ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE timeout 10 "$viewer" 2>"$out/stderr" >/dev/null || status=$?
    want="skorvane: cannot open the display: DISPLAY is not set"
  elif [ "$case" = wayland ]; then
    env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-nobody XDG_RUNTIME_DIR="$runtime" \
      timeout 10 "$viewer" 2>"$out/stderr" >/dev/null || status=$?
    want="skorvane: cannot open the display: no Wayland compositor at \"wayland-nobody\""
  else
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY="$case" timeout 10 "$viewer" 2>"$out/stderr" >/dev/null || status=$?
    want="skorvane: cannot open the display \"$case\""
  fi
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [ $status != 124 ] || fail "display $case: still running after 10 s"
  [ $status = 1 ] || fail "display $case: status $status"
  [ "$(cat "$out/stderr")" = "$want" ] || fail "display $case: stderr was '$(cat "$out/stderr")'"
  echo "display $case: status 1, '$want', $ms ms"
done
rm -rf "$runtime"
