// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/media_device.h"

#include "program/media/frame_index.h"
#include <QMetaObject>
#include <utility>

namespace {

// How long a request may wait for its frame before the transport moves on.
constexpr int RequestTimeoutMs = 5000;
// How long a pause waits for the frame the engine had in hand when it paused.
constexpr int HeldFrameTimeoutMs = 1000;

} // namespace

MediaDevice::MediaDevice(QSize frameSize, QObject *parent)
    : QObject(parent)
    , m_frameSize(frameSize)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        // The held frame never came: the frames played are kept all the
        // same, and the requests that followed go on.
        if (m_wait.what == Wait::For::HeldFrame) {
            keepPlayedFrames();
            if (!restOnShownFrame())
                finishWait();
            return;
        }
        m_queue.clear();
        m_rewound = false;
        m_history.clear();
        m_engineOnCursor = true;
        m_wait = {};
        finishWait();
    });
}

MediaDevice::~MediaDevice()
{
    stopEngine();
}

long MediaDevice::droppedWhilePlaying() const
{
    return m_played.droppedSince(m_engine->droppedFramesBlocking());
}

void MediaDevice::play() { request(Request::Play); }
void MediaDevice::pause() { request(Request::Pause); }
void MediaDevice::stop() { request(Request::Stop); }
void MediaDevice::toStart() { request(Request::ToStart); }
void MediaDevice::toEnd() { request(Request::ToEnd); }
void MediaDevice::stepForward() { request(Request::StepForward); }
void MediaDevice::stepBack() { request(Request::StepBack); }

void MediaDevice::request(Request request, double target)
{
    if (!isOpen())
        return;
    if (!m_queue.empty() && joinWaitingSeek(m_queue.back(), request, target))
        return;
    m_queue.push_back({request, target});
    runQueue();
}

void MediaDevice::runQueue()
{
    while (m_wait.what == Wait::For::Nothing && !m_queue.empty() && isOpen()) {
        const Order next = m_queue.front();
        m_queue.pop_front();
        carryOut(next);
    }
    if (isSettled())
        emit settled();
}

void MediaDevice::carryOut(const Order &order)
{
    const Request request = order.request;
    const bool rewound = std::exchange(m_rewound, false);
    switch (request) {
    case Request::Play:
        if (m_mode == Mode::Playing || syncEngineFirst(order))
            break;
        if (m_engine->atEnd() && rewound) {
            // At the end even at the start: the file has nothing to play.
            m_engine->setPaused(true);
            setMode(Mode::Stopped);
            break;
        }
        if (!rewindFirst(order, rewound))
            startPlaying();
        break;
    case Request::Pause:
        if (m_mode == Mode::Paused) {
            if (!syncEngineFirst(order))
                startPlaying();
        } else if (m_mode == Mode::Playing) {
            pausePlaying(Mode::Paused);
        } else {
            m_engine->setPaused(true);
            setMode(Mode::Paused);
        }
        break;
    case Request::Stop:
        if (m_mode == Mode::Playing) {
            pausePlaying(Mode::Stopped);
            break;
        }
        m_engine->setPaused(true);
        setMode(Mode::Stopped);
        break;
    case Request::ToStart:
    case Request::ToEnd:
        m_engine->setPaused(true);
        setMode(Mode::Stopped);
        // A file of one frame shows it: it is the first and the last. Asked
        // to seek after playing such a file, the engine draws no frame, and
        // the request would wait until the watchdog gave it up.
        if (hasOneFrame())
            break;
        if (request == Request::ToStart)
            seek(Wait::For::Seek, 0.0);
        else
            seek(Wait::For::End, 100.0);
        break;
    case Request::StepForward:
    case Request::StepBack: {
        if (!m_hasVideo)
            break;
        // Stepping while playing pauses first, keeping what was played.
        if (m_mode == Mode::Playing && !pausePlaying(Mode::Paused)) {
            m_queue.push_front(order);
            break;
        }
        const bool forward = request == Request::StepForward;
        if (forward ? m_history.canGoForward() : m_history.canGoBack()) {
            showKept(forward ? m_history.goForward() : m_history.goBack());
            break;
        }
        if (syncEngineFirst(order))
            break;
        if (forward && m_engine->atEnd()) {
            // Nothing to step to when the file is at its end even at the start.
            if (!rewound) {
                m_engine->setPaused(true);
                rewindFirst(order, rewound);
            }
            break;
        }
        setMode(Mode::Paused);
        // A file of one frame has nothing to step to either way, and the
        // engine, asked to step, neither draws a frame nor says it is at the
        // end: the request would wait until the watchdog gave it up.
        if (hasOneFrame()) {
            m_engine->setPaused(true);
            break;
        }
        if (forward) {
            await(Wait::For::Step);
            m_engine->stepForward();
            break;
        }
        await(Wait::For::Back);
        // At the last frame the engine's clock can stand past the start of
        // that frame (at the end of the file, or of a sound track that goes
        // on after the pictures), and its back step finds the frame shown;
        // keepShownFrame() then steps back once more, and when that finds it
        // too, goes to the frame before it by its time.
        m_wait.backRepeated = order.target > 0.0;
        if (m_lastFrameShown || m_wait.backRepeated)
            m_wait.shownAtEnd = m_frame;
        m_engine->stepBack();
        break;
    }
    case Request::SeekTo:
    case Request::SeekBy:
    case Request::GoToFrame:
        carryOutSeek(order);
        break;
    }
}

