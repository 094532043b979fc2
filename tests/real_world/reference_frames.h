// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>

// What ffmpeg decodes, as the oracle of which frame is which: the frames of
// a file's first video stream in the order ffmpeg numbers them (as its
// select=eq(n\,N) filter does), after ffmpeg's own rotation, each scaled to
// fill 200 x 200 as the video area shows it.
namespace ReferenceFrames {

// Every frame; empty, with the reason in error, when ffmpeg cannot decode it.
// scaler names the filter of ffmpeg's scaling (its flags, such as
// "lanczos"); its default (bicubic) when empty.
QList<QImage> decode(const QString &path, QString *error, const QString &scaler = {});

// The mean difference of two pictures of the same size, in levels (0 to 255)
// per colour channel.
double difference(const QImage &a, const QImage &b);

// The largest mean difference of any 8 x 8 block of two pictures of the same
// size, in levels per colour channel: moiré, bands or rings where the other
// picture has none, shows here while the whole picture's mean hardly moves.
double worstBlockDifference(const QImage &a, const QImage &b);

// The shift of whole pixels, up to two each way, that lays shown nearest over
// reference in brightness (their mean difference inside a border of two
// pixels): (0, 0) for a picture in its place.
QPoint nearestShift(const QImage &reference, const QImage &shown);

// How far the colour detail of shown lies from that of reference, in
// pixels, to a hundredth: the shift (right and down positive) that lays the
// colour differences of shown (blue and red less brightness) nearest over
// reference's, inside a border of four pixels. The brightness is left out,
// so a picture whose brightness is in place and whose colour lies half a
// pixel off shows here. The reference needs its colour worked out for each
// pixel (FFmpeg's full_chroma_int), not for pairs of pixels.
QPointF colourShift(const QImage &reference, const QImage &shown);

// How far the colours of shown are from those of reference in the areas of
// reference that are flat (8 x 8 blocks of one colour, 4 pixels from any
// edge, where scaling cannot blur): the largest difference of a block's mean in any channel, in levels.
struct ColourMatch
{
    int flatBlocks = 0;
    int worstLevels = 0;
    QString worstAt; // "x,y: reference r,g,b shown r,g,b"
};
ColourMatch compareFlatAreas(const QImage &reference, const QImage &shown);

} // namespace ReferenceFrames
