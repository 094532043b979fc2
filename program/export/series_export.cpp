// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/export/series_export.h"

#include "program/media/frame_exporter.h"

#include <QFileInfo>
#include <algorithm>

QString seriesPath(const SeriesOptions &options, const QString &videoPath, qint64 frame, double seconds)
{
    const QString name = exportName(options.nameTemplate, videoPath, frame, seconds, options.picture.format);
    if (options.folder.isEmpty())
        return name;
    return options.folder.endsWith(u'/') ? options.folder + name : options.folder + u'/' + name;
}

QString timeLeftText(double seconds)
{
    const qint64 s = qint64(std::max(0.0, seconds) + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::optional<std::vector<qint64>> sceneStarts(FrameExporter &exporter, const std::vector<qint64> &range,
                                               double threshold, const std::function<void(qint64)> &reached,
                                               const std::atomic<bool> &cancel)
{
    if (range.empty())
        return std::vector<qint64>{};
    const auto cuts = exporter.sceneCutsBlocking(range.front(), range.back(), threshold, reached, cancel);
    if (!cuts)
        return std::nullopt;
    std::vector<qint64> starts{range.front()};
    starts.insert(starts.end(), cuts->begin(), cuts->end());
    return starts;
}

QImage seriesPicture(const QImage &picture, int width)
{
    if (width <= 0 || width == picture.width())
        return picture;
    return picture.scaledToWidth(width, Qt::SmoothTransformation);
}

SeriesResult exportSeries(FrameExporter &exporter, const QString &videoPath, const std::vector<qint64> &frames,
                          const std::vector<double> &times, const SeriesOptions &options,
                          const std::function<void(const SeriesStep &)> &step, const std::atomic<bool> &cancel)
{
    SeriesResult result;
    SeriesStep progress;
    progress.total = qint64(frames.size());
    for (const qint64 frame : frames) {
        if (cancel) {
            result.cancelled = true;
            return result;
        }
        progress.frame = frame;
        progress.skipped = false;
        progress.picture = QImage();
        const bool known = frame >= 0 && std::size_t(frame) < times.size();
        if (known && options.skipExisting) {
            progress.seconds = times[std::size_t(frame)];
            progress.path = seriesPath(options, videoPath, frame, progress.seconds);
            if (QFileInfo::exists(progress.path)) {
                ++result.skipped;
                ++progress.done;
                progress.skipped = true;
                if (step)
                    step(progress);
                continue;
            }
        }

        ExportedFrame exported;
        try {
            exported = exporter.exportFrameBlocking(ExportRequest{frame, options.keepStoredPixels});
        } catch (const PlatformError &error) {
            if (cancel) {
                // Ctrl+C reaches the engine process too, which ends on it.
                result.cancelled = true;
                return result;
            }
            if (exporter.processId() < 0) {
                // The engine process is gone (it crashed, hung or could not
                // start, or the file cannot be opened): every frame after
                // would fail the same way, or take as long to.
                result.stopped = error.message();
                result.fileFailed = true;
                return result;
            }
            result.failedFrames << error.message();
            ++progress.done;
            continue;
        }
        if (cancel) {
            result.cancelled = true;
            return result;
        }
        progress.seconds = exported.seconds;
        progress.path = seriesPath(options, videoPath, exported.frame, exported.seconds);
        progress.picture = seriesPicture(exported.picture, options.width);
        try {
            writePictureFile(progress.picture, exportLabels(videoPath, exported.frame, exported.seconds),
                             options.picture, progress.path);
        } catch (const PlatformError &error) {
            // A folder that cannot take one file takes none of the next.
            result.stopped = error.message();
            return result;
        }
        ++result.written;
        ++progress.done;
        if (step)
            step(progress);
    }
    return result;
}
