// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/engine_server.h"

#include "engine/frame_times.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <cerrno>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace EngineMessages;

namespace {

// How often the main thread says the engine is working while it waits on
// the engine's core (opening a file, opening the sound output): the program
// gives up on an engine it has not heard from for 5 seconds.
constexpr qint64 AliveEveryMs = 1000;

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

EngineServer::EngineServer(Heartbeat &heartbeat, QSize frameSize, FrameRenderer::Api renderApi,
                           DrawingTestMode drawingTestMode)
    : m_heartbeat(heartbeat)
    , m_frameSize(frameSize)
    , m_slotBytes(slotBytes(frameSize.width(), frameSize.height()))
    , m_waitingPicture(static_cast<uchar *>(std::aligned_alloc(64, m_slotBytes)), std::free)
    , m_renderApi(renderApi)
    , m_drawingTestMode(drawingTestMode)
{
    if (!m_waitingPicture)
        throw std::runtime_error("no memory for a picture");
    void *mapped = ::mmap(nullptr, m_slotBytes * FrameSlots, PROT_READ | PROT_WRITE, MAP_SHARED, FramesFd, 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("the frame slots cannot be mapped");
    m_slots = static_cast<uchar *>(mapped);
    ::close(FramesFd);
    m_sinceAlive.start();
}

EngineServer::~EngineServer()
{
    m_cancelFrameTimes = true;
    if (m_frameTimesReader.joinable())
        m_frameTimesReader.join();
    stopEngine();
    m_notifier.reset();
    ::munmap(m_slots, m_slotBytes * FrameSlots);
}

void EngineServer::start()
{
    m_notifier = std::make_unique<QSocketNotifier>(SocketFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EngineServer::readMessages);
}

void EngineServer::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // Before start() there is no notifier and no event loop to leave: the
    // program went away while the engine was made, and main() ends on
    // quitting().
    if (m_notifier)
        m_notifier->setEnabled(false);
    QCoreApplication::exit(0);
}

bool EngineServer::receive(std::deque<std::vector<char>> &into)
{
    // One buffer for every packet read; each packet is copied out at its size.
    static std::vector<char> buffer(MostMessageBytes + 1);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * FilesWithUseFile)];
    for (;;) {
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(SocketFd, &message, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0)
            return false;
        const bool wellFormed = std::size_t(got) <= MostMessageBytes
            && !check(Sender::Program, buffer.data(), std::size_t(got));
        if (!takeFiles(message, wellFormed && typeOf(buffer.data()) == Type::UseFile) || !wellFormed)
            return false;
        into.emplace_back(buffer.data(), buffer.data() + got);
    }
}

