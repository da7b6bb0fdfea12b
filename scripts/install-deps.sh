#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the viewer need.
set -euo pipefail
packages=(
  build-essential cmake clang libclang-rt-14-dev
  libgtest-dev libbenchmark-dev libpng-dev python3-astropy
  qt6-base-dev fonts-dejavu-core
  xvfb xdotool x11-utils imagemagick openbox libxcb1-dev parallel weston qt6-wayland
  zlib1g-dev libdeflate-dev fitspng saods9 xpa-tools
  tumbler shared-mime-info xdg-utils libfile-mimeinfo-perl python3-gi gir1.2-gnomedesktop-3.0 bubblewrap
  dbus at-spi2-core python3-pyatspi
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
