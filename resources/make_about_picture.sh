#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws the about window's picture, about.jpg: a strip of film running down
# the left side with one frame lifted out of it and held up to the light.
# The picture is a 200 x 200 colour baseline JFIF JPEG of about 8.5 KB; the
# script tries the JPEG qualities in turn and keeps the one whose file size
# comes nearest to 8,487 bytes. Run again after changing the drawing; the
# JPEG is committed.
set -eu
cd "$(dirname "$0")"

CONVERT=/usr/bin/convert
TARGET_BYTES=8487

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One frame's scene: an evening sky, the sun and two hills.
$CONVERT -size 84x72 gradient:'#5fa8e6'-'#f6c27a' \
    -fill '#fff3b0' -draw 'circle 61,22 61,31' \
    -fill '#3f8f4a' -draw 'ellipse 22,74 48,24 0,360' \
    -fill '#2c6a39' -draw 'ellipse 70,78 40,22 0,360' \
    -fill '#f4f0e0' -draw 'rectangle 16,47 27,57' \
    -fill '#b04a3a' -draw 'polygon 14,48 21,41 29,48' \
    "$work/scene.png"

# The same scene, small enough for a frame in the strip.
$CONVERT "$work/scene.png" -resize 42x36\! "$work/scene-small.png"

# Background: a dusky gradient with a soft light falling from the top right.
$CONVERT -size 200x200 gradient:'#27345a'-'#120f24' \
    \( -size 200x200 radial-gradient:'#7a6fb0'-'#120f24' -roll +70-60 \) \
    -compose screen -composite \
    "$work/background.png"

# The strip: dark film, sprocket holes down both edges, five frames with the
# middle one gone.
$CONVERT "$work/background.png" \
    -fill '#1a1a1e' -draw 'rectangle 22,0 92,199' \
    -fill '#2b2b31' -draw 'line 23,0 23,199' -draw 'line 91,0 91,199' \
    "$work/strip.png"
holes=""
y=2
while [ $y -lt 200 ]; do
    holes="$holes -draw 'roundrectangle 26,$y 32,$((y + 8)) 2,2' -draw 'roundrectangle 82,$y 88,$((y + 8)) 2,2'"
    y=$((y + 16))
done
eval "$CONVERT \"$work/strip.png\" -fill '#d8d4c8' $holes \"$work/strip.png\""
for y in 4 44 124 164; do
    $CONVERT "$work/strip.png" "$work/scene-small.png" -geometry +36+$y -composite "$work/strip.png"
done
# Where the lifted frame was, the light shines through the empty film.
$CONVERT "$work/strip.png" \
    -fill '#3a3650' -draw 'rectangle 36,84 77,119' \
    -stroke '#6a6488' -fill none -draw 'rectangle 36,84 77,119' \
    "$work/strip.png"

# The lifted frame: a piece of film with its own sprocket holes, the scene
# at full size, tilted and casting a shadow.
$CONVERT -size 100x84 xc:'#1a1a1e' \
    -fill '#d8d4c8' \
    -draw 'roundrectangle 2,4 6,12 1,1'  -draw 'roundrectangle 2,24 6,32 1,1' \
    -draw 'roundrectangle 2,44 6,52 1,1' -draw 'roundrectangle 2,64 6,72 1,1' \
    -draw 'roundrectangle 93,4 97,12 1,1'  -draw 'roundrectangle 93,24 97,32 1,1' \
    -draw 'roundrectangle 93,44 97,52 1,1' -draw 'roundrectangle 93,64 97,72 1,1' \
    "$work/scene.png" -geometry +8+6 -composite \
    -resize 88% \
    -bordercolor none -border 4 \
    -background none -rotate -12 \
    \( +clone -background black -shadow 70x4+5+6 \) +swap \
    -background none -layers merge +repage \
    "$work/lifted.png"

# A dotted trail from the empty place to the lifted frame.
$CONVERT "$work/strip.png" \
    -stroke '#f6e7a8' -strokewidth 2 -fill none \
    -draw 'stroke-dasharray 3 4 path "M 94,104 Q 100,104 106,98"' \
    "$work/lifted.png" -geometry +90+46 -composite \
    "$work/picture.png"

# Keep the quality whose file size lands nearest the target.
best_quality=""
best_distance=""
quality=40
while [ $quality -le 95 ]; do
    $CONVERT "$work/picture.png" -strip -interlace none -sampling-factor 2x2,1x1,1x1 \
        -colorspace sRGB -type TrueColor -quality $quality "$work/q$quality.jpg"
    size=$(wc -c < "$work/q$quality.jpg")
    distance=$((size > TARGET_BYTES ? size - TARGET_BYTES : TARGET_BYTES - size))
    if [ -z "$best_distance" ] || [ $distance -lt $best_distance ]; then
        best_distance=$distance
        best_quality=$quality
    fi
    quality=$((quality + 1))
done
cp "$work/q$best_quality.jpg" about.jpg
echo "about.jpg: quality $best_quality, $(wc -c < about.jpg) bytes"
