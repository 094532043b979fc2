// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/engine_process.h"

#include "program/media/media_refusals.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace EngineMessages;

namespace {

// How long an open may take, though the process says it is working: it gives
// an open up itself after 15 seconds, and waits up to 3 for the sound output.
constexpr int OpenMostMs = 30000;

// More frame times than this are not kept: a damaged header can make a small
// file seem to hold any number of them.
constexpr std::size_t MostFrames = 50'000'000;

// Closes a descriptor on every way out of a scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

EngineProcess::EngineProcess(QSize frameSize, QObject *parent)
    : QObject(parent)
    , m_frameSize(frameSize)
    , m_slots(frameSize)
    , m_picture(frameSize, QImage::Format_RGB888)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw PlatformError(QStringLiteral("The media engine could not be started: %1").arg(systemError(errno)));
    Descriptor engineEnd{pair[1]};
    m_channel = std::make_unique<EngineChannel>(pair[0]);
    m_child = std::make_unique<EngineChild>(frameSize, engineEnd.fd, m_slots.descriptor());
    // The process has its own copies now; the program keeps the socket alone.
    m_slots.closeDescriptor();
    connect(m_channel.get(), &EngineChannel::packet, this, &EngineProcess::handle);
    connect(m_channel.get(), &EngineChannel::broken, this, &EngineProcess::stop);
}

EngineProcess::~EngineProcess()
{
    // Closing the socket tells the process to end; it cleans up and goes.
    m_channel.reset();
    m_child->reap(false);
}

