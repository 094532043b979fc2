// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/media_device.h"


// The frames kept for Back and Step: the frame a finished request led to,
// the frames played, and the engine brought back to the kept frame shown.
// The rest of the transport is in media_device.cpp.

double MediaDevice::positionBlocking() const
{
    if (m_mode != Mode::Playing && !m_history.isEmpty())
        return m_history.current().position;
    return m_engine ? m_engine->positionBlocking() : 0.0;
}

// Brings the engine back to the frame shown when Back or Step moved along
// the kept frames without it; the request follows once it is there.
bool MediaDevice::syncEngineFirst(const Order &order)
{
    if (m_engineOnCursor || m_history.isEmpty())
        return false;
    m_queue.push_front(order);
    seek(Wait::For::Sync, m_history.current().position);
    return true;
}

void MediaDevice::showKept(const FrameHistory::Frame &frame)
{
    m_engineOnCursor = false;
    m_frame = frame.picture;
    setMode(Mode::Paused);
    emit frameChanged();
}

// Keeps the frame a finished request led to. A step adds to the run of kept
// frames, a back step adds before it; anything else starts a new run.
void MediaDevice::keepShownFrame(const Wait &finished)
{
    m_lastFrameShown = finished.what == Wait::For::End;
    if (finished.what == Wait::For::Back && !finished.shownAtEnd.isNull()
        && m_engine->picture() == finished.shownAtEnd) {
        m_queue.push_front(finished.backRepeated ? frameBeforeLast() : Order{Request::StepBack, 1.0});
        return;
    }
    m_engineOnCursor = true;
    if (finished.what == Wait::For::Sync) {
        // The engine has drawn the frame it found at the kept position. Were
        // it not the kept picture, the kept frames are not where they were
        // thought to be: they are dropped and the engine's frame is shown.
        const QImage found = m_engine->picture();
        if (!m_history.isEmpty() && found != m_history.current().picture) {
            m_history.clear();
            m_frame = found;
            emit frameChanged();
        }
        return;
    }
    if (!m_hasVideo || m_frame.isNull() || m_mode == Mode::Playing) {
        m_history.clear();
        return;
    }
    const double here = m_engine->positionBlocking();
    const bool extends = !m_history.isEmpty();
    if (finished.what == Wait::For::Step && extends && m_history.atNewest()) {
        if (here > m_history.current().position)
            m_history.appendNext(m_frame, here);
    } else if (finished.what == Wait::For::Back && extends && m_history.atOldest()) {
        if (here < m_history.current().position)
            m_history.prependPrevious(m_frame, here);
    } else {
        m_history.reset(m_frame, here);
    }
}

// Keeps the frames shown while playing, with their positions, for Back; if
// their positions cannot be told, nothing is kept and Back asks the engine.
void MediaDevice::keepPlayedFrames()
{
    m_history.replace(
        m_played.take(m_engine->positionBlocking(), m_engine->frameRate(), m_engine->droppedFramesBlocking()));
}
