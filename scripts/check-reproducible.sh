#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Long check: builds the current commit twice, from two clones in two
# differently named temporary folders (each built in its own "build"
# folder, as build.sh does), and compares the executables byte for byte.
# Only what is committed is built. KEEP=1 keeps the two builds to compare.
set -eu
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
    echo "The builds stay in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

build() { # source folder; builds in its "build" folder
    git clone -q --shared . "$1"
    git -C "$1" checkout -q --detach "$commit"
    cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$1/build" -j"$(nproc)" --target vidomira >/dev/null
}

echo "Building $commit twice..."
first=$work/one/vidomira
second=$work/second-place/vidomira-sources
build "$first"
build "$second"
sha256sum "$first/build/vidomira" "$second/build/vidomira"
if cmp "$first/build/vidomira" "$second/build/vidomira"; then
    echo "The same executable from both builds."
else
    echo "The two builds differ." >&2
    exit 1
fi
