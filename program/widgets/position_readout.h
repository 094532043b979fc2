// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/media/media_device.h"

#include <QString>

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
