#!/usr/bin/env bash
# The package on a minimal Debian (debootstrap --variant=minbase, from the
# archive this machine uses), where nothing of the build machine is
# present: apt-get installs it with what it declares, then the programs run
# there: --version, render and thumbnail of a sample, and the viewer on an
# X display reached from inside, showing the sample.
# usage: minimal-install-check.sh PACKAGE.deb SAMPLE.fits OUTDIR   (as root)
set -euo pipefail
deb=$(realpath "$1")
sample=$(realpath "$2")
out=$(realpath -m "$3")
mkdir -p "$out"
. "$(dirname "$0")/xvfb-lib.sh"
DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap >/dev/null
root=$(mktemp -d /var/tmp/skorvane-minimal-XXXXXX)
mounted=()
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  xvfb_stop
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

# The archive and suite of this machine's own sources.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  fail "debootstrap failed (see $out/debootstrap.log)"
cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/" 2>/dev/null && rm -f "$root/etc/apt/sources.list"
for d in proc dev dev/pts tmp/.X11-unix; do
  mkdir -p "$root/$d"
done
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
cp "$deb" "$sample" "$root/tmp/"
mkdir -m 700 "$root/tmp/runtime"
inside() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
inside apt-get update >"$out/apt.log" 2>&1 || fail "apt-get update in the minimal system"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y "/tmp/$(basename "$deb")" >>"$out/apt.log" 2>&1 ||
  fail "the package does not install on a minimal system (see $out/apt.log)"
echo "installed on a minimal $suite with its declared dependencies"

name=$(basename "$sample")
[ "$(inside skorvane --version)" = "Skorvane 0.2" ] || fail "skorvane --version"
inside skorvane-tool render "/tmp/$name" /tmp/render.png || fail "skorvane-tool render"
inside skorvane-tool thumbnail --size 128 "/tmp/$name" /tmp/thumb.png || fail "skorvane-tool thumbnail"
cp "$root/tmp/render.png" "$root/tmp/thumb.png" "$out/"
echo "render: $(identify -format '%wx%h' "$out/render.png"), thumbnail: $(identify -format '%wx%h' "$out/thumb.png")"

# The viewer inside, on a display outside: the X server's socket is lent.
xvfb_start
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounted+=("$root/tmp/.X11-unix")
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp/runtime \
  skorvane "/tmp/$name" >"$out/viewer.log" 2>&1 &
pid=$!
wait_window "$name" || fail "the viewer showed no window (see $out/viewer.log)"
# The picture's middle: client point (200, 200) of the frame at (100, 100).
darker() { import -window root -crop 60x60+270+438 "$out/minimal-middle.png" &&
  [ "$(convert "$out/minimal-middle.png" -colorspace Gray -format "%[fx:int(255*mean)]" info:)" -lt 200 ]; }
poll 30 darker || fail "the viewer's picture is not there"
screenshot "$out/minimal-viewer.png"
echo "the viewer from the minimal system shows the sample"
