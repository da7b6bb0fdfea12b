#!/usr/bin/env bash
# The layer in a real window: the demo draws two bands of palette indices
# (red, green); its Animate command recolours them (blue, yellow) without a
# redraw; Quit ends it with status 0.
set -euo pipefail
demo=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"
. "$(dirname "$0")/../../scripts/xvfb-lib.sh"
xvfb_start
trap xvfb_stop EXIT
"$demo" &
pid=$!
wait_window "Palette demo"
wait_focus "Palette demo"
# The frame's top left stands at (100, 768 - 100 - 200); sample the lower
# part of each band.
left_x=150; right_x=300; y=$((768 - 100 - 40))
before_left=$(wait_pixel "$out/demo-before.png" $left_x $y "255,0,0")
before_right=$(pixel "$out/demo-before.png" $right_x $y)
xdotool key --clearmodifiers alt+a
after_left=$(wait_pixel "$out/demo-after.png" $left_x $y "0,0,255")
after_right=$(pixel "$out/demo-after.png" $right_x $y)
xdotool key --clearmodifiers alt+q
status=0
wait $pid || status=$?
echo "before: $before_left $before_right; after: $after_left $after_right; exit $status"
[ "$before_left" = "255,0,0" ] && [ "$before_right" = "0,255,0" ] &&
  [ "$after_left" = "0,0,255" ] && [ "$after_right" = "255,255,0" ] && [ $status = 0 ]
