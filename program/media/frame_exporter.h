// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/platform_error.h"
#include "protocol/export_messages.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EngineChild;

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
//
// The process is vidomira-export-engine (engine/export_server.h),
// in the same sandbox as for playing; the program opens the file read-only
// and hands it over, the process never learns its name. It keeps one decoder
// open across requests, so a frame after the last one exported is reached by
// decoding on. The picture crosses in shared memory the program makes, as
// large as the largest picture allowed and sparse: only the pages written
// take memory, and they are given back once the picture is copied out.
// A process that ends or stops answering is reaped and the export fails
// with the reason; the next request starts a fresh one.
class FrameExporter : public QObject
{
    Q_OBJECT

public:
    explicit FrameExporter(QObject *parent = nullptr);
    ~FrameExporter() override;

    void setFile(const QString &path);            // the file to export from; the process starts at the first need
    ExportedFrame exportFrameBlocking(const ExportRequest &request); // waits for the engine process; throws PlatformError with a reason a user can act on
    // Starts decoding that frame in the background (the frame shown while
    // paused), so a later export of it is quick. A later request for another
    // frame does not wait for it: the engine process gives the decoding up.
    void prepare(qint64 frame);
    // Every frame's time in seconds, as ExportedFrame::seconds names it, in
    // order of the frames' numbers: how many frames there are and when each
    // is shown. Waits and throws as exportFrameBlocking does.
    std::vector<double> frameTimesBlocking();
    // The scene cuts from frame first to last (see the scene cuts in
    // protocol/export_messages.h): the frames that start a new scene, in
    // order. Every frame of the range is decoded; reached is called with
    // the frame reached about every second. When cancel is set the engine
    // process is stopped and nothing is returned. Waits and throws as
    // exportFrameBlocking does.
    std::optional<std::vector<qint64>> sceneCutsBlocking(qint64 first, qint64 last, double threshold,
                                                         const std::function<void(qint64 reached)> &reached,
                                                         const std::atomic<bool> &cancel);
    // What the file is: its codec, frame rate and length; refused, as every
    // other request, for a file with no frame to export. Reads little more
    // than the file's headers where it can. Waits and throws as
    // exportFrameBlocking does.
    ExportMessages::Description describeBlocking();

    // While kept, the pages a picture was written in stay between exports
    // rather than being given back after each: a series asks frame after
    // frame, and the engine process would touch every page of each afresh
    // (at 1080p, 1500 page faults a frame). Given back when no longer kept.
    void keepPictureMemory(bool keep);

    // The engine process's id while one runs, else -1 (for the tests).
    qint64 processId() const;

private:
    void start();
    void stop();
    [[noreturn]] void fail(const QString &cause);
    std::uint32_t send(ExportMessages::Request message);
    static ExportMessages::Request requestOf(std::uint32_t ask, const ExportRequest &request);
    ExportMessages::Answer await(const ExportMessages::Request &message,
                                 const std::function<void(qint64)> &reached = {},
                                 const std::atomic<bool> *cancel = nullptr);
    [[noreturn]] void refuse(const ExportMessages::Answer &answer, qint64 frame);

    QString m_path;
    std::unique_ptr<EngineChild> m_child;
    int m_socket = -1;
    int m_memory = -1;
    const uchar *m_picture = nullptr;
    bool m_keepMemory = false;
    off_t m_keptBytes = 0; // of the memory, the part pictures were written in while kept
    std::uint32_t m_lastId = 0;
};
