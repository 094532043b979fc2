// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "protocol/export_messages.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// Which frames of a file a series export takes, as asked (by the command
// line's --frames, --times, --every, --count and --range, or a dialog), and
// the frame numbers that comes to once the file's frame times are known.
//
// Frames are numbered from 0 as the frame exporter numbers them; a time
// names the frame shown at it, as the readout would: the last frame that
// starts at or before it (within half a millisecond).

// One item of a frame list: a frame (first alone), or every step-th frame
// from first to last, both included.
struct FrameSpan
{
    qint64 first = 0;
    qint64 last = 0;
    qint64 step = 1;
    bool single = true;
};

// One end of a range: a time, or a frame by its number (#250).
struct RangeEnd
{
    bool isFrame = false;
    qint64 frame = 0;
    double seconds = 0.0;
};

struct FrameRequest
{
    enum class Kind {
        First,        // the first frame of the range (nothing else asked)
        Frames,       // the frames listed
        Times,        // the frames shown at the times listed
        EveryFrames,  // every N-th frame of the range, from its first
        EverySeconds, // the frame shown every T seconds of the range, from its start
        Count,        // N frames evenly spaced over the range
        Scenes,       // the first frame of each scene of the range: selectFrames gives every frame of the
                      // range, of which sceneStarts() (series_export.h) keeps the first and each after a cut
    };
    Kind kind = Kind::First;
    std::vector<FrameSpan> frames;
    std::vector<double> times;
    qint64 everyFrames = 0;
    double everySeconds = 0.0;
    qint64 count = 0;
    double threshold = ExportMessages::DefaultThreshold; // Scenes: the scene score a cut needs
    // The part of the file the request covers; the whole file without one.
    // The frames and times listed are kept only where they fall inside it.
    std::optional<RangeEnd> from;
    std::optional<RangeEnd> to;
};

// Readers of the words a user types; each gives nothing for a mistake and
// says why in error.
// A time: seconds (83.5), minutes and seconds (1:23.04) or hours, minutes
// and seconds (0:01:23.040).
std::optional<double> parseTime(const QString &text, QString *error);
// "0,250,1000-1999/10": frame numbers and ranges of them, a range's every
// N-th frame after a slash.
std::optional<std::vector<FrameSpan>> parseFrameList(const QString &text, QString *error);
// "1:23.04,83.5": times separated by commas.
std::optional<std::vector<double>> parseTimeList(const QString &text, QString *error);
// "10s" or "2.5s" (seconds) or "25" (frames) into request.
bool parseEvery(const QString &text, FrameRequest &request, QString *error);
// "A-B", each end a time or #frame, either may be left out ("1:00-", "-#500").
bool parseRange(const QString &text, FrameRequest &request, QString *error);
// "0.3": the scene score a cut needs, from ExportMessages::MinThreshold to 1.
std::optional<double> parseThreshold(const QString &text, QString *error);

// The first and the last frame of the part of a file a request covers.
struct FrameRange
{
    qint64 first = 0;
    qint64 last = 0;
};
// Of a file whose frames start at times: the whole file without from and
// to, each end taken into the file; nothing when no frame falls inside.
std::optional<FrameRange> requestRange(const FrameRequest &request, const std::vector<double> &times);

// The frames the request comes to in a file whose frames start at times
// (seconds, in order of their numbers): in order, each once. Frames listed
// past the file's last stay in, so that exporting them says they are not
// there; ranges listed end at the file's last frame.
std::vector<qint64> selectFrames(const FrameRequest &request, const std::vector<double> &times);

// The frame shown at seconds in a file whose frames start at times.
qint64 frameShownAt(const std::vector<double> &times, double seconds);
