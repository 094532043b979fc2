// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <deque>

// The frames most recently shown, while stepping through a video or playing
// it, kept as the 200 x 200 pictures that were shown, each with its exact
// position. They are one unbroken run of consecutive video frames with a
// cursor on the frame shown now, so Back and Step can move along the run at
// once instead of asking the engine to decode a whole group of pictures
// again.
//
// At most Capacity frames are kept (120 x 200 x 200 x 3 bytes, about 14 MB);
// the ones farthest from the cursor are dropped first.
class FrameHistory
{
public:
    static constexpr int Capacity = 120;

    struct Frame
    {
        QImage picture;
        double position = 0.0;
    };

    bool isEmpty() const { return m_frames.empty(); }
    void clear();

    // Starts a new run holding only this frame.
    void reset(const QImage &picture, double position);
    // Starts a new run from frames that are already copies of their own,
    // oldest first; the cursor goes onto the newest.
    void replace(std::deque<Frame> frames);
    // Adds the frame that follows the newest one; the cursor moves onto it.
    void appendNext(const QImage &picture, double position);
    // Adds the frame before the oldest one; the cursor moves onto it.
    void prependPrevious(const QImage &picture, double position);

    const Frame &current() const { return m_frames[m_cursor]; }
    bool atNewest() const { return !isEmpty() && m_cursor + 1 == m_frames.size(); }
    bool atOldest() const { return !isEmpty() && m_cursor == 0; }
    bool canGoBack() const { return !isEmpty() && m_cursor > 0; }
    bool canGoForward() const { return !isEmpty() && m_cursor + 1 < m_frames.size(); }
    const Frame &goBack();
    const Frame &goForward();

private:
    std::deque<Frame> m_frames;
    std::size_t m_cursor = 0;
};
