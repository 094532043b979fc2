// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/platform_error.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtGlobal>

struct ExportRequest {
    qint64 frame = 0;               // number from 0, frames counted as ffmpeg's decoder hands them out
    bool keepStoredPixels = false;  // anamorphic video: keep the stored width instead of scaling to the display aspect
};

struct ExportedFrame {
    QImage picture;        // full size, upright (the file's rotation applied), square pixels unless keepStoredPixels;
                           // Format_RGB888, Format_RGBA8888 (alpha), Format_RGBX64 (more than 8 bits) or Format_RGBA64
    qint64 frame = 0;      // the frame's number
    double seconds = 0.0;  // its time, as the readout names it
    int sourceBitDepth = 8;
};

// Decodes exact frames of one file at their own size in a sandboxed engine process of its own.
class FrameExporter : public QObject
{
    Q_OBJECT

public:
    explicit FrameExporter(QObject *parent = nullptr);
    ~FrameExporter() override;

    void setFile(const QString &path);            // the file to export from; the process starts at the first need
    ExportedFrame exportFrameBlocking(const ExportRequest &request); // waits for the engine process; throws PlatformError with a reason a user can act on
    void prepare(qint64 frame);                   // starts decoding that frame in the background (the frame shown while paused), so a later export of it is quick
};
