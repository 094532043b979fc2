#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Long check: builds the current commit twice, from two clones in two
# differently named temporary folders (each built in its own "build"
# folder, as build.sh does), packages each as `make deb` does, and compares
# the two executables and the two packages byte for byte.
# Only what is committed is built. KEEP=1 keeps the two builds to compare.
set -eu
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
# The package's file dates: the commit's, as `make deb` takes them.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
    echo "The builds stay in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

build() { # source folder; builds and packages in its "build" folder
    git clone -q --shared . "$1"
    git -C "$1" checkout -q --detach "$commit"
    cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$1/build" -j"$(nproc)" >/dev/null
    (cd "$1/build" && cpack -G DEB >/dev/null)
}

echo "Building $commit twice..."
first=$work/one/vidomira
second=$work/second-place/vidomira-sources
build "$first"
build "$second"
differ=0
for file in vidomira vidomira-engine vidomira-export-engine vidomira_*.deb; do
    one=$(ls "$first/build/"$file)
    other=$(ls "$second/build/"$file)
    sha256sum "$one" "$other"
    if ! cmp "$one" "$other"; then
        echo "$file differs between the two builds." >&2
        differ=1
    fi
done
[ "$differ" = 0 ] || exit 1
echo "The same executables and the same package from both builds."
