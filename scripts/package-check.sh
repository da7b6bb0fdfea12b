#!/usr/bin/env bash
# Builds the Debian package with the distribution's hardening flags,
# checks it with lintian (no error, no warning), installs it with apt-get as
# a user would, and checks the installed programs, desktop entry, metainfo
# and manual pages; opens a sample the way a file manager does (the entry's
# Exec line with %f expanded) on a virtual display; checks the MIME type of
# gzip-compressed FITS files with xdg-mime and opens one with gio open; has
# both real thumbnail services (tumbler, and GNOME's thumbnail factory,
# which runs the thumbnailer in its bubblewrap sandbox) make thumbnails of
# a FITS file, a .fits.gz and a camera frame; installs it again on a
# minimal Debian made for the purpose; then removes the package and checks
# that every file it installed is gone. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get install -y desktop-file-utils appstream groff-base lintian dpkg-dev \
  tumbler dbus libglib2.0-bin debootstrap imagemagick shared-mime-info xdg-utils libfile-mimeinfo-perl \
  python3-gi gir1.2-gnomedesktop-3.0 bubblewrap >/dev/null
out=${PACKAGE_CHECK_OUT:-$PWD/build-pkg/check}

# fortify, stack protector, relro, bind-now and PIE, as Debian builds.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
rm -rf build-pkg
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DSKORVANE_TESTS=OFF -DSKORVANE_BENCH=OFF >/dev/null
cmake --build build-pkg -j "$(nproc)" >/dev/null
(cd build-pkg && cpack -G DEB >/dev/null)
mkdir -p "$out"
deb=$(ls "$PWD"/build-pkg/skorvane_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /'
dpkg-deb -f "$deb" Recommends | sed 's/^/Recommends: /'
lintian --fail-on error,warning "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null
installed=$(dpkg -L skorvane | while read -r f; do [ -f "$f" ] && echo "$f"; done)

[ "$(skorvane --version)" = "Skorvane 0.2" ] || fail "skorvane --version"
work=$(mktemp -d)
/usr/bin/python3 scripts/make-samples.py "$work" >/dev/null
skorvane-tool info "$work/stars-16bit.fits" | grep -q "^NAXIS1=512$" || fail "skorvane-tool info"
desktop-file-validate /usr/share/applications/skorvane.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.skorvane.Skorvane.metainfo.xml
for page in skorvane skorvane-tool; do
  [ -z "$(zcat /usr/share/man/man1/$page.1.gz | groff -man -ww -z 2>&1)" ] || fail "groff warns on $page(1)"
done
echo "validators: desktop entry, metainfo and manual pages clean"

# The file manager's way in: the entry's Exec line, %f the file's path.
. scripts/xvfb-lib.sh
xvfb_start
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/skorvane.desktop)
read -r -a argv <<<"$exec_line"
for i in "${!argv[@]}"; do [ "${argv[$i]}" = "%f" ] && argv[$i]="$work/stars-float.fits"; done
(cd "$work" && QT_QPA_PLATFORM=xcb "${argv[@]}") &
pid=$!
wait_window "stars-float.fits" || fail "the entry's Exec line showed no window"
# The picture's middle: client point (200, 200) of the frame at (100, 100),
# looked at until the star field darkens it.
middle_mean() {
  import -window root -crop 60x60+270+438 "$work/middle.png" &&
    convert "$work/middle.png" -colorspace Gray -format "%[fx:int(255*mean)]" info:
}
dark() { [ "$(middle_mean)" -lt 200 ]; }
poll 30 dark || true
mean=$(middle_mean)
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
xvfb_stop
[ "$mean" -lt 200 ] || fail "opened from its desktop entry, the picture is not there (mean grey $mean)"
echo "opened from the desktop entry: the picture shows (mean grey $mean)"

# gzip-compressed FITS: the type the package declares, as file managers
# and xdg-open find it, and the program that opens it.
for f in stars-16bit.fits.gz camera-16bit.fits.gz; do
  type=$(xdg-mime query filetype "$work/$f")
  [ "$type" = application/x-compressed-fits ] || fail "xdg-mime query filetype $f: $type"
done
default=$(xdg-mime query default application/x-compressed-fits)
[ "$default" = skorvane.desktop ] || fail "xdg-mime query default application/x-compressed-fits: $default"
echo "xdg-mime: a .fits.gz is application/x-compressed-fits, opened by $default"
# gio open, as a file manager's double click: the viewer starts and shows
# the picture of the compressed file.
xvfb_start
runtime_dir "$work"
QT_QPA_PLATFORM=xcb gio open "$work/stars-16bit.fits.gz" || fail "gio open $work/stars-16bit.fits.gz"
wait_window "stars-16bit.fits.gz" || fail "gio open started no viewer on a .fits.gz"
poll 30 dark || true
mean=$(middle_mean)
# The viewer was started by gio, not by this script: ended by its own
# window's process id.
pid=$(xdotool search --onlyvisible --name "stars-16bit.fits.gz" getwindowpid | head -n 1)
kill "$pid" 2>/dev/null || true
pid=
xvfb_stop
[ "$mean" -lt 200 ] || fail "opened with gio open, the .fits.gz shows no picture (mean grey $mean)"
echo "gio open: the viewer shows the .fits.gz (mean grey $mean)"

# A file manager's preview, through the installed thumbnailer: tumbler,
# then GNOME's factory, each on a FITS file, a .fits.gz and a camera frame
# (whose sky must show as a dark grey, not black).
bash scripts/thumbnail-check.sh "$work/stars-16bit.fits" "$out/thumbnail.png"
bash scripts/thumbnail-check.sh "$work/stars-16bit.fits.gz" "$out/thumbnail-gz.png" application/x-compressed-fits
bash scripts/thumbnail-check.sh "$work/camera-16bit.fits" "$out/thumbnail-camera.png"
bash scripts/thumbnail-check.sh "$work/camera-16bit.fits.gz" "$out/thumbnail-camera-gz.png" application/x-compressed-fits
for f in stars-16bit.fits stars-16bit.fits.gz camera-16bit.fits camera-16bit.fits.gz; do
  HOME=$work XDG_CACHE_HOME=$work/cache /usr/bin/python3 scripts/gnome-thumbnail-check.py "$work/$f" "$out/gnome-$f.png"
  [ "$(identify -format '%[fx:max(w,h)]' "$out/gnome-$f.png")" = 128 ] || fail "GNOME's thumbnail of $f is not 128 pels"
done
for t in thumbnail-camera.png thumbnail-camera-gz.png gnome-camera-16bit.fits.png gnome-camera-16bit.fits.gz.png; do
  sky=$(convert "$out/$t" -colorspace Gray -format "%[fx:int(255*mean)]" info:)
  [ "$sky" -ge 20 ] && [ "$sky" -le 100 ] || fail "the camera frame's mean grey in $t is $sky, not 20 to 100"
done
echo "thumbnails by tumbler and GNOME's factory: FITS, .fits.gz and camera frames, the frames' sky a dark grey"

# Where nothing of this machine is: a minimal Debian.
bash scripts/minimal-install-check.sh "$deb" "$work/stars-float.fits" "$out"

DEBIAN_FRONTEND=noninteractive apt-get remove -y skorvane >/dev/null
for f in $installed; do
  [ -e "$f" ] && fail "$f is left after the package was removed"
done
rm -rf "$work"
echo "package: installed, checked and removed cleanly"
