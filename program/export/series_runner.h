// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/export/frame_selection.h"
#include "program/export/series_export.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A series export for the window, run in a thread of its own so the window
// stays responsive: the thread makes its own frame exporter (whose calls
// block) and keeps it to the end, reads the file's frame times, selects the
// frames asked for, says how many of their files are there already, waits
// for go() (replacing them, or skipping them) and exports them with
// exportSeries(). What it tells arrives as signals in the thread that made
// the runner. Knows no window.
class SeriesRunner : public QObject
{
    Q_OBJECT

public:
    SeriesRunner(const QString &videoPath, const FrameRequest &request, const SeriesOptions &options,
                 QObject *parent = nullptr);
    // Cancels and waits for the thread: a frame being decoded is not written.
    ~SeriesRunner() override;

    void start();
    // After planned(): export, the files there replaced or, with
    // skipExisting, left as they are.
    void go(bool skipExisting);
    // Stops before the next frame; the files finished are kept. finished()
    // follows (cancelled) once the thread has stopped.
    void cancel();
    bool isCancelled() const { return m_cancel; }

    // The size the pictures of progressed() are scaled into.
    static constexpr int PreviewWidth = 160;
    static constexpr int PreviewHeight = 120;

signals:
    // The frames are chosen: total of them, existing of whose files are there.
    void planned(qint64 total, qint64 existing);
    // A frame done; picture is the written frame scaled into the preview
    // size, null for one skipped. Comes at most about 20 times a second, and
    // for the last frame.
    void progressed(const SeriesStep &step, const QImage &picture);
    // The series has ended (done, stopped or cancelled); or it could not
    // start: result.stopped says why (the file cannot be read, no frame in
    // the range) and result.fileFailed is set.
    void finished(const SeriesResult &result);

private:
    void run();
    void tell(std::function<void()> signal);

    const QString m_videoPath;
    const FrameRequest m_request;
    SeriesOptions m_options;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_decided;
    bool m_go = false;
    bool m_skipExisting = false;
};
