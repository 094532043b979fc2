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

echo "== hardening and stripping of the executables"
# Each executable in the package: position-independent, bound at start with
# its relocations read-only, protected stack and checked string functions
# (each copies strings and buffers), and without debug symbols.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
for executable in "$unpacked/usr/bin/vidomira" "$unpacked/usr/libexec/vidomira/vidomira-engine" \
                  "$unpacked/usr/libexec/vidomira/vidomira-export-engine"; do
    name=${executable##*/}
    readelf -h "$executable" | grep -q 'Type:.*DYN' || { echo "$name: not position-independent" >&2; exit 1; }
    readelf -l "$executable" | grep -q GNU_RELRO || { echo "$name: no read-only relocations" >&2; exit 1; }
    readelf -d "$executable" | grep -q 'FLAGS.*BIND_NOW' || { echo "$name: not bound at start" >&2; exit 1; }
    readelf --dyn-syms -W "$executable" | grep -q __stack_chk_fail || { echo "$name: no stack protector" >&2; exit 1; }
    readelf --dyn-syms -W "$executable" | grep -q '__[a-z]*_chk@' || { echo "$name: no checked functions" >&2; exit 1; }
    if readelf -S -W "$executable" | grep -q -e '\.debug_' -e '\.symtab'; then
        echo "$name: not stripped" >&2; exit 1
    fi
    echo "$name: hardened and stripped"
done
rm -rf "$unpacked"
trap - EXIT

echo "== lintian"
# Every tag is shown, down to the pedantic ones; an error or any hardening
# tag (a missing stack protector, fortification, relocation read-only or
# bind-now, a non-PIE executable) fails the check.
report=$(lintian -I --pedantic --fail-on none "$package")
[ -z "$report" ] || echo "$report"
if echo "$report" | grep -q '^E: '; then
    echo "lintian reports an error." >&2
    exit 1
fi
if echo "$report" | grep -q 'hardening'; then
    echo "lintian reports a hardening tag." >&2
    exit 1
fi
echo "lintian: no error and no hardening tag."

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
