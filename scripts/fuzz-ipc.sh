#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets of the messages between the program and its media
# engine (tests/fuzz/) with clang's libFuzzer in ./build-fuzz and runs each
# for SECONDS (default 600), from the seed corpus in tests/fuzz/corpus and
# what earlier runs found in build-fuzz/corpus. A crash, a sanitizer report,
# a leak or an input that hangs fails the run; the input is kept in
# build-fuzz/findings/TARGET/ and the target's log is shown.
#
#   sh scripts/fuzz-ipc.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-600}}
dir=${FUZZ_DIR:-build-fuzz}
targets="fuzz_message_check fuzz_export_check fuzz_engine_conversation fuzz_program_messages"

if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DVIDOMIRA_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j"$(nproc)" --target $targets fuzz_fake_engine

failed=""
for target in $targets; do
    mkdir -p "$dir/corpus/$target" "$dir/findings/$target" "$dir/logs"
    log="$dir/logs/$target.log"
    echo "Fuzzing $target for $seconds s"
    # The longest input: a packet of frame times with its sender's byte.
    if ! "$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=33000 -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$target/" \
        "$dir/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        failed="$failed $target"
    else
        grep -E '^stat::number_of_executed_units|^Done' "$log" || true
    fi
done
if [ -n "$failed" ]; then
    echo "Fuzzing found faults in:$failed (inputs in $dir/findings)" >&2
    exit 1
fi
