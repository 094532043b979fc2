// SPDX-License-Identifier: GPL-2.0-or-later
// The export figures' driver: one frame of a file exported at its own size
// and written as a PNG file by the program's frame exporter, as the Export
// frame command does once the user has chosen the file's name.
//
//   vidomira_export_bench FILE FRAME OUT.png [prepared]
//
// Prints "export_ms T" (from the request, the engine process not yet
// started, until the file is written; with "prepared", from the request for
// a frame the exporter was told of 10 s before, as the frame shown while
// paused is), "decode_ms T" (until the picture is in hand), "size WxH",
// "engine_peak_kb K" (the engine process's peak resident memory) and
// "own_peak_kb K" (this process's: the program's side of the export, the
// picture copied out of the shared memory and written).

#include "program/desktop/picture_writer.h"
#include "program/media/frame_exporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <cstdio>

namespace {

// A process's peak resident memory in KiB, as the kernel counts it; pid 0
// is this process.
long peakKb(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 4) {
        std::fputs("usage: vidomira_export_bench FILE FRAME OUT.png [prepared]\n", stderr);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const qint64 frame = QByteArray(argv[2]).toLongLong();
    const QString out = QString::fromLocal8Bit(argv[3]);
    const bool prepared = argc > 4 && QByteArray(argv[4]) == "prepared";
    try {
        FrameExporter exporter;
        exporter.setFile(file);
        if (prepared) {
            exporter.prepare(frame);
            QThread::msleep(10000);
        }
        QElapsedTimer clock;
        clock.start();
        const ExportedFrame exported = exporter.exportFrameBlocking({frame, false});
        const double decodeMs = clock.nsecsElapsed() / 1e6;
        // Written as the window's export writes it: labelled, with its sRGB
        // chunk, under a temporary name renamed over out.
        PictureLabels labels;
        labels.sourceName = QFileInfo(file).fileName();
        labels.frame = exported.frame;
        labels.seconds = exported.seconds;
        writePictureFile(exported.picture, labels, PictureOptions{}, out);
        const double exportMs = clock.nsecsElapsed() / 1e6;
        std::printf("export_ms %.3f\ndecode_ms %.3f\nsize %dx%d\nengine_peak_kb %ld\nown_peak_kb %ld\n", exportMs,
                    decodeMs, exported.picture.width(), exported.picture.height(), peakKb(exporter.processId()),
                    peakKb(0));
    } catch (const PlatformError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
