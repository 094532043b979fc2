// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <optional>
#include <vector>

// The time of every frame of a file's video track, read from its packets
// with FFmpeg's reader (libavformat), nothing decoded. Frames are in the
// order they are shown, as FFmpeg's decoder hands them out, their times in
// seconds from the start of the file as FFmpeg's reader tells it, as the
// exact-frame decoder counts them too.
struct FrameTimesRead
{
    std::vector<double> times;
    // That start: the time stamp the times count from. The engine counts
    // its positions from its own reader's start (MediaEngine::startTime()),
    // which can be another.
    double start = 0.0;
    // The time the engine gives each of those frames, where it differs:
    // empty but for a bare MPEG-1 or MPEG-2 video stream, whose packets
    // carry no times to show their frames at, only the decoding times
    // FFmpeg's reader works out. The engine then times a frame by its
    // packet's own time where it has one, else by the decoding time of the
    // packet after it (its decoder hands the frame out as that one goes in),
    // and the last one a frame after the one before: a frame later than
    // FFmpeg's decoder, but for a first frame that has its own time (a bare
    // MPEG-1 stream at 25 frames a second: 0, 0.08, 0.12 ... 1.2 s where
    // FFmpeg has 0, 0.04 ... 1.16 s).
    std::vector<double> engineTimes;
};

// Reads the file open as fd, from its start, with pread alone (no file is
// opened by name); none when the file has no video track FFmpeg can read or
// its packets carry no times, or when cancel was set meanwhile.
std::optional<FrameTimesRead> readFrameTimes(int fd, const std::atomic<bool> &cancel);

// A time on one clock moved to the other: the frame shown at seconds on the
// clock from (the last that starts at or before it, the first before the
// first) is found on the clock to, as far into it, never into the frame
// after. Both hold the same frames' times, sorted.
double onOtherClock(double seconds, const std::vector<double> &from, const std::vector<double> &to);
