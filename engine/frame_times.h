// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <optional>
#include <vector>

// The time of every frame of a file's video track, read from its packets
// with FFmpeg's reader (libavformat), nothing decoded. Frames are in the
// order they are shown, as FFmpeg's decoder hands them out, their times in
// seconds from the start of the file, as the engine counts.
//
// Reads the file open as fd, from its start, with pread alone (no file is
// opened by name); none when the file has no video track FFmpeg can read or
// its packets carry no times, or when cancel was set meanwhile.
std::optional<std::vector<double>> readFrameTimes(int fd, const std::atomic<bool> &cancel);
