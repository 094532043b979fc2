// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/engine_process.h"

#include "program/media/media_refusals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace EngineMessages;

namespace {

// How long the engine process may stay silent while it is expected to
// answer before it is given up as hung.
constexpr int SilenceMs = 5000;
// How often it is asked whether it is still working.
constexpr int PingEveryMs = 1000;
// How long a process told to end may take before it is killed.
constexpr int EndingMs = 2000;
// More frame times than this are not kept: a damaged header can make a small
// file seem to hold any number of them.
constexpr std::size_t MostFrames = 50'000'000;

// Descriptors for the process are moved above this first, so that putting
// them in place (3, 4, 5, 6) never overwrites one still to be moved.
constexpr int HandOverFloor = 64;

QString causeOf(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("it ended unexpectedly (exit status %1)").arg(WEXITSTATUS(status));
    if (!WIFSIGNALED(status))
        return QStringLiteral("it ended unexpectedly");
    switch (WTERMSIG(status)) {
    case SIGSEGV:
        return QStringLiteral("it crashed (segmentation fault)");
    case SIGABRT:
        return QStringLiteral("it crashed (aborted)");
    case SIGBUS:
        return QStringLiteral("it crashed (bus error)");
    case SIGILL:
        return QStringLiteral("it crashed (illegal instruction)");
    case SIGFPE:
        return QStringLiteral("it crashed (arithmetic error)");
    case SIGSYS:
        return QStringLiteral("it tried to do what it may not do");
    case SIGXCPU:
        return QStringLiteral("it used up the time it may take");
    case SIGKILL:
        return QStringLiteral("it was killed");
    default:
        return QStringLiteral("it was ended by signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    }
}

// Closes a descriptor on every way out of a scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int take() { return std::exchange(fd, -1); }
};

// Copies a picture from a slot, where the engine draws each pixel as four
// bytes (blue, green, red, and one that carries nothing), into an RGB888
// picture of the same size.
void copyFromSlot(const uchar *slot, std::size_t stride, QImage &picture)
{
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *from = slot + std::size_t(y) * stride;
        uchar *to = picture.scanLine(y);
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString EngineProcess::executable()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vidomira-engine");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" VIDOMIRA_ENGINE_INSTALLED);
}

EngineProcess::EngineProcess(QSize frameSize, QObject *parent)
    : QObject(parent)
    , m_frameSize(frameSize)
    , m_stride(strideOf(frameSize.width(), frameSize.height()))
    , m_slotBytes(slotBytes(frameSize.width(), frameSize.height()))
    , m_picture(frameSize, QImage::Format_RGB888)
{
    // The frame slots: the program maps them to read, the process to draw;
    // sealed at their size, so the process cannot shrink them under the
    // program's reading.
    Descriptor frames{int(::memfd_create("vidomira-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING))};
    const std::size_t bytes = m_slotBytes * FrameSlots;
    if (frames.fd < 0 || ::ftruncate(frames.fd, off_t(bytes)) != 0
        || ::fcntl(frames.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        throw PlatformError(QStringLiteral("The media engine could not be started: %1").arg(systemError(errno)));
    void *mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, frames.fd, 0);
    if (mapped == MAP_FAILED)
        throw PlatformError(QStringLiteral("The media engine could not be started: %1").arg(systemError(errno)));
    m_slots = static_cast<const uchar *>(mapped);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        release();
        throw PlatformError(QStringLiteral("The media engine could not be started: %1").arg(systemError(errno)));
    }
    m_socket = pair[0];
    Descriptor engineEnd{pair[1]};
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);

    try {
        spawn(frames.fd, engineEnd.fd);
    } catch (...) {
        release();
        throw;
    }
    // The process has its own copies now; the program keeps the socket alone.
    m_lastHeard.start();
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (pump(0))
            dispatchWaiting();
    });
    m_pinger.setInterval(PingEveryMs);
    connect(&m_pinger, &QTimer::timeout, this, &EngineProcess::ping);
    m_pinger.start();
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
        return; // load() says the process stopped
    const int files[FilesWithUseFile] = {media.fd, frameTimes.fd};
    if (!EngineMessages::sendWithFiles(m_socket, Type::UseFile, files, FilesWithUseFile)) {
        if (pump(0))
            fail(QStringLiteral("it stopped taking messages"));
    }
}

bool EngineProcess::isAlive()
{
    return pump(0);
}

void EngineProcess::spawn(int framesFd, int socket)
{
    // Moved out of the way first, then put in place by the spawn, which
    // clears their close-on-exec flag there alone.
    const int from[] = {socket, framesFd};
    const int to[] = {SocketFd, FramesFd};
    constexpr int count = int(std::size(from));
    Descriptor moved[count];
    for (int i = 0; i < count; ++i) {
        moved[i].fd = ::fcntl(from[i], F_DUPFD_CLOEXEC, HandOverFloor);
        if (moved[i].fd < 0)
            throw PlatformError(QStringLiteral("The media engine could not be started: %1").arg(systemError(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < count; ++i)
        posix_spawn_file_actions_adddup2(&actions, moved[i].fd, to[i]);
    // Its own signal handling, whatever the program set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray program = QFile::encodeName(executable());
    const QByteArray width = QByteArray::number(m_frameSize.width());
    const QByteArray height = QByteArray::number(m_frameSize.height());
    char *argv[] = {const_cast<char *>("vidomira-engine"), const_cast<char *>(width.constData()),
                    const_cast<char *>(height.constData()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw PlatformError(QStringLiteral("The media engine could not be started: %1 (%2)")
                                .arg(systemError(error), QString::fromLocal8Bit(program)));
    m_pid = pid;
}

EngineProcess::~EngineProcess()
{
    // Not called from the notifier's signal: it can go at once.
    m_notifier.reset();
    if (isRunning()) {
        // Closing the socket tells the process to end; it cleans up and goes.
        ::close(std::exchange(m_socket, -1));
        reap(false);
    }
    release();
}

// Everything the process had of the program's is let go.
void EngineProcess::release()
{
    m_pinger.stop();
    // This may run from the notifier's own signal: it goes once that is over.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_socket >= 0)
        ::close(std::exchange(m_socket, -1));
    if (m_slots)
        ::munmap(const_cast<uchar *>(std::exchange(m_slots, nullptr)), m_slotBytes * FrameSlots);
    m_frames.clear();
    m_inbox.clear();
}

QString EngineProcess::reap(bool kill)
{
    if (m_pid <= 0)
        return {};
    if (kill)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR))
            break;
        if (done == 0 && waited.elapsed() > EndingMs) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done == 0)
            ::usleep(1000);
    }
    m_pid = -1;
    return causeOf(status);
}

void EngineProcess::fail(const QString &cause)
{
    if (!isRunning())
        return;
    const QString found = reap(true);
    release();
    m_stoppedMessage = QStringLiteral("The media engine stopped while showing %1: %2")
                           .arg(m_path, cause.isEmpty() ? found : cause);
    if (!m_loading)
        emit stopped(m_stoppedMessage);
}

bool EngineProcess::pump(int waitMs)
{
    if (!isRunning())
        return false;
    if (waitMs > 0) {
        pollfd ready{m_socket, POLLIN, 0};
        while (::poll(&ready, 1, waitMs) < 0 && errno == EINTR) {
        }
    }
    // One buffer for every packet read; each packet is copied out at its size.
    static thread_local std::vector<char> buffer(MostMessageBytes + 1);
    for (;;) {
        const ssize_t got = ::recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            // The process closed its end: it has ended, or is ending.
            m_notifier->setEnabled(false);
            const QString cause = reap(false);
            release();
            m_stoppedMessage = QStringLiteral("The media engine stopped while showing %1: %2").arg(m_path, cause);
            if (!m_loading)
                emit stopped(m_stoppedMessage);
            return false;
        }
        if (std::size_t(got) > MostMessageBytes || check(Sender::Engine, buffer.data(), std::size_t(got))) {
            fail(QStringLiteral("it sent a message that makes no sense"));
            return false;
        }
        m_lastHeard.restart();
        m_inbox.emplace_back(buffer.data(), buffer.data() + got);
    }
}

std::optional<std::vector<char>> EngineProcess::awaitPacket(Type type)
{
    for (;;) {
        const auto found = std::find_if(m_inbox.begin(), m_inbox.end(),
                                        [type](const std::vector<char> &packet) { return typeOf(packet.data()) == type; });
        if (found != m_inbox.end()) {
            std::vector<char> packet = std::move(*found);
            m_inbox.erase(found);
            return packet;
        }
        const qint64 left = SilenceMs - m_lastHeard.elapsed();
        if (left <= 0) {
            fail(QStringLiteral("it stopped answering"));
            return std::nullopt;
        }
        if (!pump(int(left)))
            return std::nullopt;
    }
}

// What came from the process is handled in the order it came, one packet
// at a time; packets taken while one is handled wait their turn.
void EngineProcess::dispatchWaiting()
{
    if (m_dispatching)
        return;
    m_dispatching = true;
    while (!m_inbox.empty() && isRunning()) {
        const std::vector<char> packet = std::move(m_inbox.front());
        m_inbox.pop_front();
        dispatch(packet);
    }
    m_dispatching = false;
}

void EngineProcess::dispatch(const std::vector<char> &packet)
{
    const void *data = packet.data();
    switch (typeOf(data)) {
    case Type::Frame:
        m_frames.push_back(payloadOf<Frame>(data));
        emit frameDue();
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
                fail(QStringLiteral("it sent a message that makes no sense"));
                return;
            }
            times = std::move(m_frameTimes);
        }
        m_frameTimes = {};
        emit frameTimesRead(std::move(times));
        break;
    }
    default:
        // Alive, and answers and open replies that came too late to be waited
        // for, say nothing more.
        break;
    }
}

