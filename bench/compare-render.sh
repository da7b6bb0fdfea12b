#!/usr/bin/env bash
# skorvane-tool render against fitspng (Debian's package), whole processes,
# interleaved, page cache warm, on 4096 x 4096 star fields in 16-bit and
# -32 and on pure Gaussian noise: prints each one's median time, the
# ratio, and the PNG sizes; and skorvane-tool thumbnail against render.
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
  ours=() theirs=() thumbs=()
  for _ in $(seq "$rounds"); do
    ours+=("$(seconds "$tool" render "$f" "$work/ours.png")")
    theirs+=("$(seconds fitspng -f line -o "$work/theirs.png" "$f")")
    thumbs+=("$(seconds "$tool" thumbnail "$f" "$work/thumb.png")")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  t=$(printf '%s\n' "${thumbs[@]}" | median)
  printf '%s: render %.3f s, fitspng %.3f s, ratio %.2f; PNG %d bytes against %d; thumbnail %.3f s, %.2f of render\n' \
    "$(basename "$f")" "$a" "$b" "$(echo "scale=4; $a / $b" | bc)" "$(stat -c %s "$work/ours.png")" \
    "$(stat -c %s "$work/theirs.png")" "$t" "$(echo "scale=4; $t / $a" | bc)"
done
