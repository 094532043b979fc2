// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/picture_writer.h"
#include "program/export/export_names.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class FrameExporter;

// How the frames of a series are written.
struct SeriesOptions
{
    PictureOptions picture;
    int width = 0;                     // scaled to this width, the height in proportion; 0 for their own size
    QString folder;                    // where the files go; empty for the current folder
    QString nameTemplate = defaultNameTemplate(); // see export_names.h; must have no problem
    bool skipExisting = false;         // a frame whose file is already there is not exported again
    bool keepStoredPixels = false;     // see ExportRequest
};

// One frame of a series done: written, or skipped for its file being there.
struct SeriesStep
{
    qint64 done = 0;  // frames done so far, this one included
    qint64 total = 0; // frames in the series
    qint64 frame = 0;
    double seconds = 0.0;
    QString path;     // the file written or found
    bool skipped = false;
    QImage picture;   // the picture written; null for one skipped
};

struct SeriesResult
{
    qint64 written = 0;
    qint64 skipped = 0;
    // Frames that could not be exported (past the file's end, damaged), each
    // with its reason; the series went on without them.
    QStringList failedFrames;
    // Why the series ended before its last frame: the file could not be read
    // any more (the engine process ended, or stopped answering), or a file
    // could not be written (the folder cannot take it, a full disk).
    QString stopped;
    bool fileFailed = false;   // stopped because of the video file
    bool cancelled = false;    // cancel was set
};

// The path (folder and name) of frame's file in the series.
QString seriesPath(const SeriesOptions &options, const QString &videoPath, qint64 frame, double seconds);

// Exports frames of videoPath (numbers from 0, in order; times from the
// exporter's frameTimesBlocking) one after the other through exporter and
// writes each atomically with the window's names and labels: a file is
// there whole or not at all. While the engine decodes a frame, the frames
// before it are encoded on threads of their own (one a core); the files are
// written in the series' order, so a file that cannot be written stops the
// series with none written after it. Calls step after each frame written or
// skipped, in order. Checks cancel before each frame and stops when it is
// set, the files written so far kept; frames decoded or being encoded when
// it is set are not written.
SeriesResult exportSeries(FrameExporter &exporter, const QString &videoPath, const std::vector<qint64> &frames,
                          const std::vector<double> &times, const SeriesOptions &options,
                          const std::function<void(const SeriesStep &)> &step, const std::atomic<bool> &cancel);

// How long the rest of a series takes, as its progress says it: 1:05, 1:02:05.
QString timeLeftText(double seconds);

// The first frame of the range (range: its frames, in order, as
// selectFrames gives them for FrameRequest::Kind::Scenes) and the frame after
// each scene cut in it at threshold, found by exporter decoding every frame;
// reached is told the frame reached about every second. Nothing when cancel
// was set. Throws PlatformError as the exporter does.
std::optional<std::vector<qint64>> sceneStarts(FrameExporter &exporter, const std::vector<qint64> &range,
                                               double threshold, const std::function<void(qint64)> &reached,
                                               const std::atomic<bool> &cancel);

// The picture as the series writes it: at its own size, or scaled to width.
QImage seriesPicture(const QImage &picture, int width);