void EngineProcess::takeFrameTimes(const std::vector<char> &packet)
{
    const FrameTimes head = payloadOf<FrameTimes>(packet.data());
    if (m_frameTimesTooMany || m_frameTimes.size() + head.count > MostFrames) {
        m_frameTimesTooMany = true;
        m_frameTimes = {};
        return;
    }
    const std::size_t at = m_frameTimes.size();
    m_frameTimes.resize(at + head.count);
    std::memcpy(m_frameTimes.data() + at, packet.data() + sizeof(Header) + sizeof head, head.count * sizeof(double));
}

void EngineProcess::post(Type type, const void *payload, std::size_t size)
{
    if (!isRunning())
        return;
    while (!EngineMessages::send(m_socket, type, payload, size)) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // The process is gone; its end is read from the socket.
            if (pump(0))
                fail(QStringLiteral("it stopped taking messages"));
            dispatchLater();
            return;
        }
        // The process takes no messages: it is given the time it has to answer.
        pollfd ready{m_socket, POLLOUT, 0};
        if (::poll(&ready, 1, SilenceMs) <= 0) {
            fail(QStringLiteral("it stopped answering"));
            return;
        }
    }
}

void EngineProcess::ping()
{
    if (!isRunning())
        return;
    // Whatever came meanwhile counts as an answer.
    if (!pump(0))
        return;
    if (m_lastHeard.elapsed() >= SilenceMs) {
        fail(QStringLiteral("it stopped answering"));
        return;
    }
    post(Type::Ping);
    dispatchLater();
}

