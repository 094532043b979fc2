// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/media/media_device.h"

#include <QString>
#include <optional>

// The words that say where a frame is in its file.

// A time as hours, minutes, seconds and milliseconds: 00:01:23.040.
QString positionTime(double seconds);

// The readout under the seek bar: the time and number of the frame shown and
// the file's frames, "00:01:23.040   2076 / 90000"; while the frame index is
// still being read, "indexing…" in place of the count. A file without
// pictures shows its time alone; no file open, nothing.
QString positionReadout(const MediaDevice::FramePosition &at, bool open);

// The label under the preview: "frame 2076 · 00:01:23.040" for a capture of
// a frame; nothing for a capture without one.
QString capturedFrameLabel(const MediaDevice::FramePosition &at);

// The readout of the marked range, beside the readout of the frame shown:
// its marks, how many frames it holds and how long it lasts, on three lines,
// "In 120 · Out 480", "361 frames", "00:00:14.440"; a missing mark is the
// start or the end of the file. No marks, nothing: the whole file.
QString markedRangeReadout(std::optional<qint64> in, std::optional<qint64> out, qint64 frames, double seconds);
