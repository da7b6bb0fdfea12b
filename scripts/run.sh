#!/usr/bin/env bash
# Installs what the viewer needs, builds it, writes sample FITS files into
# samples/, and starts the viewer there so that File > New offers them.
# With no display, it runs the viewer on a virtual one instead, opens a
# sample as a user would, and saves a screenshot of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target skorvane skorvane-tool
python3 scripts/make-samples.py samples >/dev/null
viewer=$PWD/build/shell/skorvane

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd samples
  exec "$viewer"
fi

. scripts/xvfb-lib.sh
xvfb_start
trap xvfb_stop EXIT
(cd samples && QT_QPA_PLATFORM=xcb "$viewer") &
pid=$!
wait_window "Skorvane"
sleep 1
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key n
wait_window "Open new FITS file"
sleep 0.5
xdotool type --delay 20 "$PWD/samples/stars-float.fits"
xdotool key Return
sleep 2
shot=$PWD/samples/screenshot.png
win=$(xdotool search --onlyvisible --name "stars-float.fits" | head -n 1)
import -window root -crop "$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} /Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print w"x"h"+"x"+"y}')" "$shot"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key q
wait $pid || true
echo "No display here: the viewer ran on a virtual one. Its window, with a sample open: $shot"
