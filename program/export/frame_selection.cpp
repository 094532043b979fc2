// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/export/frame_selection.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Stores why in error when the caller passed one, and returns false so a bool reader can fail in
// one statement; the readers that return an optional call it for the message and then return
// nullopt themselves.
bool wrong(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// toLongLong accepts a leading plus, so that sign is turned away separately. A number too large
// for qint64 clears ok and fails like any other bad text.
std::optional<qint64> parseFrameNumber(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok || number < 0 || text.trimmed().startsWith(u'+'))
        return std::nullopt;
    return number;
}

std::optional<RangeEnd> parseRangeEnd(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    RangeEnd end;
    if (trimmed.startsWith(u'#')) {
        // What follows the # is trimmed again by parseFrameNumber, so "# 250" reads the same as
        // "#250".
        const auto frame = parseFrameNumber(trimmed.mid(1));
        if (!frame) {
            wrong(error, QStringLiteral("'%1' is not a frame number (#250)").arg(trimmed));
            return std::nullopt;
        }
        end.isFrame = true;
        end.frame = *frame;
        return end;
    }
    const auto seconds = parseTime(trimmed, error);
    if (!seconds)
        return std::nullopt;
    end.seconds = *seconds;
    return end;
}

// A frame number is passed on unclamped, so it can lie past the last frame; requestRange limits
// it. A time already comes back as an index inside the file.
qint64 frameOf(const RangeEnd &end, const std::vector<double> &times)
{
    return end.isFrame ? end.frame : frameShownAt(times, end.seconds);
}

} // namespace