void EngineProcess::dispatchLater()
{
    if (!m_inbox.empty())
        QMetaObject::invokeMethod(this, &EngineProcess::dispatchWaiting, Qt::QueuedConnection);
}

Answer EngineProcess::ask(Question question)
{
    Answer answer{};
    answer.position = 0.0;
    answer.droppedFrames = answer.framesExpected = answer.framesDropped = answer.decoderFramesDropped = -1;
    answer.decodingThreads = -1;
    post(Type::Ask, Ask{std::uint32_t(question), 0});
    // Answers come in the order asked; one asked before whose wait was given
    // up never is, as the process is stopped then.
    for (;;) {
        const auto packet = awaitPacket(Type::Answer);
        if (!packet)
            break;
        const Answer got = payloadOf<Answer>(packet->data());
        if (got.question == std::uint32_t(question)) {
            answer = got;
            break;
        }
    }
    dispatchLater();
    return answer;
}

void EngineProcess::load(Reader reader, LastTry lastTry, const std::function<void()> &drawDue)
{
    Open open{};
    open.reader = std::uint8_t(reader);
    open.lastTry = std::uint8_t(lastTry);
    const QByteArray suffix = QFileInfo(m_path).suffix().toLatin1();
    if (suffix.size() <= qsizetype(sizeof open.hint)
        && std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
        open.hintLength = std::uint8_t(suffix.size());
        std::memcpy(open.hint, suffix.constData(), std::size_t(suffix.size()));
    }
    m_loading = true;
    struct Finish
    {
        bool &loading;
        ~Finish() { loading = false; }
    } finish{m_loading};
    dropFrames();
    post(Type::Open, open);

    // The engine says it is working at least once a second meanwhile.
    for (;;) {
        if (!isRunning())
            throw PlatformError(m_stoppedMessage);
        auto replied = std::find_if(m_inbox.begin(), m_inbox.end(), [](const std::vector<char> &packet) {
            const Type type = typeOf(packet.data());
            return type == Type::Opened || type == Type::Refused || type == Type::Frame;
        });
        if (replied == m_inbox.end()) {
            const qint64 left = SilenceMs - m_lastHeard.elapsed();
            if (left <= 0)
                fail(QStringLiteral("it stopped answering"));
            else
                pump(int(left));
            continue;
        }
        const std::vector<char> packet = std::move(*replied);
        m_inbox.erase(replied);
        const void *data = packet.data();
        switch (typeOf(data)) {
        case Type::Frame:
            m_frames.push_back(payloadOf<Frame>(data));
            drawDue();
            break;
        case Type::Opened: {
            const Opened opened = payloadOf<Opened>(data);
            m_hasVideo = opened.hasVideo;
            m_paused = opened.paused;
            m_atEnd = opened.atEnd;
            m_duration = opened.duration;
            m_frameRate = opened.frameRate;
            m_noticedPosition = opened.position;
            dispatchLater();
            return;
        }
        default: {
            const Refused refused = payloadOf<Refused>(data);
            const auto refusal = Refusal(refused.refusal);
            const QString words = QString::fromUtf8(refused.words, refused.wordsLength);
            QString message;
            switch (refusal) {
            case Refusal::TookTooLong:
                message = MediaRefusals::tookTooLong(m_path);
                break;
            case Refusal::NoPicture:
                message = MediaRefusals::noPicture(m_path);
                break;
            case Refusal::NoPictureShown:
                message = MediaRefusals::noPictureShown(m_path);
                break;
            case Refusal::CannotDraw:
                message = MediaRefusals::cannotDraw();
                break;
            case Refusal::NotStarted:
                message = words;
                break;
            default:
                message = MediaRefusals::loadFailure(m_path, MediaRefusals::LoadFailure(refused.refusal), words);
                break;
            }
            dropFrames();
            dispatchLater();
            if (refused.nothingDecodable)
                throw NothingDecodable(message, refused.soundPlays);
            throw PlatformError(message);
        }
        }
    }
}

