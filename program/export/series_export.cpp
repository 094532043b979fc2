// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/export/series_export.h"

#include "program/media/frame_exporter.h"

#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <deque>
#include <future>
#include <memory>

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

namespace {

// A frame decoded and being encoded on a thread of its own.
struct Encoding
{
    SeriesStep step;            // done and total are filled in when it is written
    std::future<QByteArray> bytes;
    qsizetype pictureBytes = 0;
};

// Encodes the picture at the series' width, off the thread that asks the
// engine for the next frame: one frame is decoded while others are encoded.
Encoding startEncoding(SeriesStep step, const QImage &decoded, const SeriesOptions &options,
                       const PictureLabels &labels)
{
    Encoding encoding;
    encoding.pictureBytes = decoded.sizeInBytes();
    encoding.step = std::move(step);
    // The small picture the window shows in its progress: the picture written.
    encoding.step.picture = seriesPicture(decoded, options.width);
    encoding.bytes = std::async(std::launch::async, [picture = encoding.step.picture, labels, format = options.picture] {
        return encodePicture(picture, labels, format);
    });
    return encoding;
}

// How many frames may be decoded and not yet written: one being encoded on
// each core, one more decoded meanwhile, and not more than 256 MB of them.
bool roomForAnother(const std::deque<Encoding> &encodings)
{
    const std::size_t most = std::size_t(std::max(1, QThread::idealThreadCount())) + 1;
    qsizetype held = 0;
    for (const Encoding &encoding : encodings)
        held += encoding.pictureBytes;
    return encodings.size() < most && held < qsizetype(256) * 1024 * 1024;
}

} // namespace

SeriesResult exportSeries(FrameExporter &exporter, const QString &videoPath, const std::vector<qint64> &frames,
                          const std::vector<double> &times, const SeriesOptions &options,
                          const std::function<void(const SeriesStep &)> &step, const std::atomic<bool> &cancel)
{
    // The engine process writes frame after frame in the same pages.
    exporter.keepPictureMemory(true);
    const std::unique_ptr<FrameExporter, void (*)(FrameExporter *)> givenBack(
        &exporter, [](FrameExporter *used) { used->keepPictureMemory(false); });
    SeriesResult result;
    SeriesStep progress;
    progress.total = qint64(frames.size());
    // Frames decoded and being encoded, in the series' order. Files are
    // written in that order, on this thread: a file that cannot be written
    // stops the series with every file before it written and none after.
    std::deque<Encoding> encodings;
    const auto tell = [&](SeriesStep done) {
        ++progress.done;
        done.done = progress.done;
        done.total = progress.total;
        if (step)
            step(done);
    };
    // Writes the oldest encoded frame; false when it could not be written
    // (result.stopped says why).
    const auto writeOldest = [&]() -> bool {
        Encoding oldest = std::move(encodings.front());
        encodings.pop_front();
        try {
            writePictureBytes(oldest.bytes.get(), oldest.step.path);
        } catch (const PlatformError &error) {
            // A folder that cannot take one file takes none of the next.
            result.stopped = error.message();
            return false;
        }
        ++result.written;
        tell(std::move(oldest.step));
        return true;
    };
    // Ends the series early: the frames still being encoded are not written.
    const auto abandon = [&](SeriesResult &ended) -> SeriesResult & {
        for (Encoding &encoding : encodings) {
            if (encoding.bytes.valid())
                encoding.bytes.wait();
        }
        encodings.clear();
        return ended;
    };

    for (const qint64 frame : frames) {
        if (cancel) {
            result.cancelled = true;
            return abandon(result);
        }
        while (!encodings.empty() && !roomForAnother(encodings)) {
            if (!writeOldest())
                return abandon(result);
        }
        SeriesStep next;
        next.frame = frame;
        const bool known = frame >= 0 && std::size_t(frame) < times.size();
        if (known && options.skipExisting) {
            next.seconds = times[std::size_t(frame)];
            next.path = seriesPath(options, videoPath, frame, next.seconds);
            if (QFileInfo::exists(next.path)) {
                // Told in its place among the frames written.
                while (!encodings.empty()) {
                    if (!writeOldest())
                        return abandon(result);
                }
                ++result.skipped;
                next.skipped = true;
                tell(std::move(next));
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
                return abandon(result);
            }
            if (exporter.processId() < 0) {
                // The engine process is gone (it crashed, hung or could not
                // start, or the file cannot be opened): every frame after
                // would fail the same way, or take as long to.
                result.stopped = error.message();
                result.fileFailed = true;
                return abandon(result);
            }
            result.failedFrames << error.message();
            ++progress.done;
            continue;
        }
        if (cancel) {
            result.cancelled = true;
            return abandon(result);
        }
        next.seconds = exported.seconds;
        next.path = seriesPath(options, videoPath, exported.frame, exported.seconds);
        encodings.push_back(startEncoding(std::move(next), exported.picture, options,
                                          exportLabels(videoPath, exported.frame, exported.seconds)));
    }
    while (!encodings.empty()) {
        if (!writeOldest())
            return abandon(result);
    }
    return result;
}
