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
sleep 0.5

# appears NAME: polls every 20 ms, for 2 s at most; until_gone NAME likewise.
appears() {
  for _ in $(seq 100); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0; sleep 0.02; done
  return 1
}
until_gone() {
  for _ in $(seq 250); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0; sleep 0.02; done
  fail "'$1' did not close"
}
rss() { awk '/VmRSS/{print $2}' /proc/$pid/status; }

# menu KEYS ITEM NAME: opens a menu from the bar and picks the item, until
# the window NAME shows. A key that comes while the menu is still opening
# can go astray in the driving, so the driver tries again a few times.
open_menu() {
  for _ in 1 2 3; do
    xdotool key --clearmodifiers "$1"
    sleep 0.15
    xdotool key "$2"
    appears "$3" && return 0
    xdotool key Escape Escape
  done
  fail "'$3' did not appear"
}

kinds=${SOAK_KINDS:-info palette file}
round() {
  for kind in $kinds; do
    case $kind in
    info)
      open_menu alt+h p "Product Info"
      xdotool key Return
      until_gone "Product Info" ;;
    palette)
      open_menu alt+p c "Palette controler"
      xdotool key Tab Tab Return
      until_gone "Palette controler" ;;
    file)
      open_menu alt+f n "Open new FITS file"
      xdotool type --delay 0 "$work/ramp.fits"
      xdotool key Return
      until_gone "Open new FITS file" ;;
    esac
  done
}

for i in $(seq 20); do round; done
sleep 0.5
settled=$(rss)
for i in $(seq 21 "$rounds"); do
  round
  [ -n "${SOAK_TRACE:-}" ] && [ $((i % 20)) = 0 ] && echo "round $i: $(rss) kB"
done
sleep 0.5
final=$(rss)
echo "resident size after 20 rounds: $settled kB; after $rounds: $final kB"
[ $((final - settled)) -le 1024 ] || fail "the resident size grew by $((final - settled)) kB"

xdotool key --clearmodifiers alt+f q
status=0
wait $pid || status=$?
[ $status = 0 ] || fail "the viewer ended with status $status"
echo "viewer soak: ok"
