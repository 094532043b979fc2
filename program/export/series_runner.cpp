// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/export/series_runner.h"

#include "program/media/frame_exporter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>

namespace {

// How often the progress is told at most: often enough to look smooth,
// seldom enough that a series of small frames is not held up by the window.
constexpr int ProgressEveryMs = 50;

} // namespace

SeriesRunner::SeriesRunner(const QString &videoPath, const FrameRequest &request, const SeriesOptions &options,
                           QObject *parent)
    : QObject(parent)
    , m_videoPath(videoPath)
    , m_request(request)
    , m_options(options)
{
}

SeriesRunner::~SeriesRunner()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void SeriesRunner::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void SeriesRunner::go(bool skipExisting)
{
    const std::lock_guard lock(m_mutex);
    m_go = true;
    m_skipExisting = skipExisting;
    m_decided.notify_all();
}

void SeriesRunner::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_cancel = true;
    m_decided.notify_all();
}

// Runs signal in the runner's own thread; dropped when the runner is gone
// by then (the thread is joined before, so it is not).
void SeriesRunner::tell(std::function<void()> signal)
{
    QMetaObject::invokeMethod(this, std::move(signal), Qt::QueuedConnection);
}

void SeriesRunner::run()
{
    // Made here, so it belongs to this thread, which alone calls it.
    FrameExporter exporter;
    exporter.setFile(m_videoPath);
    SeriesResult failed;
    failed.fileFailed = true;
    std::vector<double> times;
    try {
        times = exporter.frameTimesBlocking();
    } catch (const PlatformError &error) {
        failed.cancelled = m_cancel;
        failed.stopped = error.message();
        tell([this, failed] { emit finished(failed); });
        return;
    }
    std::vector<qint64> frames = selectFrames(m_request, times);
    if (m_request.kind == FrameRequest::Kind::Scenes && !frames.empty()) {
        // Every frame of the range is decoded to find where the scenes start.
        try {
            const auto starts = sceneStarts(exporter, frames, m_request.threshold, {}, m_cancel);
            if (!starts) {
                SeriesResult cancelled;
                cancelled.cancelled = true;
                tell([this, cancelled] { emit finished(cancelled); });
                return;
            }
            frames = *starts;
        } catch (const PlatformError &error) {
            failed.stopped = error.message();
            tell([this, failed] { emit finished(failed); });
            return;
        }
    }
    if (frames.empty()) {
        failed.stopped = QStringLiteral("No frame of %1 falls in the range asked for: it has %2 frames, %3 long.")
                             .arg(QFileInfo(m_videoPath).fileName())
                             .arg(times.size())
                             .arg(labelTime(times.back()));
        tell([this, failed] { emit finished(failed); });
        return;
    }
    qint64 existing = 0;
    for (const qint64 frame : frames)
        if (QFileInfo::exists(seriesPath(m_options, m_videoPath, frame, times[std::size_t(frame)])))
            ++existing;
    const qint64 total = qint64(frames.size());
    tell([this, total, existing] { emit planned(total, existing); });

    {
        std::unique_lock lock(m_mutex);
        m_decided.wait(lock, [this] { return m_go || m_cancel; });
        m_options.skipExisting = m_skipExisting;
    }
    QElapsedTimer told;
    const SeriesResult result = exportSeries(
        exporter, m_videoPath, frames, times, m_options,
        [&](const SeriesStep &step) {
            if (step.done < step.total && told.isValid() && told.elapsed() < ProgressEveryMs)
                return;
            told.start();
            const QImage preview = step.picture.isNull()
                ? QImage()
                : step.picture.scaled(PreviewWidth, PreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            tell([this, step, preview] { emit progressed(step, preview); });
        },
        m_cancel);
    tell([this, result] { emit finished(result); });
}
