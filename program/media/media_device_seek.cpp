// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/media_device.h"

#include "program/media/frame_index.h"

#include <algorithm>
#include <cmath>

// Seeks to a time, by some seconds or to a frame, and the position of the
// frame shown: the frame times they go by are the frame index's once it is
// ready, estimated from the frame rate before. The rest of the transport is
// in media_device.cpp.

namespace {

// Half a millisecond: far below any frame's length, above any rounding.
constexpr double SameTime = 0.0005;

// The frame times the transport goes by.
class Timeline
{
public:
    Timeline(const FrameIndex *index, double frameRate, double duration)
        : m_index(index && index->isReady() ? index : nullptr), m_rate(frameRate), m_duration(duration) {}

    bool exact() const { return m_index != nullptr; }
    bool known() const { return exact() || m_rate > 0.0; }
    qint64 frameCount() const
    {
        if (m_index)
            return m_index->frameCount();
        return m_rate > 0.0 && m_duration > 0.0 ? std::max<qint64>(1, std::llround(m_duration * m_rate)) : 0;
    }
    double timeOf(qint64 frame) const
    {
        if (m_index)
            return m_index->timeOf(frame);
        return m_rate > 0.0 ? double(frame) / m_rate : 0.0;
    }
    // The frame shown at seconds, taken into the file's frames.
    qint64 frameAt(double seconds) const
    {
        if (m_index)
            return m_index->frameAt(seconds);
        // A thousandth of a frame's length over, so a frame's own time,
        // rounded, finds it.
        const double frame = std::floor(seconds * m_rate + 0.001);
        const qint64 count = frameCount();
        if (!std::isfinite(frame) || frame < 0.0)
            return 0;
        return count > 0 ? std::min<qint64>(qint64(std::min(frame, 9e15)), count - 1) : qint64(std::min(frame, 9e15));
    }

private:
    const FrameIndex *m_index;
    double m_rate;
    double m_duration;
};

} // namespace

void MediaDevice::seekTo(double seconds) { request(Request::SeekTo, seconds); }
void MediaDevice::seekBy(double seconds) { request(Request::SeekBy, seconds); }

// A seek asked for while another still waits its turn takes that one's place
// (a time or a frame) or adds to it (some seconds the same way), so a held
// seek key or a dragged seek bar goes where it was last sent instead of
// through every stop on the way, each one decoded from its key frame.
// Seconds the other way are not added: taken one after the other at the
// start or the end of the file they would land elsewhere.
bool MediaDevice::joinWaitingSeek(Order &waiting, Request request, double target)
{
    const auto isSeek = [](Request r) { return r == Request::SeekTo || r == Request::SeekBy || r == Request::GoToFrame; };
    if (!isSeek(waiting.request) || !isSeek(request))
        return false;
    if (request != Request::SeekBy) {
        waiting = {request, target};
        return true;
    }
    if (waiting.request == Request::SeekBy && (waiting.target < 0) == (target < 0)) {
        waiting.target += target;
        return true;
    }
    return false;
}
void MediaDevice::goToFrame(qint64 frame) { request(Request::GoToFrame, double(frame)); }

// The engine process reads the frame times; the index takes them.
void MediaDevice::startIndexing()
{
    m_index = std::make_unique<FrameIndex>();
    connect(m_index.get(), &FrameIndex::finished, this, &MediaDevice::rebaseKeptFrames);
    connect(m_index.get(), &FrameIndex::finished, this, &MediaDevice::frameIndexFinished);
    connect(m_engine.get(), &EngineProcess::frameTimesRead, m_index.get(), &FrameIndex::take);
    m_engine->readFrameTimes();
}

// Once the frame times are read, the engine gives its positions on their
// clock, which is not always its own (its reader may count from another
// start, and it times a bare MPEG video stream's frames otherwise): the
// frames kept before, with positions on the engine's own clock, are let go,
// and the frame shown is kept with the position the engine gives it now.
void MediaDevice::rebaseKeptFrames()
{
    if (!m_engine || !m_engineOnCursor || m_history.isEmpty() || m_mode == Mode::Playing
        || m_wait.what != Wait::For::Nothing || !m_queue.empty())
        return;
    const double here = m_engine->positionBlocking();
    if (std::abs(here - m_history.current().position) > SameTime)
        m_history.reset(m_frame, here);
}

MediaDevice::FramePosition MediaDevice::framePositionBlocking() const
{
    FramePosition at;
    if (!isOpen() || !m_engine)
        return at;
    at.duration = std::max(0.0, m_engine->duration());
    // While playing, the readout follows the picture with every frame: each
    // picture comes with its own position, which names the frame shown (and
    // so the frame a capture holds) even when the engine has told a later
    // position meanwhile; asking would hold up the drawing of the next frame.
    // Sound alone follows the engine's last word.
    if (m_mode == Mode::Playing)
        at.seconds = m_hasVideo && !m_frame.isNull() ? m_frameSeconds : m_engine->noticedPosition();
    else
        at.seconds = positionBlocking();
    if (!m_hasVideo) {
        at.exact = true;
        return at;
    }
    const Timeline timeline(m_index.get(), m_engine->frameRate(), at.duration);
    at.indexing = m_index && m_index->state() == FrameIndex::State::Building;
    at.exact = timeline.exact();
    at.frameCount = timeline.frameCount();
    if (!timeline.known())
        return at;
    at.frame = timeline.frameAt(at.seconds);
    if (at.exact)
        at.seconds = timeline.timeOf(at.frame);
    return at;
}

