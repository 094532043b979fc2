// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>

struct AVFrame;

// The scene score of each frame of a run of decoded frames, with FFmpeg's
// scene score's meaning (see the scene cuts in
// protocol/export_messages.h): how much the frame differs from the one
// before, less a change that goes on from frame to frame (a fade, motion).
// From 0 to 1; the first frame given scores 0.
//
// Frames in a planar format are measured as decoded, sample by sample;
// others (packed RGB, a palette) are converted to 8-bit YUV 4:4:4 first.
// A frame of another size than the one before starts afresh (scores 0).
class SceneScore
{
public:
    SceneScore();
    ~SceneScore();

    double next(const AVFrame &frame); // throws std::bad_alloc when memory runs out
    void reset();                      // the next frame is a first one

private:
    struct State;
    std::unique_ptr<State> m;
};