// At the end of the file, Play and Step first go back to the start; the
// request follows once the first frame is shown. False when not at the end.
bool MediaDevice::rewindFirst(const Order &order, bool rewound)
{
    if (!m_engine->atEnd() || rewound)
        return false;
    m_queue.push_front(order);
    m_rewound = true;
    m_engine->leaveEnd();
    seek(Wait::For::Seek, 0.0);
    return true;
}

// Any seek but the one back to the kept frame shown moves on from it: the
// engine's picture is the one to show again.
void MediaDevice::seek(Wait::For what, double to)
{
    if (what != Wait::For::Sync)
        m_engineOnCursor = true;
    m_played.clear();
    await(what);
    if (what == Wait::For::End)
        m_engine->seekToPercent(to);
    else
        m_engine->seekExactly(to);
}

// Starts waiting: the one place where what the transport waits for is set,
// with everything it had seen of the request before.
void MediaDevice::await(Wait::For what)
{
    m_wait = {};
    m_wait.what = what;
    m_watchdog.start(what == Wait::For::HeldFrame ? HeldFrameTimeoutMs : RequestTimeoutMs);
}

// The one place where a wait ends: the frame it led to is kept, and the next
// request follows.
void MediaDevice::finishWait()
{
    m_watchdog.stop();
    const Wait finished = std::exchange(m_wait, {});
    if (finished.what != Wait::For::Nothing && finished.what != Wait::For::HeldFrame)
        keepShownFrame(finished);
    if (!m_queue.empty())
        QMetaObject::invokeMethod(this, &MediaDevice::runQueue, Qt::QueuedConnection);
    else
        emit settled();
}

// A seek or back step is finished when the engine has restarted playback and
// the frame it landed on has been drawn (the two may come in either order).
// A step is finished when the engine has paused again after showing the
// next frame, or when it ran into the end of the file.
void MediaDevice::checkFinished()
{
    const bool frameDone = m_wait.frameDrawn || !m_hasVideo;
    switch (m_wait.what) {
    case Wait::For::Nothing:
        return;
    case Wait::For::Step:
        if ((m_wait.frameDrawn && m_engine->isPaused()) || m_engine->atEnd())
            finishWait();
        return;
    case Wait::For::HeldFrame:
        if (m_wait.framesHeld <= 0) {
            keepPlayedFrames();
            if (!restOnShownFrame())
                finishWait();
        }
        return;
    default:
        if (m_wait.restartSeen && frameDone && !(m_wait.what == Wait::For::End && endFellShort()))
            finishWait();
        return;
    }
}

// Playing starts from the frame shown, where the engine stands; it is the
// first of the frames kept while playing.
void MediaDevice::startPlaying()
{
    m_history.clear();
    m_played.clear();
    m_playedFrame = -1;
    m_countLost = false;
    if (m_hasVideo && !m_frame.isNull()) {
        const double position = positionBlocking();
        m_played.start(m_frame, position, m_engine->droppedFramesBlocking());
        // The engine stands on the frame shown, paused: its position names
        // it exactly, and the frames played are counted on from it.
        if (m_index && m_index->isReady())
            m_playedFrame = m_index->frameAt(position);
    }
    m_engine->setPaused(false);
    setMode(Mode::Playing);
}

