// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/media/frame_history.h"

#include <QImage>
#include <deque>

// The frames shown while a video plays, recorded so that Back right after
// playing stops shows them at once. Their positions are told only once
// playing has stopped: the engine's position while it plays says little
// about the frame being drawn, but once paused it is that of the last frame
// shown (or, should the frame the engine held never have come, of the one
// after it). The frames in between are taken as evenly spaced, which holds
// only when no frame was dropped or held longer: the engine must then have
// moved on by as many frame durations as frames were shown.
class PlayedFrames
{
public:
    // How many are kept: two seconds at 25 frames a second, about 6 MB.
    static constexpr int Kept = 50;

    // Starts recording at the frame shown when playing starts, with the
    // engine's position and its count of dropped frames then.
    void start(const QImage &shown, double position, long droppedSoFar);
    // Records a new frame drawn while playing; the oldest goes once Kept are
    // recorded.
    void record(const QImage &picture);
    // Once Kept are recorded, lets the oldest go and hands it out, so that the
    // next frame can be drawn into its memory; a null picture before that.
    QImage letOldestGo();
    bool isRecording() const { return !m_pictures.empty(); }
    void clear();

    // How many frames the engine, now at position, has moved on beyond those
    // recorded: one it has in hand but not shown yet, or frames it dropped;
    // -1 when that cannot be told in whole frames.
    long framesBehind(double position, double frameRate) const;
    // How many frames the engine dropped since recording started.
    long droppedSince(long droppedNow) const { return droppedNow - m_droppedAtStart; }

    // Ends the recording and hands out its frames with their positions,
    // oldest first; none when their positions cannot be told.
    std::deque<FrameHistory::Frame> take(double position, double frameRate, long droppedNow);

private:
    double m_start = 0.0;
    int m_count = 0;
    long m_droppedAtStart = 0;
    // The frame playing started from, then the frames drawn, newest last.
    std::deque<QImage> m_pictures;
};