// The media file's descriptors come once, with UseFile, and are put where
// the engine reads them; descriptors with any other message are closed.
bool EngineServer::takeFiles(msghdr &message, bool useFile)
{
    std::vector<int> fds;
    for (cmsghdr *part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    bool fitting = useFile && !m_hasFile && fds.size() == std::size_t(FilesWithUseFile)
        && !(message.msg_flags & MSG_CTRUNC);
    if (fitting) {
        fitting = ::dup2(fds[0], MediaFd) == MediaFd && ::dup2(fds[1], FrameTimesFd) == FrameTimesFd;
        m_hasFile = fitting;
    }
    for (const int fd : fds) {
        if (fd != MediaFd && fd != FrameTimesFd)
            ::close(fd);
    }
    // UseFile without its descriptors makes no sense.
    return fitting || !useFile;
}

void EngineServer::readMessages()
{
    const Heartbeat::Busy busy(m_heartbeat);
    std::deque<std::vector<char>> packets = std::exchange(m_later, {});
    const bool programThere = receive(packets);
    while (!packets.empty() && !m_quitting) {
        const std::vector<char> packet = std::move(packets.front());
        packets.pop_front();
        handle(packet);
        // An open took what came meanwhile; it follows what was here before.
        if (!m_later.empty()) {
            packets.insert(packets.end(), m_later.begin(), m_later.end());
            m_later.clear();
        }
    }
    if (!programThere)
        quit();
}

void EngineServer::handle(const std::vector<char> &packet)
{
    const void *data = packet.data();
    const Type type = typeOf(data);
    if (isMove(type))
        ++m_moves;
    switch (type) {
    case Type::Open:
        open(payloadOf<Open>(data));
        break;
    case Type::SetPaused:
        if (m_mediaEngine)
            m_mediaEngine->setPaused(payloadOf<Flag>(data).value != 0);
        break;
    case Type::SeekExactly:
        if (m_mediaEngine) {
            m_mediaEngine->leaveEnd();
            m_mediaEngine->seekExactly(onClock(payloadOf<Number>(data).value, Clock::Engine));
        }
        break;
    case Type::SeekToPercent:
        if (m_mediaEngine) {
            m_mediaEngine->leaveEnd();
            m_mediaEngine->seekToPercent(payloadOf<Number>(data).value);
        }
        break;
    case Type::StepForward:
        if (m_mediaEngine)
            m_mediaEngine->stepForward();
        break;
    case Type::StepBack:
        if (m_mediaEngine)
            m_mediaEngine->stepBack();
        break;
    case Type::Ask:
        answer(Question(payloadOf<Ask>(data).question));
        break;
    case Type::Release:
        release(payloadOf<Released>(data));
        drawDue();
        break;
    case Type::Ping:
        send(Type::Alive);
        break;
    case Type::ReadFrameTimes:
        startReadingFrameTimes();
        break;
    case Type::UseFile:
        break; // its descriptors were put in place as it came
    case Type::SetSound:
        setSound(payloadOf<Sound>(data));
        break;
    default:
        break; // check() lets no other type through
    }
}

void EngineServer::stopEngine()
{
    m_renderer.reset();
    m_mediaEngine.reset();
}

// One engine for the process, made before the sandbox is entered: every
// reader's try loads the file into it again from its start, keeping the
// sound output it opened.
void EngineServer::prepare()
{
    try {
        m_mediaEngine = std::make_unique<MediaEngine>(MediaEngine::Reader::Own);
        m_renderer = std::make_unique<FrameRenderer>(*m_mediaEngine, m_frameSize, m_renderApi, m_drawingTestMode);
    } catch (const MediaEngine::Refused &refusal) {
        m_notStarted = refusal;
        stopEngine();
        return;
    }
    connect(m_mediaEngine.get(), &MediaEngine::restarted, this, [this] { send(Type::Restarted); });
    connect(m_mediaEngine.get(), &MediaEngine::failed, this, [this] { send(Type::Failed); });
    connect(m_mediaEngine.get(), &MediaEngine::pausedChanged, this,
            [this](bool paused) { send(Type::PausedChanged, Flag{paused, {}}); });
    connect(m_mediaEngine.get(), &MediaEngine::endReachedChanged, this,
            [this](bool atEnd) { send(Type::EndReachedChanged, Flag{atEnd, {}}); });
    // The position changes with every frame, and goes with the frame: the
    // notice is sent on its own only when no frame follows soon (a sound-only
    // file, a video's sound running on past its pictures) or the length or
    // rate changed.
    m_noticedLater.setSingleShot(true);
    m_noticedLater.setInterval(NoticedWithin);
    connect(&m_noticedLater, &QTimer::timeout, this, &EngineServer::sendNoticed);
    connect(m_mediaEngine.get(), &MediaEngine::noticed, this, [this] {
        if (finiteOrZero(m_mediaEngine->duration()) != m_sent.duration
            || finiteOrZero(m_mediaEngine->frameRate()) != m_sent.frameRate)
            sendNoticed();
        else if (!m_noticedLater.isActive())
            m_noticedLater.start();
    });
    connect(m_renderer.get(), &FrameRenderer::frameDue, this, &EngineServer::drawDue);
    m_drawLater.setSingleShot(true);
    connect(&m_drawLater, &QTimer::timeout, this, &EngineServer::drawDue);
    // Waiting for the sound output can take seconds on a busy machine; the
    // program's open waits meanwhile.
    m_mediaEngine->holdAudioOutput([this] { sayAliveWhenDue(); });
}

void EngineServer::open(const Open &request)
{
    ::lseek(MediaFd, 0, SEEK_SET);
    const auto reader = Reader(request.reader);
    const auto lastTry = LastTry(request.lastTry);

    MediaEngine::Refused refusal;
    try {
        if (m_notStarted)
            throw *m_notStarted;
        if (!m_hasFile)
            throw MediaEngine::Refused{Refusal::NotStarted, QStringLiteral("The media engine was given no file to open")};
        m_mediaEngine->useReader(reader);
        m_opening = true;
        const auto drawTurned = [this] {
            m_renderer->setRotation(m_mediaEngine->rotation());
            drawDue();
        };
        m_mediaEngine->load(QStringLiteral("fd://%1").arg(MediaFd), lastTry, drawTurned, [this] {
            // The program's releases of frame slots and its pings are taken
            // meanwhile; the rest waits for the open to be over. Reading the
            // file's headers can take seconds: the engine says it is working.
            std::deque<std::vector<char>> packets;
            if (!receive(packets))
                quit();
            for (const std::vector<char> &packet : packets) {
                const Type type = typeOf(packet.data());
                if (type == Type::Release)
                    release(payloadOf<Released>(packet.data()));
                else if (type != Type::Ping)
                    m_later.push_back(packet);
            }
            sayAliveWhenDue();
        });
        m_opening = false;
        // The engine can say it has started before its first frame was drawn
        // (its notices of the file being loaded and of the start can come
        // together on a busy machine): the frames drawn from now on are
        // turned as well.
        m_renderer->setRotation(m_mediaEngine->rotation());
        Opened opened{};
        opened.hasVideo = m_mediaEngine->hasVideo();
        opened.paused = m_mediaEngine->isPaused();
        opened.atEnd = m_mediaEngine->atEnd();
        opened.duration = finiteOrZero(m_mediaEngine->duration());
        opened.frameRate = finiteOrZero(m_mediaEngine->frameRate());
        {
            const std::lock_guard<std::mutex> lock(m_clocksTaken);
            m_engineStart = finiteOrZero(m_mediaEngine->startTime());
        }
        opened.position = finiteOrZero(m_mediaEngine->noticedPosition());
        m_sent = Noticed{opened.duration, opened.frameRate, opened.position};
        send(Type::Opened, opened);
        return;
    } catch (const MediaEngine::Refused &thrown) {
        refusal = thrown;
    }
    m_opening = false;
    Refused refused{};
    refused.refusal = std::uint8_t(refusal.refusal);
    refused.nothingDecodable = refusal.nothingDecodable;
    refused.soundPlays = refusal.soundPlays;
    const QByteArray words = refusal.words.toUtf8().left(sizeof refused.words);
    refused.wordsLength = std::uint8_t(words.size());
    std::memcpy(refused.words, words.constData(), std::size_t(words.size()));
    send(Type::Refused, refused);
}

void EngineServer::answer(Question question)
{
    Answer answer;
    answer.question = std::uint32_t(question);
    if (m_mediaEngine) {
        switch (question) {
        case Question::Position: {
            const double position = onClock(m_mediaEngine->position(), Clock::FrameTimes);
            answer.position = std::isfinite(position) ? position : 0.0;
            break;
        }
        case Question::DroppedFrames:
            answer.droppedFrames = std::max(0L, m_mediaEngine->droppedFrames()) + m_picturesLeftOut;
            break;
        case Question::Counts: {
            // Any count below -1 is "cannot tell" as well.
            const Counts counts = m_mediaEngine->counts();
            answer.counts.framesExpected = std::max<std::int64_t>(-1, counts.framesExpected);
            answer.counts.framesDropped = std::max<std::int64_t>(-1, counts.framesDropped);
            answer.counts.decoderFramesDropped = std::max<std::int64_t>(-1, counts.decoderFramesDropped);
            answer.counts.decodingThreads = std::max(-1, counts.decodingThreads);
            break;
        }
        }
    }
    send(Type::Answer, answer);
}

// The core keeps the level for every file it loads; the program hears the
// level it took, as the core says.
void EngineServer::setSound(const Sound &sound)
{
    if (!m_mediaEngine)
        return;
    m_mediaEngine->setSound(sound.volume, sound.muted != 0);
    const auto now = m_mediaEngine->sound();
    if (now && now->first >= 0.0 && now->first <= MostVolume)
        send(Type::SoundSet, Sound{now->first, now->second, {}});
}

// Draws a due picture, into a picture of the engine's own that goes to the
// first free slot. While a drawn picture still waits for a slot, the next
// one stays due, as the engine's video output waits for it, until the
// program releases a slot or it has waited DrawWithinMs: the output gives a
// picture up after a fifth of a second, and a picture drawn that late may
// not be the one asked about (see FrameRenderer::draw()). It is then drawn
// in the waiting one's place, and counts the frames on from the one before.
void EngineServer::drawDue()
{
    const Heartbeat::Busy busy(m_heartbeat);
    sendWaiting();
    if (m_renderer && m_renderer->isDue()) {
        const qint64 dueFor = m_renderer->dueForMs();
        if (m_waiting && dueFor < DrawWithinMs) {
            m_drawLater.start(int(DrawWithinMs - dueFor));
            return;
        }
        m_drawLater.stop();
        const FrameRenderer::Drawn drawn = m_renderer->drawIfDue(m_waitingPicture.get());
        // A picture whose frame is unsure is not sent: the engine may have
        // given the frame up while it waited to be drawn (a stall of a fifth
        // of a second) and goes on with the next. At rest the renderer draws
        // such a picture again, sure of its frame (FrameRenderer::draw()).
        const bool newWaits = m_waiting && m_waiting->drawn == std::uint32_t(Drawn::NewFrame);
        if (drawn != FrameRenderer::Drawn::Nothing && !std::isfinite(m_renderer->drawnPosition())) {
            m_picturesLeftOut += (drawn == FrameRenderer::Drawn::NewFrame) + newWaits;
            m_waiting.reset();
        } else if (drawn == FrameRenderer::Drawn::NewFrame) {
            // Frames on from the last new picture sent, through the one left out.
            std::uint32_t on = m_renderer->framesOn();
            if (newWaits) {
                ++m_picturesLeftOut;
                on = on && m_waiting->framesOn ? on + m_waiting->framesOn : 0;
            }
            m_waiting = Frame{0, std::uint32_t(drawn), m_moves, on, m_renderer->drawnPosition()};
        } else if (drawn == FrameRenderer::Drawn::Again && !m_waiting) {
            m_waiting = Frame{0, std::uint32_t(drawn), m_moves, 0, m_renderer->drawnPosition()};
        }
    }
    sendWaiting();
}

// Sends the picture drawn last when a slot is free for it.
void EngineServer::sendWaiting()
{
    const auto slot = std::find(std::begin(m_slotBusy), std::end(m_slotBusy), false);
    if (!m_waiting || slot == std::end(m_slotBusy))
        return;
    Frame frame = *m_waiting;
    m_waiting.reset();
    frame.slot = std::uint32_t(slot - std::begin(m_slotBusy));
    std::memcpy(m_slots + frame.slot * m_slotBytes, m_waitingPicture.get(), m_slotBytes);
    m_slotBusy[frame.slot] = true;
    sendFrame(frame);
}

// Each frame goes with the position of the picture it carries (see
// FrameRenderer::draw()); a picture drawn again is of the frame last drawn.
void EngineServer::sendFrame(Frame frame)
{
    m_noticedLater.stop();
    frame.position = onClock(frame.position, Clock::FrameTimes);
    m_sent.position = frame.position;
    send(Type::Frame, frame);
}

// A file may claim an endless length: such numbers go over as "cannot tell"
// (0), as they do with the open.
void EngineServer::sendNoticed()
{
    m_noticedLater.stop();
    if (!m_mediaEngine)
        return;
    m_sent = Noticed{finiteOrZero(m_mediaEngine->duration()), finiteOrZero(m_mediaEngine->frameRate()),
                     finiteOrZero(onClock(m_mediaEngine->noticedPosition(), Clock::FrameTimes))};
    send(Type::Noticed, m_sent);
}

void EngineServer::release(const Released &released)
{
    for (std::uint32_t slot = 0; slot < FrameSlots; ++slot) {
        if (released.slotBits & (1u << slot))
            m_slotBusy[slot] = false;
    }
}

// The times are read in a thread of their own and sent from it as they are
// ready, in packets of MostFrameTimes; a packet is sent whole or not at all,
// so they do not mix with the engine's other messages. From then on every
// position is sent, and every exact seek taken, on the clock of the frame
// times: the program sees FFmpeg's times alone, as the exact-frame decoder
// gives them, whatever the engine's reader counts from and however it times
// the frames.
void EngineServer::startReadingFrameTimes()
{
    if (m_frameTimesReader.joinable())
        return;
    m_frameTimesReader = std::thread([this] {
        const auto read = readFrameTimes(FrameTimesFd, m_cancelFrameTimes);
        if (m_cancelFrameTimes)
            return;
        if (read) {
            const std::lock_guard<std::mutex> lock(m_clocksTaken);
            m_clocks.read = true;
            m_clocks.start = read->start;
            if (!read->engineTimes.empty()) {
                m_clocks.frameTimes = read->times;
                m_clocks.engine = read->engineTimes;
            }
            m_clocksRead = true;
        }
        const std::vector<double> *times = read ? &read->times : nullptr;
        bool readable = times && !times->empty();
        if (readable) {
            std::vector<char> packet(sizeof(FrameTimes) + MostFrameTimes * sizeof(double));
            for (std::size_t from = 0; from < times->size() && !m_cancelFrameTimes; from += MostFrameTimes) {
                const FrameTimes head{std::uint32_t(std::min(MostFrameTimes, times->size() - from)), 0};
                std::memcpy(packet.data(), &head, sizeof head);
                std::memcpy(packet.data() + sizeof head, times->data() + from, head.count * sizeof(double));
                if (!EngineMessages::send(SocketFd, Type::FrameTimes, packet.data(),
                                          sizeof head + head.count * sizeof(double)))
                    return;
            }
        }
        EngineMessages::send(SocketFd, Type::FrameTimesEnd, Flag{readable, {}});
    });
}

// The engine's reader and FFmpeg's stamp each frame with the same time; a
// frame's position is that time less its reader's start.
double EngineServer::onClock(double seconds, Clock clock) const
{
    // Until the frame times are read, frames and positions go on the
    // engine's clock without taking the lock.
    if (!m_clocksRead)
        return seconds;
    const std::lock_guard<std::mutex> lock(m_clocksTaken);
    if (!m_clocks.read || !std::isfinite(seconds))
        return seconds;
    // How much later the engine's positions are than the frame times.
    const double later = m_clocks.start - m_engineStart;
    const double moved = clock == Clock::Engine
                             ? onOtherClock(seconds, m_clocks.frameTimes, m_clocks.engine) + later
                             : onOtherClock(seconds - later, m_clocks.engine, m_clocks.frameTimes);
    return seconds >= 0.0 ? std::max(0.0, moved) : moved;
}

void EngineServer::sayAliveWhenDue()
{
    if (m_sinceAlive.elapsed() < AliveEveryMs)
        return;
    send(Type::Alive);
    m_sinceAlive.restart();
}

void EngineServer::send(Type type, const void *payload, std::size_t size)
{
    if (!EngineMessages::send(SocketFd, type, payload, size))
        quit();
}