// Pauses playing and keeps the frames played. When the engine had already
// taken the next frames in hand (the one its video output waits to have
// drawn, one drawn and waiting for a slot, the one after), it still shows
// them, a moment later: the pause is over once it has, so the frame shown is
// the one the engine stands on (see restOnShownFrame()). False when those
// frames are still awaited, or the engine is brought to the frame shown.
bool MediaDevice::pausePlaying(Mode mode)
{
    m_engine->setPaused(true);
    showDrawnFrame();
    setMode(mode);
    const long held = m_played.framesBehind(m_engine->positionBlocking(), m_engine->frameRate()) - droppedWhilePlaying();
    if (held >= 1 && held <= 3) {
        await(Wait::For::HeldFrame);
        m_wait.framesHeld = held;
        return false;
    }
    keepPlayedFrames();
    return !restOnShownFrame();
}

// A pause rests on the picture shown with the engine standing on its frame:
// paused, the engine's position names the frame shown (the readout, a
// capture's label), and playing, steps and seeks go on from it. On a machine
// that cannot keep up, the engine can stand beyond the picture: the last
// pictures it drew were left out, drawn too late to be sure which frames
// they were, or a frame it had in hand never came. It is then brought to the
// frame shown, known by counting the frames played; where the count was
// lost, the frame it stands on is sought and shown, so that picture and
// number agree. True when that seek was sent, and the pause lasts until it
// lands.
bool MediaDevice::restOnShownFrame()
{
    if (!m_hasVideo || !m_index || !m_index->isReady() || m_frame.isNull() || hasOneFrame())
        return false;
    const qint64 shown = m_playedFrame;
    if (shown < 0 && !m_countLost)
        return false;
    const qint64 standsOn = m_index->frameAt(m_engine->positionBlocking());
    if (shown == standsOn)
        return false;
    const qint64 frame = shown >= 0 ? shown : standsOn;
    if (frame >= m_index->frameCount() - 1)
        seek(Wait::For::End, 100.0);
    else
        seek(Wait::For::Seek, m_index->timeOf(frame));
    return true;
}

void MediaDevice::onRestarted()
{
    m_wait.restartSeen = true;
    checkFinished();
}

void MediaDevice::onEndReached(bool atEnd)
{
    // Playback ran to the end: the last frame stays on screen.
    if (atEnd && m_mode == Mode::Playing) {
        showDrawnFrame();
        keepPlayedFrames();
        setMode(Mode::Stopped);
    }
    checkFinished();
}

// The file could not be played on: whatever was asked is given up.
void MediaDevice::onEngineFailed()
{
    if (!isOpen())
        return;
    m_queue.clear();
    finishWait();
}

void MediaDevice::showDrawnFrame()
{
    if (!m_engine)
        return;
    const EngineProcess::Drawn drawn = m_engine->takeFrame();
    if (drawn == EngineProcess::Drawn::Nothing || !m_hasVideo || !isOpen())
        return;
    const bool newFrame = drawn == EngineProcess::Drawn::NewFrame;
    // While a kept frame is shown the engine's own picture stays hidden, also
    // while the engine is brought to it: it may first show a frame it held.
    if (!m_engineOnCursor) {
        if (newFrame && m_wait.what == Wait::For::Sync) {
            m_wait.frameDrawn = true;
            checkFinished();
        }
        return;
    }
    const bool recorded = newFrame && m_played.isRecording()
        && (m_mode == Mode::Playing || m_wait.what == Wait::For::HeldFrame);
    m_frame = m_engine->picture(recorded ? m_played.letOldestGo() : QImage());
    m_frameSeconds = followPlayedFrame(newFrame);
    // Next went to the end of the file, and the engine says it is there, but
    // only draws the frame it showed before: after playing, the engine can
    // run past the last frame of an intra-only file (motion JPEG,
    // uncompressed) and keep the old picture. A back step from the end finds
    // the last frame.
    if (!newFrame && m_wait.what == Wait::For::End && m_wait.restartSeen && !m_wait.frameDrawn
        && !m_wait.endStepBackTaken) {
        m_wait.endStepBackTaken = true;
        m_wait.restartSeen = false;
        m_engine->stepBack();
    }
    if (newFrame) {
        m_wait.frameDrawn = true;
        --m_wait.framesHeld;
        if (recorded)
            m_played.record(m_frame);
        // The engine moved on by itself, not asked to: the kept frames no
        // longer lead up to the frame shown.
        else if (m_mode != Mode::Playing && m_wait.what == Wait::For::Nothing && m_queue.empty())
            m_history.clear();
    }
    emit frameChanged();
    checkFinished();
}

void MediaDevice::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}
