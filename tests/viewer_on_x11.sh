#!/usr/bin/env bash
# Runs the viewer's in-process tests that need a real X server (they read
# the screen back from it) on Xvfb, through Qt's X11 platform; they must
# run, not skip.
set -euo pipefail
tests=$1
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
xvfb_start
work=$(mktemp -d)
trap 'xvfb_stop; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
status=0
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb "$tests" --gtest_filter='ViewerOnX11.*' >"$work/out" 2>&1 || status=$?
grep -v "^This plugin does not support" "$work/out"
[ "$status" = 0 ] || exit "$status"
grep -q "SKIPPED" "$work/out" && { echo "FAIL: a test was skipped"; exit 1; }
grep -q "PASSED  \] [1-9]" "$work/out" || { echo "FAIL: no test ran"; exit 1; }
exit 0
