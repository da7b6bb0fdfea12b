#!/usr/bin/env bash
# skorvane-tool render against fitspng (Debian's package), whole processes,
# interleaved, page cache warm, on 4096 x 4096 star fields in 16-bit and
# -32 and on pure Gaussian noise: prints each one's median time, the
# ratio, and the PNG sizes; skorvane-tool thumbnail against render and
# against reading the file once (cat FILE > /dev/null) and, for a 16-bit
# file, against the least work a thumbnail asks for (bench/thumbnail-floor.cpp:
# every sample's grey added up on every core, nothing else); and for a gzip -6
# copy of each, reading it whole (info: inflate, widen, range) and its
# thumbnail against gzip -dc.
# Run by hand: bash bench/compare-render.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-7}
tool=$PWD/$build/tools/skorvane-tool
command -v fitspng >/dev/null || apt-get install -y fitspng >/dev/null
work=${SKORVANE_BENCH_DIR:-/tmp/skorvane-bench}
mkdir -p "$work"
files=$(/usr/bin/python3 bench/make-large.py "$work" 4096 16 4096 -32 4096 noise16 4096 noise-32)
g++ -O2 -pthread bench/thumbnail-floor.cpp -o "$work/thumbnail-floor"

# seconds CMD...: the wall time of one run.
seconds() {
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s%N)
  echo "scale=4; ($e - $s) / 1000000000" | bc
}
median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

for f in $files; do
  cat "$f" >/dev/null
  [ -e "$f.gz" ] || gzip -6 -n -k "$f"
  ours=() theirs=() thumbs=() cats=() floors=() gzinfo=() gzthumbs=() gunzips=()
  sixteen=$(head -c 2880 "$f" | grep -c -a 'BITPIX  =                   16' || true)
  for _ in $(seq "$rounds"); do
    ours+=("$(seconds "$tool" render "$f" "$work/ours.png")")
    theirs+=("$(seconds fitspng -f line -o "$work/theirs.png" "$f")")
    thumbs+=("$(seconds "$tool" thumbnail "$f" "$work/thumb.png")")
    cats+=("$(seconds sh -c 'exec cat "$1" >/dev/null' cat "$f")")
    [ "$sixteen" = 0 ] || floors+=("$(seconds "$work/thumbnail-floor" "$f")")
    gzinfo+=("$(seconds "$tool" info "$f.gz")")
    gzthumbs+=("$(seconds "$tool" thumbnail "$f.gz" "$work/thumb.png")")
    gunzips+=("$(seconds sh -c 'exec gzip -dc "$1" >/dev/null' gzip "$f.gz")")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  t=$(printf '%s\n' "${thumbs[@]}" | median)
  c=$(printf '%s\n' "${cats[@]}" | median)
  gi=$(printf '%s\n' "${gzinfo[@]}" | median)
  gt=$(printf '%s\n' "${gzthumbs[@]}" | median)
  gd=$(printf '%s\n' "${gunzips[@]}" | median)
  printf '%s: render %.3f s, fitspng %.3f s, ratio %.2f; PNG %d bytes against %d; thumbnail %.3f s, %.2f of render\n' \
    "$(basename "$f")" "$a" "$b" "$(echo "scale=4; $a / $b" | bc)" "$(stat -c %s "$work/ours.png")" \
    "$(stat -c %s "$work/theirs.png")" "$t" "$(echo "scale=4; $t / $a" | bc)"
  printf '  thumbnail against cat: %.3f s against %.3f s, ratio %.2f\n' "$t" "$c" "$(echo "scale=4; $t / $c" | bc)"
  if [ "$sixteen" != 0 ]; then
    fl=$(printf '%s\n' "${floors[@]}" | median)
    printf '  the least work of a thumbnail: %.3f s, %.2f of cat, %.2f of the thumbnail\n' "$fl" \
      "$(echo "scale=4; $fl / $c" | bc)" "$(echo "scale=4; $fl / $t" | bc)"
  fi
  printf '  .gz: info %.3f s, thumbnail %.3f s, gzip -dc %.3f s: ratios %.2f and %.2f\n' "$gi" "$gt" "$gd" \
    "$(echo "scale=4; $gi / $gd" | bc)" "$(echo "scale=4; $gt / $gd" | bc)"
done
