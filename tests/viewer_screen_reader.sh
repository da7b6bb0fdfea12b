#!/usr/bin/env bash
# The viewer under a screen reader's eyes: Xvfb, a private session bus and
# the AT-SPI registry (started by the bus on the first client's asking);
# tests/screen_reader.py walks and drives the viewer over AT-SPI, under
# Qt's default style and under each style named after the output folder.
# usage: viewer_screen_reader.sh VIEWER OUTDIR [STYLE...]
set -euo pipefail
viewer=$1
out=$2
shift 2
mkdir -p "$out"
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
runtime_dir "$work"
xvfb_start
trap 'xvfb_stop; rm -rf "$work"' EXIT
for style in default "$@"; do
  options=()
  [ "$style" = default ] || options=(-style "$style")
  echo "== style $style"
  mkdir -p "$out/$style"
  # The bus daemons say what they start on stderr; kept aside.
  dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen_reader.py" "$viewer" "$out/$style" "${options[@]}" \
    2>"$out/$style/stderr" || { cat "$out/$style/stderr"; exit 1; }
done