double MediaDevice::timeOfFrame(qint64 frame) const
{
    if (!isOpen() || !m_engine || !m_hasVideo)
        return 0.0;
    const double duration = std::max(0.0, m_engine->duration());
    const Timeline timeline(m_index.get(), m_engine->frameRate(), duration);
    if (timeline.known() && frame >= timeline.frameCount())
        return duration;
    return timeline.timeOf(std::max<qint64>(frame, 0));
}

qint64 MediaDevice::frameAtTime(double seconds) const
{
    if (!isOpen() || !m_engine || !m_hasVideo)
        return -1;
    const Timeline timeline(m_index.get(), m_engine->frameRate(), std::max(0.0, m_engine->duration()));
    return timeline.known() ? timeline.frameAt(seconds) : -1;
}

bool MediaDevice::pictureCounted() const
{
    return m_mode != Mode::Playing || !m_countLost;
}

// While playing, and while a pause waits for the frames the engine had in
// hand, each new picture comes with how many frames on from the engine's
// last new frame it is: counted from the frame playing started at,
// where the engine stood paused, they name the frame of the very picture
// shown, however late the engine drew it. Where the engine could not tell,
// or the frame times were not read when playing started, the position that
// came with the picture names it: that frame's, or, drawn late, the next
// one's.
double MediaDevice::followPlayedFrame(bool newFrame)
{
    if ((m_mode != Mode::Playing && m_wait.what != Wait::For::HeldFrame) || !m_index || !m_index->isReady())
        m_playedFrame = -1;
    if (newFrame && m_playedFrame >= 0) {
        const std::uint32_t on = m_engine->pictureFramesOn();
        m_playedFrame = on > 0 ? std::min(m_playedFrame + qint64(on), m_index->frameCount() - 1) : -1;
        m_countLost = on == 0;
    }
    return m_playedFrame >= 0 ? m_index->timeOf(m_playedFrame) : m_engine->picturePosition();
}

// A seek lands paused on the frame shown at the time asked for, by seeking
// the engine exactly to the time that frame starts: the engine shows the
// first frame that starts at or after the time it is given. The last frame
// is reached as Next reaches it. A seek while playing pauses first, keeping
// what was played, as a step does.
void MediaDevice::carryOutSeek(const Order &order)
{
    if (m_mode == Mode::Playing && !pausePlaying(Mode::Paused)) {
        m_queue.push_front(order);
        return;
    }
    const double duration = std::max(0.0, m_engine->duration());
    const Timeline timeline(m_index.get(), m_engine->frameRate(), duration);
    const bool framesKnown = m_hasVideo && timeline.known();
    // Frames are numbered only where their times can be told.
    if (order.request == Request::GoToFrame && !framesKnown)
        return;
    m_engine->setPaused(true);
    setMode(Mode::Paused);
    m_engine->leaveEnd();

    // From the start of the frame shown, so steps of whole seconds keep
    // landing on frames the same distance apart.
    const double shown = framesKnown ? timeline.timeOf(timeline.frameAt(positionBlocking())) : positionBlocking();
    const double seconds = order.request == Request::SeekBy ? shown + order.target : order.target;
    if (!framesKnown) {
        // Sound alone, or pictures whose times cannot be told: the engine
        // seeks the time itself.
        const double end = duration > 0.0 ? duration : 1e9;
        seek(Wait::For::Seek, std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, end));
        return;
    }
    const qint64 last = std::max<qint64>(0, timeline.frameCount() - 1);
    const qint64 frame = order.request == Request::GoToFrame
                             ? std::clamp<qint64>(qint64(std::clamp(order.target, -1.0, 9e15)), 0, last)
                             : timeline.frameAt(std::isfinite(seconds) ? seconds : (seconds > 0 ? 9e15 : 0.0));
    if (frame >= last)
        seek(Wait::For::End, 100.0);
    else
        seek(Wait::For::Seek, timeline.timeOf(frame));
}

// A seek to the end of the file can fall short of it: after playing a motion
// JPEG AVI with sound, the engine has been seen to stop two thirds of a
// second before the last frame, not at the end, and show that frame. Where
// the frame times are known, such a landing is followed once by an exact
// seek to the start of the last frame, which the engine does reach. True
// when that seek was sent and the wait goes on.
bool MediaDevice::endFellShort()
{
    if (m_wait.endSeekRepeated || !m_hasVideo || !m_engine || m_engine->atEnd())
        return false;
    const Timeline timeline(m_index.get(), m_engine->frameRate(), std::max(0.0, m_engine->duration()));
    const qint64 last = timeline.frameCount() - 1;
    if (!timeline.exact() || last < 0 || timeline.frameAt(m_engine->positionBlocking()) >= last)
        return false;
    await(Wait::For::End);
    m_wait.endSeekRepeated = true;
    m_engine->seekExactly(timeline.timeOf(last));
    return true;
}

// Where Back goes when the engine's back step from the last frame found that
// frame twice: its clock stood at the end of a sound track that reaches past
// the start of the last picture, and each back step went back from there
// (Cinepak in Matroska with Vorbis showed its last frame for the one before).
// The frame before the last is sought by its time; while the file's frames
// cannot be told, the engine steps back once more.
MediaDevice::Order MediaDevice::frameBeforeLast() const
{
    const Timeline timeline(m_index.get(), m_engine->frameRate(), std::max(0.0, m_engine->duration()));
    if (!timeline.known() || timeline.frameCount() < 2)
        return {Request::StepBack};
    return {Request::GoToFrame, double(timeline.frameCount() - 2)};
}

// Whether the frame times say the file has one frame and no more.
bool MediaDevice::hasOneFrame() const
{
    return m_index && m_index->isReady() && m_index->frameCount() == 1;
}
