#!/usr/bin/env bash
# The installed thumbnailer through a real thumbnail service: tumbler, the
# freedesktop thumbnailer D-Bus service, in a session bus of its own, asked
# for a FITS file's thumbnail as a file manager asks (with the file's MIME
# type, as the file manager's own look-up gives it); the cached thumbnail
# must appear, its longer side 128 pels, with the picture in it. A copy is
# left at OUT for a person to look at. (tumbler 4.18 makes the output file
# itself and reads the picture back through the descriptor it made it
# with, so a picture renamed over that file never reaches it: it then
# reports "Unrecognized image file format" and makes no thumbnail. GNOME's
# factory reads its output back by name.)
# usage: thumbnail-check.sh SAMPLE OUT.png [MIME]   (skorvane installed)
set -euo pipefail
sample=$(realpath "$1")
out=$2
mime=${3:-image/fits}
fail() { echo "FAIL: $*"; exit 1; }
# The part that runs on the session bus, whose services (tumbler, started
# when first asked) share its environment: the cache in a home of the
# check's own.
if [ "${THUMBNAIL_CHECK_IN_SESSION:-}" = 1 ]; then
  uri="file://$sample"
  gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
    --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method org.freedesktop.thumbnails.Thumbnailer1.Queue "['$uri']" "['$mime']" normal foreground 0 >/dev/null
  cached=$XDG_CACHE_HOME/thumbnails/normal/$(printf '%s' "$uri" | md5sum | cut -d' ' -f1).png
  for _ in $(seq 600); do
    [ -s "$cached" ] && break
    sleep 0.05
  done
  [ -s "$cached" ] || fail "tumbler made no thumbnail for $uri ($mime)"
  cp "$cached" "$out"
  exit 0
fi
rm -f "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CACHE_HOME=$home/.cache
THUMBNAIL_CHECK_IN_SESSION=1 dbus-run-session -- bash "$0" "$sample" "$out" "$mime" 2>&1 |
  grep -v "tumblerd-CRITICAL\|^$\|Failed to set fd limit\|^dbus-daemon\[" || true
[ -s "$out" ] || fail "no thumbnail came back"
size=$(identify -format '%wx%h' "$out")
mean=$(convert "$out" -colorspace Gray -format "%[fx:int(255*mean)]" info:)
peak=$(convert "$out" -colorspace Gray -format "%[fx:int(255*maxima)]" info:)
echo "thumbnail by tumbler of $(basename "$sample") ($mime): $size, mean grey $mean, brightest $peak"
[ "$(identify -format '%[fx:max(w,h)]' "$out")" = 128 ] || fail "the thumbnail is $size, its longer side not 128"
[ "$peak" -gt 100 ] || fail "the thumbnail shows nothing"
