#!/usr/bin/env bash
# Launch to picture against the least a viewer of this design can do: a
# bare Qt 6 window's launch to its first pixels (bench/bare-window.cpp)
# plus the floor of reading the file (floor.c: a fresh process reads the
# samples into doubles and finds their range on every core). The three are
# measured in one run, alternately, page cache warm, on a virtual display;
# pictures are caught on the screen by bench/picture-wait.c. Prints the
# medians and skorvane / (bare + floor).
# Run by hand: bash bench/compare-floor.sh [BUILD_DIR] [ROUNDS]
# (COMPARE_FILES="16384 16" picks the sizes and BITPIX values; FLOOR_SOURCE
# names floor.c, ../shared/bench/floor.c by default; COMPARE_VIEWER names
# another build of the viewer to time in the same rounds, as "other".)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
viewer=$PWD/$build/shell/skorvane
floor_source=${FLOOR_SOURCE:-$PWD/../shared/bench/floor.c}
work=${SKORVANE_BENCH_DIR:-/tmp/skorvane-bench}
mkdir -p "$work"
gcc -O2 bench/picture-wait.c -o "$work/picture-wait" -lX11
gcc -O2 "$floor_source" -o "$work/floor" -lpthread
# shellcheck disable=SC2046
g++ -O2 -fPIC bench/bare-window.cpp -o "$work/bare-window" $(pkg-config --cflags --libs Qt6Widgets)
# shellcheck disable=SC2086
files=$(/usr/bin/python3 bench/make-large.py "$work" ${COMPARE_FILES:-4096 16 4096 -32 8192 -32 16384 16})

. scripts/xvfb-lib.sh
xvfb_start 24 1280x1024
trap 'xvfb_stop' EXIT
export QT_QPA_PLATFORM=xcb

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
# launch NAME X Y CMD...: seconds from launch to the dark block at (X, Y)
# of the window NAME; the program is ended after.
launch() {
  local name=$1 x=$2 y=$3 t0 t p
  shift 3
  t0=$(date +%s%N)
  "$@" 2>/dev/null &
  p=$!
  t=$("$work/picture-wait" "$name" "$x" "$y" "$t0")
  kill $p 2>/dev/null; wait $p 2>/dev/null || true
  poll 30 not_shown "$name" || true
  echo "$t"
}

other=${COMPARE_VIEWER:-}
printf '%-22s %9s %9s %9s %9s %7s' file skorvane bare floor bare+floor ratio
[ -z "$other" ] || printf ' %9s %7s' other ratio
echo
for f in $files; do
  cat "$f" >/dev/null
  a=() b=() c=() o=()
  for _ in $(seq "$rounds"); do
    [ -z "$other" ] || o+=("$(launch "$(basename "$f")" 180 180 "$other" "$f")")
    a+=("$(launch "$(basename "$f")" 180 180 "$viewer" "$f")")
    b+=("$(launch bare-window 180 180 "$work/bare-window")")
    c+=("$("$work/floor" "$f" | cut -d' ' -f1)")
  done
  ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
  mc=$(printf '%s\n' "${c[@]}" | median)
  sum=$(echo "$mb + $mc" | bc)
  printf '%-22s %8ss %8ss %8ss %8ss %7s' "$(basename "$f")" "$ma" "$mb" "$mc" "$sum" \
    "$(echo "scale=2; $ma / $sum" | bc)"
  if [ -n "$other" ]; then
    mo=$(printf '%s\n' "${o[@]}" | median)
    printf ' %8ss %7s' "$mo" "$(echo "scale=2; $mo / $sum" | bc)"
  fi
  echo
done