void EngineProcess::useFile(const QString &absolute)
{
    m_path = absolute;
    const QByteArray name = QFile::encodeName(absolute);
    // The engine's reading and the frame times' reading each get a
    // description of the file of their own: their offsets do not mix.
    Descriptor media{::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    Descriptor frameTimes{::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (media.fd < 0 || frameTimes.fd < 0)
        throw PlatformError(QStringLiteral("The file %1 cannot be read: %2").arg(absolute, systemError(errno)));
    if (!isAlive())
        return; // loadBlocking() says the process stopped
    const int files[FilesWithUseFile] = {media.fd, frameTimes.fd};
    m_channel->postWithFiles(Type::UseFile, files, FilesWithUseFile);
}

bool EngineProcess::isAlive()
{
    return m_channel->takeWaiting();
}

void EngineProcess::stop(const QString &because)
{
    // A process that closed its end has ended, or is ending; one given up
    // is ended.
    const QString found = m_child->reap(!because.isEmpty());
    m_slots.unmap();
    m_frames.clear();
    m_stoppedMessage = QStringLiteral("The media engine stopped while showing %1: %2")
                           .arg(m_path, because.isEmpty() ? found : because);
    if (!m_loading)
        emit stopped(m_stoppedMessage);
}

void EngineProcess::handle(const std::vector<char> &packet)
{
    const void *data = packet.data();
    switch (typeOf(data)) {
    case Type::Frame:
        noteFrame(packet);
        if (m_loading)
            m_loading->drawDue();
        else
            emit frameDrawn();
        break;
    case Type::Opened: {
        if (!m_loading)
            break; // came too late to be waited for
        const Opened opened = payloadOf<Opened>(data);
        m_hasVideo = opened.hasVideo;
        m_paused = opened.paused;
        m_atEnd = opened.atEnd;
        m_duration = opened.duration;
        m_frameRate = opened.frameRate;
        m_noticedPosition = opened.position;
        m_loading->opened = true;
        break;
    }
    case Type::Refused:
        if (m_loading)
            m_loading->refused = payloadOf<Refused>(data);
        break;
    case Type::Restarted:
        emit restarted();
        break;
    case Type::Failed:
        emit failed();
        break;
    case Type::PausedChanged:
        m_paused = payloadOf<Flag>(data).value != 0;
        emit pausedChanged(m_paused);
        break;
    case Type::EndReachedChanged:
        m_atEnd = payloadOf<Flag>(data).value != 0;
        emit endReachedChanged(m_atEnd);
        break;
    case Type::Noticed: {
        const Noticed noticed = payloadOf<Noticed>(data);
        m_duration = noticed.duration;
        m_frameRate = noticed.frameRate;
        m_noticedPosition = noticed.position;
        break;
    }
    case Type::FrameTimes:
        takeFrameTimes(packet);
        break;
    case Type::FrameTimesEnd: {
        std::optional<std::vector<double>> times;
        if (payloadOf<Flag>(data).value && !m_frameTimesTooMany && !m_frameTimes.empty()) {
            // The process sorts them; times out of order make no sense.
            if (!std::is_sorted(m_frameTimes.begin(), m_frameTimes.end())) {
                m_channel->giveUp(QStringLiteral("it sent a message that makes no sense"));
                return;
            }
            times = std::move(m_frameTimes);
        }
        m_frameTimes = {};
        emit frameTimesRead(std::move(times));
        break;
    }
    case Type::SoundSet:
        m_soundSet = payloadOf<Sound>(data);
        break;
    default:
        // Alive, and answers that came too late to be waited for, say
        // nothing more.
        break;
    }
}

void EngineProcess::noteFrame(const std::vector<char> &packet)
{
    m_frames.push_back(payloadOf<Frame>(packet.data()));
}

void EngineProcess::takeFrameTimes(const std::vector<char> &packet)
{
    const FrameTimes head = payloadOf<FrameTimes>(packet.data());
    if (m_frameTimesTooMany || m_frameTimes.size() + head.count > MostFrames) {
        m_frameTimesTooMany = true;
        m_frameTimes = {};
        return;
    }
    // A packet of none has nothing to copy, and the times may have no
    // memory yet to copy into.
    if (head.count == 0)
        return;
    const std::size_t at = m_frameTimes.size();
    m_frameTimes.resize(at + head.count);
    std::memcpy(m_frameTimes.data() + at, packet.data() + sizeof(Header) + sizeof head, head.count * sizeof(double));
}

void EngineProcess::loadBlocking(Reader reader, LastTry lastTry, const std::function<void()> &drawDue)
{
    Open open{};
    open.reader = std::uint8_t(reader);
    open.lastTry = std::uint8_t(lastTry);
    m_loading = Loading{}; // (not emplace(): clang cannot tell yet that Loading is made without arguments)
    m_loading->drawDue = drawDue;
    struct Finish
    {
        std::optional<Loading> &loading;
        ~Finish() { loading.reset(); }
    } finish{m_loading};
    dropFrames();
    m_channel->post(Type::Open, open);

    // The engine says it is working at least once a second meanwhile, for as
    // long as an open may take.
    const QDeadlineTimer until(OpenMostMs);
    while (!m_loading->opened && !m_loading->refused) {
        const auto packet = m_channel->awaitBlocking(
            [](Type type) { return type == Type::Opened || type == Type::Refused || type == Type::Frame; }, until,
            QStringLiteral("it did not finish opening the file"));
        if (!packet)
            throw PlatformError(m_stoppedMessage);
        handle(*packet);
    }
    if (m_loading->opened) {
        m_channel->handOverLater();
        return;
    }
    const Refused refused = *m_loading->refused;
    const QString message = MediaRefusals::refused(m_path, Refusal(refused.refusal),
                                                   QString::fromUtf8(refused.words, refused.wordsLength));
    dropFrames();
    m_channel->handOverLater();
    if (refused.nothingDecodable)
        throw NothingDecodable(message, refused.soundPlays);
    throw PlatformError(message);
}

double EngineProcess::positionBlocking()
{
    return isRunning() ? m_channel->askBlocking(Question::Position).position : 0.0;
}

long EngineProcess::droppedFramesBlocking()
{
    return isRunning() ? long(std::max<std::int64_t>(0, m_channel->askBlocking(Question::DroppedFrames).droppedFrames))
                       : 0;
}

EngineProcess::Counts EngineProcess::countsBlocking()
{
    return isRunning() ? m_channel->askBlocking(Question::Counts).counts : Counts{};
}

void EngineProcess::command(Type type, const void *payload, std::size_t size)
{
    if (isMove(type))
        ++m_moves;
    m_channel->post(type, payload, size);
}

void EngineProcess::setPaused(bool paused)
{
    command(Type::SetPaused, Flag{paused, {}});
}

void EngineProcess::seekExactly(double seconds)
{
    if (std::isfinite(seconds))
        command(Type::SeekExactly, Number{seconds});
}

void EngineProcess::seekToPercent(double percent)
{
    if (std::isfinite(percent))
        command(Type::SeekToPercent, Number{percent});
}

void EngineProcess::stepForward()
{
    command(Type::StepForward);
}

void EngineProcess::stepBack()
{
    command(Type::StepBack);
}

void EngineProcess::setSound(const Sound &sound)
{
    command(Type::SetSound, sound);
}

void EngineProcess::readFrameTimes()
{
    m_frameTimes = {};
    m_frameTimesTooMany = false;
    command(Type::ReadFrameTimes);
}

EngineProcess::Drawn EngineProcess::takeFrame()
{
    if (!isRunning())
        return Drawn::Nothing;
    // A picture the engine has drawn by now is due: it is taken ahead of
    // what came before it.
    if (m_frames.empty()) {
        if (!m_channel->takeWaiting())
            return Drawn::Nothing;
        const auto found = m_channel->takeFirst(Type::Frame);
        m_channel->handOverLater();
        if (!found)
            return Drawn::Nothing;
        noteFrame(*found);
    }
    const Frame frame = m_frames.front();
    m_frames.pop_front();
    m_slots.copyOut(frame.slot, m_picture);
    m_noticedPosition = m_picturePosition = frame.position;
    m_pictureFramesOn = frame.drawn == std::uint32_t(EngineMessages::Drawn::NewFrame) ? frame.framesOn : 0;
    giveBackSlots(false);
    m_drawnOnce = true;
    // A new frame drawn before the process took the last seek or step in
    // hand is shown, but is not what the seek or step led to.
    if (frame.moves != m_moves)
        return Drawn::Again;
    return Drawn(frame.drawn);
}

void EngineProcess::giveBackSlots(bool all)
{
    if (const std::uint32_t given = m_slots.takeToGiveBack(all))
        m_channel->post(Type::Release, Released{given, 0});
}

// Pictures not taken still hold their slots: the process gets them back.
void EngineProcess::dropFrames()
{
    for (const Frame &frame : m_frames)
        m_slots.letGo(frame.slot);
    m_frames.clear();
    giveBackSlots(true);
}

QImage EngineProcess::picture(QImage spare) const
{
    if (!m_drawnOnce)
        return {};
    if (spare.size() != m_frameSize || spare.format() != m_picture.format())
        return m_picture.copy();
    // bits() gives spare memory of its own first should anything else still
    // hold its picture.
    std::memcpy(spare.bits(), m_picture.constBits(), std::size_t(m_picture.sizeInBytes()));
    return spare;
}
