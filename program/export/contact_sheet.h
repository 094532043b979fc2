// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/picture_writer.h"
#include "program/export/frame_selection.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class FrameExporter;

// A contact sheet: columns x rows tiles, each an exact frame scaled down and
// labelled with its time and number (00:01:23.040  #2076), in the order of
// the frames from left to right and top to bottom, under a header that says
// what the video is (its name, length, size, codec and frame rate); one
// picture file, written as the exported frames are (atomically, labelled).
// Needs a QGuiApplication (the labels are drawn with the system's fonts).

struct SheetLayout
{
    int columns = 4;
    int rows = 5;
    int width = 1280; // of the whole sheet, in pixels
};

constexpr int MostSheetSide = 20;     // columns or rows
constexpr int LeastSheetWidth = 200;
constexpr int MostSheetWidth = 16384; // and height

// Why the layout cannot make a sheet (0 or too many columns or rows, a width
// out of range), or nothing when it can.
std::optional<QString> sheetLayoutProblem(const SheetLayout &layout);
// "4x5" (columns x rows) into layout; nothing and error when it is not that.
bool parseSheetLayout(const QString &text, SheetLayout &layout, QString *error);

// What the header says of the video.
struct SheetHeader
{
    QString fileName;     // without its folder
    double length = 0.0;  // seconds
    QSize size;           // of its frames as exported
    QString codec;        // "h264 (High)"
    double frameRate = 0; // 0 when not known
    qint64 frameCount = 0;
    // The part of the file the tiles are spaced over, when not all of it.
    std::optional<FrameRange> range;
};

struct SheetTile
{
    QImage picture; // the exported frame, scaled to the tile (tilePicture) or at its own size
    qint64 frame = 0;
    double seconds = 0.0;
};

// "00:01:23.040  #2076"
QString tileLabel(qint64 frame, double seconds);

// The sheet's geometry for frames of frameSize: where each tile's picture
// goes, and the sheet's size. Empty rects when the tiles would be smaller
// than 16 pixels wide or the sheet higher than MostSheetWidth.
struct SheetGeometry
{
    QSize sheet;
    QSize tile;
    int headerHeight = 0;
    int labelHeight = 0;
    QRect tileRect(int index) const;
    int columns = 1;
    int margin = 0;
    int gap = 0;
};
std::optional<SheetGeometry> sheetGeometry(const SheetLayout &layout, QSize frameSize, QString *error);

// The tile's picture as drawn on the sheet: 8 bits a colour, scaled to the
// tile's size by Qt's smooth scaling.
QImage tilePicture(const QImage &frame, QSize tile);

// The sheet drawn: the header, and each tile with its label.
QImage composeSheet(const SheetGeometry &geometry, const SheetHeader &header, const std::vector<SheetTile> &tiles);

// The labels written inside the sheet's file; range as the header's.
PictureLabels sheetLabels(const QString &videoPath, const std::vector<SheetTile> &tiles, const SheetLayout &layout,
                          const std::optional<FrameRange> &range);

// Exports the frames (numbers from 0, as many as the layout's tiles or
// fewer: a file with fewer frames) of videoPath through exporter, draws the
// sheet and writes it at path. range is the part of the file the frames
// were chosen from; the header and the labels inside say it when it is not
// the whole file. Calls done after each frame decoded; stops and returns
// false when cancel is set (nothing written). Throws PlatformError when a
// frame cannot be exported, the layout cannot make a sheet of the frames,
// or the file cannot be written.
bool exportSheet(FrameExporter &exporter, const QString &videoPath, const std::vector<qint64> &frames,
                 const std::optional<FrameRange> &range, const SheetLayout &layout, const PictureOptions &options,
                 const QString &path, const std::function<void(int done, int total)> &done,
                 const std::atomic<bool> &cancel);
