#!/usr/bin/env bash
# The built viewer in a real window, each dialog opened and closed and a
# file opened ROUNDS times (200 unless given): the resident size must level
# off, staying within 1 MB of where it stood after the first 20 rounds.
# SOAK_KINDS chooses the rounds' steps among "info palette file".
set -euo pipefail
viewer=$1
rounds=${2:-200}
. "$(dirname "$0")/../scripts/xvfb-lib.sh"

work=$(mktemp -d)
python3 "$(dirname "$0")/ramp-fits.py" "$work/ramp.fits"
xvfb_start
trap 'xvfb_stop; rm -rf "$work"' EXIT
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$viewer") &
pid=$!
wait_window "Skorvane"
wait_focus "Skorvane"

rss() { awk '/VmRSS/{print $2}' /proc/$pid/status; }
# steady_rss: the resident size once the viewer has handed back what it
# frees after a dialog (which it does once nothing waits): the same in five
# readings in a row, polled 50 ms apart, with the process asleep waiting
# for input.
last_rss= same=0
rss_steady() {
  local now state
  state=$(awk '{print $3}' /proc/$pid/stat)
  now=$(rss)
  if [ "$state" = S ] && [ "$now" = "$last_rss" ]; then
    same=$((same + 1))
  else
    same=0
  fi
  last_rss=$now
  [ "$same" -ge 4 ]
}
steady_rss() {
  last_rss= same=0
  poll 30 rss_steady || fail "the resident size did not settle"
  echo "$last_rss"
}

# open_dialog KEYS ITEM NAME: opens a menu of the bar, picks the item, and waits
# for the window NAME.
open_dialog() {
  menu $pid "$1" "$2" || fail "the menu did not open"
  wait_window "$3" || fail "'$3' did not appear"
  wait_focus "$3" || fail "'$3' did not get the focus"
}
until_gone() {
  wait_gone "$1" || fail "'$1' did not close"
  wait_focus "Skorvane\\|ramp.fits" || fail "the main window did not get the focus back"
}

kinds=${SOAK_KINDS:-info palette file}
round() {
  for kind in $kinds; do
    case $kind in
    info)
      open_dialog alt+h p "Product Info"
      xdotool key Return
      until_gone "Product Info" ;;
    palette)
      open_dialog alt+p c "Palette controler"
      xdotool key Tab Tab Return
      until_gone "Palette controler" ;;
    file)
      open_dialog alt+f n "Open new FITS file"
      xdotool type --delay 0 "$work/ramp.fits"
      xdotool key Return
      until_gone "Open new FITS file" ;;
    esac
  done
}

for i in $(seq 20); do round; done
settled=$(steady_rss)
for i in $(seq 21 "$rounds"); do
  round
  [ -n "${SOAK_TRACE:-}" ] && [ $((i % 20)) = 0 ] && echo "round $i: $(rss) kB"
done
final=$(steady_rss)
echo "resident size after 20 rounds: $settled kB; after $rounds: $final kB"
[ $((final - settled)) -le 1024 ] || fail "the resident size grew by $((final - settled)) kB"

menu $pid alt+f q || fail "the menu did not open"
status=0
wait $pid || status=$?
[ $status = 0 ] || fail "the viewer ended with status $status"
echo "viewer soak: ok"
