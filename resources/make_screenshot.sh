#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes screenshot.png, the picture the AppStream metadata shows in software
# centres: the program's real window on an X server of its own, with a video
# open, stepped a few frames in, and that frame captured into the preview.
# Run after building (BUILD_DIR, default: build); the PNG is committed.
set -eu
cd "$(dirname "$0")"
program=$(realpath "../${BUILD_DIR:-build}/vidomira")
work=$(mktemp -d)
xvfb= app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app"
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 \
    -c:v mpeg4 -q:v 2 "$work/clip.avi"

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$program" "$work/clip.avi" &
app=$!
window=$(xdotool search --sync --name '^Vidomira$' | head -n 1)
sleep 2
xdotool windowfocus --sync "$window"
# Ten frames in, captured.
for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool key period; sleep 0.2; done
xdotool key alt+c
sleep 1
xwd -silent -id "$window" | convert xwd:- -strip png:screenshot.png
echo "screenshot.png: $(identify -format '%wx%h' screenshot.png)"
