#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Vidomira's everyday commands. Each first installs the Debian packages that
# are missing (as root), then configures and builds in ./build.
#
#   sh build.sh run         build and start Vidomira (needs a desktop session)
#   sh build.sh test        check every file's copyright and licence
#                           (reuse lint), build and run every test, then run
#                           them all again built with AddressSanitizer and
#                           UndefinedBehaviorSanitizer in ./build-sanitize
#                           (no display needed), then fuzzes the messages
#                           between the program and its engine, 30 s a
#                           target, in ./build-fuzz
#   sh build.sh quick-test  build and run every test once, without the
#                           sanitizer run
#   sh build.sh build       build only
set -eu
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
command=${1:-build}

sh scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"

case "$command" in
build)
    ;;
run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "Vidomira is a desktop program: run it from a desktop session (no DISPLAY is set)." >&2
        exit 1
    fi
    exec "./$BUILD_DIR/vidomira"
    ;;
quick-test)
    cd "$BUILD_DIR"
    exec ctest --output-on-failure
    ;;
test)
    reuse lint --quiet || { reuse lint | tail -n 12 >&2; exit 1; }
    (cd "$BUILD_DIR" && ctest --output-on-failure)
    SANITIZE_DIR=${SANITIZE_DIR:-build-sanitize}
    if [ ! -f "$SANITIZE_DIR/CMakeCache.txt" ]; then
        cmake -S . -B "$SANITIZE_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDOMIRA_SANITIZE=ON >/dev/null
    fi
    cmake --build "$SANITIZE_DIR" -j"$(nproc)"
    (cd "$SANITIZE_DIR" && ctest --output-on-failure)
    # The messages between the program and its engine, fuzzed for 30 s a
    # target (make fuzz-ipc fuzzes each for 10 minutes).
    exec sh scripts/fuzz-ipc.sh "${FUZZ_SECONDS:-30}"
    ;;
*)
    echo "usage: sh build.sh [build|run|test|quick-test]" >&2
    exit 2
    ;;
esac
