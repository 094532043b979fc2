#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Long check: builds the Debian package (make deb), checks it with lintian,
# installs it on this machine with apt, runs the installed program's
# --version and removes the package again. Run as root.
set -eu
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "Run this check as root: it installs and removes a package." >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' vidomira 2>/dev/null | grep -q "install ok installed"; then
    echo "A vidomira package is installed already; remove it first." >&2
    exit 1
fi
if ! command -v lintian >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/dev/null
fi

make deb
package=$(ls build-deb/vidomira_*.deb)
echo "== $package"
dpkg-deb --info "$package"
dpkg-deb --contents "$package"

echo "== lintian"
# Errors fail the check; warnings are shown.
lintian --fail-on error "$package"

echo "== install, run, remove"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$package")" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vidomira >/dev/null' EXIT
installed=$(/usr/bin/vidomira --version)
echo "$installed"
[ "$installed" = "vidomira $(sed -n 's/^project(vidomira VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]
for file in /usr/share/applications/io.github.vidomira.Vidomira.desktop \
            /usr/share/metainfo/io.github.vidomira.Vidomira.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/io.github.vidomira.Vidomira.svg \
            /usr/share/icons/hicolor/256x256/apps/io.github.vidomira.Vidomira.png \
            /usr/share/man/man1/vidomira.1.gz; do
    [ -f "$file" ] || { echo "missing: $file" >&2; exit 1; }
done
man -P cat vidomira >/dev/null
echo "The package installs, runs and removes cleanly."
