#!/usr/bin/env bash
# skorvane-tool render spread over several runs by GNU parallel, as the
# manual page shows for many machines: the pictures equal those of one run,
# byte for byte.
# usage: tool_parallel.sh SKORVANE_TOOL WORKDIR
set -euo pipefail
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work/in dir" "$work/one" "$work/spread"
/usr/bin/python3 - "$work/in dir" <<'PY'
import sys
n = 0
for name in ["a", "b c", "d\u00e9", "e", "f", "g", "h", "i"]:
    w, h = 300 + 7 * n, 200 + 3 * n
    cards = ["SIMPLE  = %20s" % "T", "BITPIX  = %20d" % 16, "NAXIS   = %20d" % 2,
             "NAXIS1  = %20d" % w, "NAXIS2  = %20d" % h, "END"]
    head = "".join(c.ljust(80) for c in cards)
    head += " " * (-len(head) % 2880)
    data = bytearray()
    for i in range(w * h):
        v = (i * 7919 + n * 13) % 5003
        data += v.to_bytes(2, "big")
    data += b"\0" * (-len(data) % 2880)
    with open("%s/%s.fits" % (sys.argv[1], name), "wb") as f:
        f.write(head.encode("ascii") + bytes(data))
    n += 1
PY
find "$work/in dir" -name '*.fits' -print0 | "$tool" render --out-dir "$work/one" --files-from - -0 --slope 90/120
find "$work/in dir" -name '*.fits' -print0 |
  parallel --will-cite -0 -X -j 3 "$tool" render --out-dir "$work/spread" --jobs 1 --slope 90/120 {}
count=$(find "$work/one" -name '*.png' | wc -l)
if [ "$count" -ne 8 ]; then
  echo "one run wrote $count pictures, not 8" >&2
  exit 1
fi
diff -r "$work/one" "$work/spread"
echo "GNU parallel: $count pictures, the same bytes as one run"
