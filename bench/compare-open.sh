#!/usr/bin/env bash
# Time to picture, Skorvane against SAOImage DS9 (Debian saods9, xpa-tools),
# whole processes on a virtual display, page cache warm, alternately, three
# times each: (a) `skorvane FILE` and (b) `ds9 FILE` from launch to the
# picture; (c) a file opened in a running viewer (File > New, OK) against
# `xpaset -p ds9 file FILE` in a running DS9. The picture counts as shown
# when the block of screen pixels where it is drawn turns to dark sky
# (bench/picture-wait.c polls it). Prints the medians and the ratios, and
# (d) a file opened in the running viewer right after one of the same size.
# Run by hand: bash bench/compare-open.sh [BUILD_DIR] [ROUNDS]
# (COMPARE_FILES="16384 16" picks the sizes and BITPIX values to run;
# COMPARE_GZ=1 opens gzip -6 copies of them, FILE.fits.gz, instead.)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
viewer=$PWD/$build/shell/skorvane
for tool in ds9:saods9 xpaset:xpa-tools gcc:gcc; do
  command -v "${tool%%:*}" >/dev/null || apt-get install -y "${tool#*:}" libx11-dev >/dev/null
done
[ -e /usr/include/X11/Xlib.h ] || apt-get install -y libx11-dev >/dev/null
work=${SKORVANE_BENCH_DIR:-/tmp/skorvane-bench}
mkdir -p "$work"
gcc -O2 bench/picture-wait.c -o "$work/picture-wait" -lX11
wait_picture() { "$work/picture-wait" "$@"; }
# shellcheck disable=SC2086
files=$(/usr/bin/python3 bench/make-large.py "$work" ${COMPARE_FILES:-4096 16 4096 -32 8192 -32 16384 16})
if [ "${COMPARE_GZ:-}" = 1 ]; then
  for f in $files; do [ -e "$f.gz" ] || gzip -6 -n -k "$f"; done
  files=$(for f in $files; do echo "$f.gz"; done)
fi
# A bright small picture to open first, for the opens into a running viewer.
/usr/bin/python3 - "$work/bright.fits" <<'PY'
import struct, sys
cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
         "NAXIS1  =                   64", "NAXIS2  =                   64", "END"]
head = "".join(c.ljust(80) for c in cards)
head += " " * (-len(head) % 2880)
data = b"".join(struct.pack(">h", 0 if i == 0 else 1000) for i in range(64 * 64))
open(sys.argv[1], "wb").write(head.encode() + data + b"\0" * (-len(data) % 2880))
PY

Xvfb :73 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:73
trap 'kill $xvfb ${sk:-} ${ds:-} 2>/dev/null || true' EXIT
sleep 1
export QT_QPA_PLATFORM=xcb

# Where each draws: Skorvane's client point (200, 200) of its 400 x 400
# frame; the middle of DS9's image frame.
sk_at="180 180"
ds_at="353 470"
median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
ratio() { echo "scale=2; $1 / $2" | bc; }

launch_skorvane() {
  local t0 t
  t0=$(date +%s%N)
  (cd "$work" && exec "$viewer" "$1" 2>/dev/null) &
  t=$(wait_picture "$(basename "$1")" $sk_at "$t0")
  kill $! 2>/dev/null; wait $! 2>/dev/null || true
  echo "$t"
}
launch_ds9() {
  local t0 t
  t0=$(date +%s%N)
  ds9 "$1" >/dev/null 2>&1 &
  t=$(wait_picture "SAOImage" $ds_at "$t0")
  kill $! 2>/dev/null; wait $! 2>/dev/null || true
  sleep 0.5
  echo "$t"
}

printf '%-22s %10s %10s %6s %12s %12s %6s %12s\n' file "skorvane" "ds9" ratio "skv-running" "ds9-running" ratio \
  "skv-samesize"
for f in $files; do
  cat "$f" >/dev/null
  a=() b=() c=() d=() e=()
  same=$work/same-$(basename "$f")
  [ -e "$same" ] || cp "$f" "$same"
  for _ in $(seq "$rounds"); do
    a+=("$(launch_skorvane "$f")")
    b+=("$(launch_ds9 "$f")")
  done
  # A running Skorvane, a bright picture shown, then File > New on f.
  (cd "$work" && exec "$viewer" "$work/bright.fits" 2>/dev/null) &
  sk=$!
  sleep 1.5
  for _ in $(seq "$rounds"); do
    xdotool key --clearmodifiers alt+f; sleep 0.3; xdotool key n; sleep 0.8
    xdotool type --delay 0 "$f"
    t0=$(date +%s%N)
    xdotool key Return
    c+=("$(wait_picture "$(basename "$f")" $sk_at "$t0")")
    # (d) Then a second file of the same size (a copy under another name).
    xdotool key --clearmodifiers alt+f; sleep 0.3; xdotool key n; sleep 0.8
    xdotool type --delay 0 "$same"
    t0=$(date +%s%N)
    xdotool key Return
    e+=("$(wait_picture "$(basename "$same")" $sk_at "$t0")")
    xdotool key --clearmodifiers alt+f; sleep 0.3; xdotool key n; sleep 0.8
    xdotool type --delay 0 "$work/bright.fits"; xdotool key Return; sleep 1
  done
  kill $sk 2>/dev/null; wait $sk 2>/dev/null || true
  # A running DS9, the bright picture shown, then the file through XPA.
  ds9 "$work/bright.fits" >/dev/null 2>&1 &
  ds=$!
  sleep 3
  for _ in $(seq "$rounds"); do
    t0=$(date +%s%N)
    xpaset -p ds9 file "$f"
    d+=("$(wait_picture "SAOImage" $ds_at "$t0")")
    xpaset -p ds9 file "$work/bright.fits"; sleep 1
  done
  kill $ds 2>/dev/null; wait $ds 2>/dev/null || true
  ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
  mc=$(printf '%s\n' "${c[@]}" | median); md=$(printf '%s\n' "${d[@]}" | median)
  me=$(printf '%s\n' "${e[@]}" | median)
  printf '%-22s %9ss %9ss %6s %11ss %11ss %6s %11ss\n' "$(basename "$f")" "$ma" "$mb" "$(ratio "$ma" "$mb")" \
    "$mc" "$md" "$(ratio "$mc" "$md")" "$me"
done
