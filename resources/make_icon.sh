#!/bin/sh
# Draws the window icon, vidomira.png: a strip of film with one frame lifted
# out of it. Run again after changing the drawing; the PNG is committed.
set -eu
cd "$(dirname "$0")"
for size in 32 48 64 128 256; do
    /usr/bin/convert -size 32x32 xc:none \
        -fill '#303848' -draw 'roundrectangle 1,5 22,30 2,2' \
        -fill '#f0f0f0' \
        -draw 'rectangle 3,7 5,9' -draw 'rectangle 3,13 5,15' -draw 'rectangle 3,19 5,21' -draw 'rectangle 3,25 5,27' \
        -draw 'rectangle 18,7 20,9' -draw 'rectangle 18,13 20,15' -draw 'rectangle 18,19 20,21' -draw 'rectangle 18,25 20,27' \
        -fill '#5a7fb0' -draw 'rectangle 7,7 16,16' -draw 'rectangle 7,19 16,28' \
        -fill '#1b2230' -draw 'rectangle 11,3 30,20' \
        -fill '#f6c244' -draw 'rectangle 12,4 29,19' \
        -fill '#4aa3df' -draw 'rectangle 12,4 29,11' \
        -fill '#3b8f3b' -draw 'polygon 12,19 18,12 23,19' -draw 'polygon 19,19 25,13 29,19' \
        -fill '#fff6c0' -draw 'circle 25,8 27,8' \
        -filter point -resize ${size}x${size} "vidomira-$size.png"
done
mv vidomira-32.png vidomira.png
