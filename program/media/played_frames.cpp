// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/played_frames.h"

#include <cmath>
#include <cstring>
#include <utility>

// Keeps the latest pictures of a playback in a bounded queue and works out their positions when it
// ends. start empties the queue and puts in the first picture, record adds to it, and take empties
// it again. m_count goes on counting pictures that have left the queue, so take can still number
// those that remain.
void PlayedFrames::start(const QImage &shown, double position, long droppedSoFar)
{
    clear();
    m_start = position;
    m_droppedAtStart = droppedSoFar;
    m_pictures.push_back(shown);
}

void PlayedFrames::record(const QImage &picture)
{
    if (int(m_pictures.size()) >= Kept)
        m_pictures.pop_front();
    m_pictures.push_back(picture);
    ++m_count;
}

QImage PlayedFrames::letOldestGo()
{
    if (int(m_pictures.size()) < Kept)
        return {};
    QImage oldest = std::move(m_pictures.front());
    m_pictures.pop_front();
    return oldest;
}

void PlayedFrames::clear()
{
    m_start = 0.0;
    m_count = 0;
    m_droppedAtStart = 0;
    m_pictures.clear();
}

long PlayedFrames::framesBehind(double position, double frameRate) const
{
    if (!isRecording())
        return -1;
    const double durations = (position - m_start) * frameRate;
    const long whole = std::lround(durations);
    // From 2.0 to 2.4 s at 25 frames a second is 10 durations; with 9 recorded the result is 1.
    // More than a quarter frame off a whole number is refused.
    if (!(frameRate > 0.0) || whole <= 0 || std::abs(durations - double(whole)) > 0.25)
        return -1;
    return whole - m_count;
}

std::deque<FrameHistory::Frame> PlayedFrames::take(double position, double frameRate, long droppedNow)
{
    const long behind = framesBehind(position, frameRate);
    const bool dropped = droppedSince(droppedNow) > 0;
    const double start = m_start;
    const int count = m_count;
    std::deque<QImage> pictures = std::exchange(m_pictures, {});
    clear();
    std::deque<FrameHistory::Frame> frames;
    if (count == 0 || dropped || behind < 0 || behind > 1)
        return frames;
    const double spacing = (position - start) / double(count + behind);
    // With 60 recorded and 50 kept, first is 11 and the last picture is number 60.
    const int first = count + 1 - int(pictures.size());
    for (int i = 0; i < int(pictures.size()); ++i)
        frames.push_back({std::move(pictures[i]), start + spacing * (first + i)});
    return frames;
}