double EngineProcess::position()
{
    return isRunning() ? ask(Question::Position).position : 0.0;
}

long EngineProcess::droppedFrames()
{
    return isRunning() ? long(std::max<std::int64_t>(0, ask(Question::DroppedFrames).droppedFrames)) : 0;
}

EngineProcess::Counts EngineProcess::counts()
{
    if (!isRunning())
        return {};
    const Answer answer = ask(Question::Counts);
    return {long(answer.framesExpected), long(answer.framesDropped), long(answer.decoderFramesDropped),
            int(answer.decodingThreads)};
}

void EngineProcess::setPaused(bool paused)
{
    post(Type::SetPaused, Flag{paused, {}});
}

void EngineProcess::seekExactly(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    ++m_moves;
    post(Type::SeekExactly, Number{seconds});
}

void EngineProcess::seekToPercent(double percent)
{
    if (!std::isfinite(percent))
        return;
    ++m_moves;
    post(Type::SeekToPercent, Number{percent});
}

void EngineProcess::stepForward()
{
    ++m_moves;
    post(Type::StepForward);
}

void EngineProcess::stepBack()
{
    ++m_moves;
    post(Type::StepBack);
}

void EngineProcess::readFrameTimes()
{
    m_frameTimes = {};
    m_frameTimesTooMany = false;
    post(Type::ReadFrameTimes);
}

EngineProcess::Drawn EngineProcess::drawIfDue()
{
    if (!isRunning())
        return Drawn::Nothing;
    // A picture the engine has drawn by now is due, as with the engine in
    // the program: it is taken ahead of what came before it.
    if (m_frames.empty()) {
        if (!pump(0))
            return Drawn::Nothing;
        const auto found = std::find_if(m_inbox.begin(), m_inbox.end(), [](const std::vector<char> &packet) {
            return typeOf(packet.data()) == Type::Frame;
        });
        if (found == m_inbox.end()) {
            dispatchLater();
            return Drawn::Nothing;
        }
        m_frames.push_back(payloadOf<Frame>(found->data()));
        m_inbox.erase(found);
        dispatchLater();
    }
    const Frame frame = m_frames.front();
    m_frames.pop_front();
    copyFromSlot(m_slots + frame.slot * m_slotBytes, m_stride, m_picture);
    m_noticedPosition = m_picturePosition = frame.position;
    // Each message wakes the process: the slots go back a few at a time,
    // before the process could run out of them.
    m_copiedOut |= 1u << frame.slot;
    if (std::popcount(m_copiedOut) >= int(FrameSlots) - 1)
        giveBackSlots();
    m_drawnOnce = true;
    // A new frame drawn before the process took the last seek or step in
    // hand is shown, but is not what the seek or step led to.
    if (frame.moves != m_moves)
        return Drawn::Again;
    return Drawn(frame.drawn);
}

void EngineProcess::giveBackSlots()
{
    if (m_copiedOut)
        post(Type::Release, Released{std::exchange(m_copiedOut, 0u), 0});
}

// Pictures not taken still hold their slots: the process gets them back.
void EngineProcess::dropFrames()
{
    for (const Frame &frame : m_frames)
        m_copiedOut |= 1u << frame.slot;
    m_frames.clear();
    giveBackSlots();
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
