#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs every Debian package that building, running and testing Vidomira
# needs. Safe to run again: it only calls apt-get when something is missing,
# and says nothing when all is there.
set -eu

PACKAGES="
build-essential
clang
libclang-rt-dev
cmake
pkg-config
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libmpv-dev
libavformat-dev
libavcodec-dev
libavutil-dev
libswscale-dev
libjpeg-dev
zlib1g-dev
qt6-image-formats-plugins
libimage-exiftool-perl
libcanberra-dev
libseccomp-dev
sound-theme-freedesktop
ffmpeg
mpv
xvfb
xauth
x11-apps
x11-utils
xdotool
imagemagick
fonts-dejavu-core
desktop-file-utils
appstream
librsvg2-bin
groff-base
reuse
parallel
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing:$missing" >&2
    echo "Run this script as root (or with sudo) to install them." >&2
    exit 1
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
