// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/frame_history.h"

#include <utility>

// Keeps the run in a deque with the cursor as an index into it, so dropping frames at the front
// shifts what the cursor points to. Pictures passed singly are deep-copied, while replace() takes
// over the deque it is given.
void FrameHistory::clear()
{
    m_frames.clear();
    m_cursor = 0;
}

void FrameHistory::reset(const QImage &picture, double position)
{
    clear();
    m_frames.push_back({picture.copy(), position});
}

void FrameHistory::replace(std::deque<Frame> frames)
{
    m_frames = std::move(frames);
    while (m_frames.size() > std::size_t(Capacity))
        m_frames.pop_front();
    m_cursor = m_frames.empty() ? 0 : m_frames.size() - 1;
}

void FrameHistory::appendNext(const QImage &picture, double position)
{
    m_frames.push_back({picture.copy(), position});
    m_cursor = m_frames.size() - 1;
    // With 121 frames the cursor is 120; dropping the oldest moves every index down one, so it
    // becomes 119, still the newest.
    while (m_frames.size() > std::size_t(Capacity)) {
        m_frames.pop_front();
        --m_cursor;
    }
}

void FrameHistory::prependPrevious(const QImage &picture, double position)
{
    m_frames.push_front({picture.copy(), position});
    m_cursor = 0;
    while (m_frames.size() > std::size_t(Capacity))
        m_frames.pop_back();
}

const FrameHistory::Frame &FrameHistory::goBack()
{
    // At the oldest frame the cursor stays and that frame is returned again; the run must not be
    // empty, as current() indexes it.
    if (canGoBack())
        --m_cursor;
    return current();
}

const FrameHistory::Frame &FrameHistory::goForward()
{
    if (canGoForward())
        ++m_cursor;
    return current();
}