std::optional<double> parseTime(const QString &text, QString *error)
{
    // The hours group sits inside the minutes group, so a single colon always means minutes and
    // seconds: "1:23.04" leaves group 1 empty and gives 1 * 60 + 23.04 = 83.04.
    static const QRegularExpression time(
        QStringLiteral("^(?:(?:(\\d+):)?(\\d+):)?(\\d+(?:\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = time.match(trimmed);
    if (!match.hasMatch()) {
        wrong(error, QStringLiteral("'%1' is not a time (83.5, 1:23.04 or 0:01:23.040)").arg(trimmed));
        return std::nullopt;
    }
    const double hours = match.captured(1).isEmpty() ? 0.0 : match.captured(1).toDouble();
    const double minutes = match.captured(2).isEmpty() ? 0.0 : match.captured(2).toDouble();
    const double seconds = match.captured(3).toDouble();
    // Only a part with a larger unit in front of it is held below 60. "90" and "90:00" pass as 90
    // and 5400 seconds, while "1:90" and "1:75:00" are refused.
    if ((!match.captured(2).isEmpty() && seconds >= 60.0) || (!match.captured(1).isEmpty() && minutes >= 60.0)) {
        wrong(error, QStringLiteral("'%1' is not a time: minutes and seconds go up to 59").arg(trimmed));
        return std::nullopt;
    }
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

std::optional<std::vector<FrameSpan>> parseFrameList(const QString &text, QString *error)
{
    static const QRegularExpression item(QStringLiteral("^(\\d+)(?:-(\\d+)(?:/(\\d+))?)?$"));
    std::vector<FrameSpan> spans;
    // Empty items are kept by split, so an empty text or a doubled comma produces an item that
    // fails the pattern, and the whole list is refused.
    const QStringList items = text.split(u',');
    for (const QString &raw : items) {
        const QString trimmed = raw.trimmed();
        const QRegularExpressionMatch match = item.match(trimmed);
        bool ok = match.hasMatch();
        FrameSpan span;
        if (ok) {
            // The pattern admits any number of digits; ok turns false here when they do not fit in
            // qint64, which leads to the same message as a mismatch.
            span.first = match.captured(1).toLongLong(&ok);
            span.last = span.first;
        }
        if (ok && !match.captured(2).isEmpty()) {
            // "5-5" counts as a range although it holds one frame. selectFrames relies on this
            // flag: ranges are cut at the file's end, single frames are not.
            span.single = false;
            span.last = match.captured(2).toLongLong(&ok);
            if (ok && !match.captured(3).isEmpty())
                span.step = match.captured(3).toLongLong(&ok);
        }
        if (!ok) {
            wrong(error, QStringLiteral("'%1' is not a frame number, a range of them (1000-1999) or every N-th "
                                        "of a range (1000-1999/10)")
                             .arg(trimmed));
            return std::nullopt;
        }
        if (span.last < span.first) {
            wrong(error, QStringLiteral("the range '%1' ends before it starts").arg(trimmed));
            return std::nullopt;
        }
        if (span.step < 1) {
            wrong(error, QStringLiteral("in '%1', the step after / must be 1 or more").arg(trimmed));
            return std::nullopt;
        }
        spans.push_back(span);
    }
    return spans;
}

// One bad item fails the list, with the message parseTime wrote for that item.
std::optional<std::vector<double>> parseTimeList(const QString &text, QString *error)
{
    std::vector<double> times;
    for (const QString &item : text.split(u',')) {
        const auto seconds = parseTime(item, error);
        if (!seconds)
            return std::nullopt;
        times.push_back(*seconds);
    }
    return times;
}

bool parseEvery(const QString &text, FrameRequest &request, QString *error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(u's')) {
        bool ok = false;
        const double seconds = trimmed.chopped(1).toDouble(&ok);
        if (!ok || !(seconds > 0.0) || !std::isfinite(seconds))
            return wrong(error, QStringLiteral("'%1' is not a number of seconds above 0 (10s, 2.5s)").arg(trimmed));
        request.kind = FrameRequest::Kind::EverySeconds;
        request.everySeconds = seconds;
        return true;
    }
    const auto frames = parseFrameNumber(trimmed);
    // A step of 0 would keep the EveryFrames loop in selectFrames on the same frame forever.
    if (!frames || *frames < 1)
        return wrong(error, QStringLiteral("'%1' is neither a number of frames (25) nor of seconds (10s)").arg(trimmed));
    request.kind = FrameRequest::Kind::EveryFrames;
    request.everyFrames = *frames;
    return true;
}

bool parseRange(const QString &text, FrameRequest &request, QString *error)
{
    // Times have no dash, so the one dash divides the two ends.
    const QStringList ends = text.split(u'-');
    if (ends.size() != 2 || (ends[0].trimmed().isEmpty() && ends[1].trimmed().isEmpty()))
        return wrong(error, QStringLiteral("'%1' is not a range: write A-B, each a time (1:23.04) or a frame "
                                           "(#2076)")
                                .arg(text));
    std::optional<RangeEnd> from, to;
    if (!ends[0].trimmed().isEmpty() && !(from = parseRangeEnd(ends[0], error)))
        return false;
    if (!ends[1].trimmed().isEmpty() && !(to = parseRangeEnd(ends[1], error)))
        return false;
    // A time and a frame number can't be compared without the file's frame times, so a mixed range
    // passes here and requestRange checks its order.
    if (from && to && from->isFrame == to->isFrame
        && (from->isFrame ? to->frame < from->frame : to->seconds < from->seconds))
        return wrong(error, QStringLiteral("the range '%1' ends before it starts").arg(text));
    // Assigned only once both ends are good, so a failed parse leaves the request as it was.
    request.from = from;
    request.to = to;
    return true;
}

std::optional<double> parseThreshold(const QString &text, QString *error)
{
    bool ok = false;
    const double threshold = text.trimmed().toDouble(&ok);
    if (!ok || !ExportMessages::thresholdInRange(threshold)) {
        wrong(error, QStringLiteral("'%1' is not a scene score from %2 to 1")
                         .arg(text.trimmed())
                         .arg(ExportMessages::MinThreshold));
        return std::nullopt;
    }
    return threshold;
}

// Needs times in ascending order. upper_bound finds the first frame starting after the moment, and
// the one before it is shown: with times 0, 0.04 and 0.08, 0.05 gives frame 1. A moment before the
// first frame gives 0, one past the end the last frame.
qint64 frameShownAt(const std::vector<double> &times, double seconds)
{
    if (times.empty())
        return 0;
    // Half a millisecond of slack, so a frame's own time, written to the
    // millisecond, finds it.
    const auto after = std::upper_bound(times.begin(), times.end(), seconds + 0.0005);
    return after == times.begin() ? 0 : qint64(std::prev(after) - times.begin());
}

std::optional<FrameRange> requestRange(const FrameRequest &request, const std::vector<double> &times)
{
    if (times.empty())
        return std::nullopt;
    const qint64 lastOfFile = qint64(times.size()) - 1;
    // A range that starts after the last frame holds none.
    if (request.from && (request.from->isFrame ? request.from->frame > lastOfFile
                                               : request.from->seconds > times.back() + 0.0005))
        return std::nullopt;
    const qint64 first = request.from ? std::min(frameOf(*request.from, times), lastOfFile) : 0;
    const qint64 last = request.to ? std::min(frameOf(*request.to, times), lastOfFile) : lastOfFile;
    // Reached by mixed ends: at 25 frames a second from time 0, "#50-0:01" comes to first 50 and
    // last 25.
    if (last < first)
        return std::nullopt;
    return FrameRange{first, last};
}

std::vector<qint64> selectFrames(const FrameRequest &request, const std::vector<double> &times)
{
    std::vector<qint64> frames;
    const std::optional<FrameRange> range = requestRange(request, times);
    if (!range)
        return frames;
    const qint64 lastOfFile = qint64(times.size()) - 1;
    const qint64 first = range->first;
    const qint64 last = range->last;
    // Tests only the ends the request gave. Without to, a listed frame past the file's end is
    // kept; with to, last is already clamped to the file, so that frame is dropped.
    const auto inRange = [&](qint64 frame) {
        return (!request.from || frame >= first) && (!request.to || frame <= last);
    };

    switch (request.kind) {
    case FrameRequest::Kind::First:
        frames.push_back(first);
        break;
    case FrameRequest::Kind::Frames:
        for (const FrameSpan &span : request.frames) {
            if (span.single) {
                if (inRange(span.first))
                    frames.push_back(span.first);
                continue;
            }
            // Stopping at the file's last frame keeps a huge typed end from filling the list.
            for (qint64 frame = span.first; frame <= std::min(span.last, lastOfFile); frame += span.step)
                if (inRange(frame))
                    frames.push_back(frame);
        }
        break;
    case FrameRequest::Kind::Times:
        for (double seconds : request.times) {
            const qint64 frame = frameShownAt(times, seconds);
            if (inRange(frame))
                frames.push_back(frame);
        }
        break;
    case FrameRequest::Kind::EveryFrames:
        for (qint64 frame = first; frame <= last; frame += request.everyFrames)
            frames.push_back(frame);
        break;
    case FrameRequest::Kind::Scenes:
        for (qint64 frame = first; frame <= last; ++frame)
            frames.push_back(frame);
        break;
    case FrameRequest::Kind::EverySeconds: {
        const double start = times[std::size_t(first)];
        const double end = times[std::size_t(last)];
        for (qint64 k = 0;; ++k) {
            // Multiplied from the start rather than added up, so rounding errors don't accumulate.
            // From 10 to 20 in steps of 2.5, the moments are 10, 12.5, 15, 17.5 and 20.
            const double at = start + double(k) * request.everySeconds;
            if (at > end + 0.0005)
                break;
            frames.push_back(frameShownAt(times, at));
        }
        break;
    }
    case FrameRequest::Kind::Count: {
        // The middle frame of each of count equal parts of the range.
        const qint64 length = last - first + 1;
        // For 10 frames from 0 and a count of 3, the integer division gives 10/6, 30/6 and 50/6:
        // frames 1, 5 and 8. A count above the length repeats frames.
        for (qint64 i = 0; i < request.count; ++i)
            frames.push_back(first + (2 * i + 1) * length / (2 * request.count));
        break;
    }
    }
    // unique drops only neighbouring duplicates, so the sort must come first. Duplicates arise
    // from overlapping list items, or steps shorter than a frame. sceneStarts also depends on the
    // order, taking front and back as the range's ends.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}
