// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/frame_exporter.h"

#include "program/desktop/picture_writer.h"
#include "program/media/engine_child.h"
#include "protocol/export_messages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

using namespace ExportMessages;

namespace {

// The process must be heard from this often while it decodes: it says it is
// working about every second, so silence this long is a hang.
constexpr int SilenceMs = 10'000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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
    // Passes ownership to the caller: the -1 left behind keeps the destructor from closing it.
    int take() { return std::exchange(fd, -1); }
};

// There is no default case, so a number that is none of the four layouts falls out of the switch
// and gives Format_Invalid, from which QImage makes a null picture.
QImage::Format formatOf(Layout layout)
{
    switch (layout) {
    case Layout::Rgb24:
        return QImage::Format_RGB888;
    case Layout::Rgba32:
        return QImage::Format_RGBA8888;
    case Layout::Rgbx64:
        return QImage::Format_RGBX64;
    case Layout::Rgba64:
        return QImage::Format_RGBA64;
    }
    return QImage::Format_Invalid;
}

} // namespace

// Starts nothing. The first prepare() or request opens the file, the picture memory and the
// process through start(), and later requests use them again until stop() lets them go.
FrameExporter::FrameExporter(QObject *parent)
    : QObject(parent)
{
}

FrameExporter::~FrameExporter()
{
    stop();
}

qint64 FrameExporter::processId() const
{
    return m_child && m_child->isRunning() ? m_child->pid() : -1;
}

// The process holds a descriptor of the old file, so another file needs another process; the next
// request starts it. Comparing absolute paths keeps the process when the same file is named once
// relatively and once in full.
void FrameExporter::setFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute == m_path)
        return;
    stop();
    m_path = absolute;
}

void FrameExporter::start()
{
    // The child, socket, memory and mapping are set together here and cleared together by stop(),
    // so m_child answers for all four. It may point to a process that has ended since; await()
    // finds that out when it sends or reads.
    if (m_child)
        return;
    if (m_path.isEmpty())
        throw PlatformError(QStringLiteral("There is no video to export a frame from."));
    const QByteArray name = QFile::encodeName(m_path);
    Descriptor media{::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (media.fd < 0)
        throw PlatformError(QStringLiteral("The file %1 cannot be read: %2").arg(m_path, systemError(errno)));

    // The picture memory: the program maps it to read, the process to write;
    // sealed at its size, so the process cannot shrink it under the
    // program's reading.
    Descriptor memory{int(::memfd_create("vidomira-export", MFD_CLOEXEC | MFD_ALLOW_SEALING))};
    // The size is set first, because the grow seal would refuse it afterwards. If the memory could
    // shrink, reading past its new end would raise SIGBUS in the program. Writing is not sealed:
    // the process needs it, and so does punching holes to give pages back.
    if (memory.fd < 0 || ::ftruncate(memory.fd, off_t(PictureBytes)) != 0
        || ::fcntl(memory.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        throw PlatformError(QStringLiteral("The frame exporter could not be started: %1").arg(systemError(errno)));
    // No Descriptor looks after the mapping, so each failure below has to unmap it until m_picture
    // holds it and stop() takes over.
    void *mapped = ::mmap(nullptr, PictureBytes, PROT_READ, MAP_SHARED, memory.fd, 0);
    if (mapped == MAP_FAILED)
        throw PlatformError(QStringLiteral("The frame exporter could not be started: %1").arg(systemError(errno)));

    int pair[2];
    // SOCK_SEQPACKET keeps messages apart, so one recv() in await() takes one answer, and it still
    // reports when the other end closes.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        const int error = errno;
        ::munmap(mapped, PictureBytes);
        throw PlatformError(QStringLiteral("The frame exporter could not be started: %1").arg(systemError(error)));
    }
    Descriptor ours{pair[0]};
    Descriptor theirs{pair[1]};
    try {
        // theirs is closed when this scope ends, and has to be: while the program held a copy of
        // that end, the socket would not report it closed when the process ends, and await() would
        // notice only by the silence.
        m_child = EngineChild::exporter(theirs.fd, media.fd, memory.fd);
    } catch (...) {
        ::munmap(mapped, PictureBytes);
        throw;
    }
    // The process has its own copies now; the program keeps the socket and
    // the memory, so it can give the written pages back.
    m_socket = ours.take();
    m_memory = memory.take();
    m_picture = static_cast<const uchar *>(mapped);
}

// The socket is closed before the wait, since that is what makes the process end by itself; the
// other way round, reap() would wait out its limit and kill it. Each step checks its own field, so
// calling this twice does no harm. m_path stays, so the next request can start afresh.
void FrameExporter::stop()
{
    if (m_socket >= 0)
        ::close(std::exchange(m_socket, -1)); // tells the process to end
    if (m_child) {
        m_child->reap(false);
        m_child.reset();
    }
    if (m_picture)
        ::munmap(const_cast<uchar *>(std::exchange(m_picture, nullptr)), PictureBytes);
    if (m_memory >= 0)
        ::close(std::exchange(m_memory, -1));
    m_keptBytes = 0;
}

// Always throws. The process is reaped here first because stop() drops the phrase reap() returns.
// One that has already ended keeps its own status despite the kill, so an empty cause gives the
// real reason, such as a crash.
void FrameExporter::fail(const QString &cause)
{
    QString found;
    if (m_child)
        found = m_child->reap(true);
    stop();
    throw PlatformError(QStringLiteral("The frame exporter stopped while decoding %1: %2")
                            .arg(m_path, cause.isEmpty() ? found : cause));
}

Request FrameExporter::requestOf(std::uint32_t ask, const ExportRequest &request)
{
    // Zeroed first, so fields an ask does not use go out as 0. sceneCutsBlocking() adds last and
    // threshold, and send() sets the id.
    Request message{};
    message.ask = ask;
    message.frame = request.frame;
    message.keepStoredPixels = request.keepStoredPixels ? 1 : 0;
    return message;
}

// Returns the new id, or 0 on failure with errno left for await() to read. MSG_NOSIGNAL turns a
// closed other end into EPIPE instead of a SIGPIPE that could end the program; MSG_DONTWAIT makes
// a full socket fail instead of blocking.
std::uint32_t FrameExporter::send(Request message)
{
    message.id = ++m_lastId;
    const ssize_t sent = ::send(m_socket, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent == ssize_t(sizeof message) ? message.id : 0;
}

void FrameExporter::prepare(qint64 frame)
{
    if (m_path.isEmpty() || frame < 0)
        return;
    try {
        start();
    } catch (const PlatformError &) {
        return; // the export itself will say why
    }
    // Neither the id nor a failure is kept. The answer stays in the socket until a later await()
    // reads it and passes over it by its id.
    send(requestOf(std::uint32_t(Ask::Prepare), ExportRequest{frame, false}));
}

// Sends one request and reads answers until one with its id is something other than Working.
// Trouble with the process leaves through fail(). A cancelled wait returns a blank Answer, so a
// caller that passes cancel must look at the flag before the outcome.
Answer FrameExporter::await(const Request &message, const std::function<void(qint64)> &reached,
                            const std::atomic<bool> *cancel)
{
    start();
    const std::uint32_t id = send(message);
    // A process that has ended since its last answer (the socket's other
    // end is closed) is told by what ended it.
    if (id == 0)
        fail(errno == EPIPE || errno == ECONNRESET ? QString() : QStringLiteral("it stopped taking requests"));

    Answer answer{};
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (cancel && *cancel) {
            stop(); // the process ends with its socket; the next request starts a fresh one
            return Answer{};
        }
        pollfd waiting{m_socket, POLLIN, 0};
        const int left = SilenceMs - int(silence.elapsed());
        // A cancel is looked at five times a second.
        const int wait = cancel ? std::min(left, 200) : left;
        const int ready = left > 0 ? ::poll(&waiting, 1, wait) : 0;
        // The silence clock keeps running, so repeated signals cannot stretch the limit.
        if (ready < 0 && errno == EINTR)
            continue;
        // An empty 200 ms slice is not yet a hang. After 5,000 ms of silence left is 5,000, so the
        // loop goes round again; after 9,850 ms left is 150, all of it is waited out, and nothing
        // by then fails below.
        if (ready == 0 && left > 200 && cancel)
            continue;
        if (ready == 0)
            fail(QStringLiteral("it did not answer for %1 seconds").arg(SilenceMs / 1000));
        // poll() also wakes when the other end closes, which recv() then reports as 0.
        const ssize_t got = ::recv(m_socket, &answer, sizeof answer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            fail({}); // it ended: what ended it is the reason
        // Checked before any field is used, whichever request the answer belongs to.
        if (got != ssize_t(sizeof answer) || checkAnswer(answer))
            fail(QStringLiteral("it sent what makes no sense"));
        // The limit is on silence, not on the whole request: a long search may go on as long as
        // answers keep coming.
        silence.restart();
        // Only a Prepare, which is never awaited, can be given up.
        if (answer.id == id && answer.outcome == std::uint32_t(Outcome::Superseded))
            fail(QStringLiteral("it sent what makes no sense"));
        if (answer.id == id && answer.outcome != std::uint32_t(Outcome::Working))
            return answer;
        if (answer.id == id && reached)
            reached(answer.frame);
        // A word that it is working, or the answer to an earlier Prepare
        // (done, or given up for this request).
    }
}

// Always throws, but unlike fail() leaves the process running: a refusal is a proper answer, and
// the next request can use the same process.
void FrameExporter::refuse(const Answer &answer, qint64 frame)
{
    const QString name = QFileInfo(m_path).fileName();
    switch (Outcome(answer.outcome)) {
    case Outcome::Done:
        break;
    case Outcome::Unreadable:
        throw PlatformError(QStringLiteral("No frame can be exported from %1: it holds no video that can be decoded "
                                           "frame by frame, or it is damaged.")
                                .arg(m_path));
    case Outcome::NoSuchFrame:
        throw PlatformError(QStringLiteral("Frame %1 cannot be exported: %2 has %3 frames, numbered from 0.")
                                .arg(frame)
                                .arg(name)
                                .arg(answer.frameCount));
    case Outcome::TooLarge:
        throw PlatformError(QStringLiteral("The frames of %1 are %2 x %3 pixels: frames larger than %4 x %4 pixels "
                                           "cannot be exported.")
                                .arg(name)
                                .arg(answer.width)
                                .arg(answer.height)
                                .arg(MostSide));
    case Outcome::Damaged:
        throw PlatformError(QStringLiteral("Frame %1 of %2 cannot be decoded: the file is damaged there.")
                                .arg(frame)
                                .arg(name));
    case Outcome::NoMemory:
    case Outcome::Working:
    case Outcome::Superseded:
        break;
    }
    // Meant for NoMemory. The callers have ruled out Done, and await() returns neither Working nor
    // Superseded for its own request.
    throw PlatformError(QStringLiteral("There is not enough memory to export frame %1 of %2.")
                            .arg(frame)
                            .arg(name));
}

std::vector<double> FrameExporter::frameTimesBlocking()
{
    const Answer answer = await(requestOf(std::uint32_t(Ask::Times), ExportRequest{}));
    if (answer.outcome != std::uint32_t(Outcome::Done))
        refuse(answer, 0);
    // The count sizes the copy below, so it is bounded first. Dividing the memory size avoids a
    // product that could overflow: with room for 800 bytes, 100 times would pass and 101 would
    // not.
    if (answer.layout != 0 || answer.frameCount < 1
        || std::uint64_t(answer.frameCount) > PictureBytes / sizeof(double))
        fail(QStringLiteral("it sent what makes no sense"));
    std::vector<double> times(std::size_t(answer.frameCount));
    // Copied before the hole is punched, as the mapping reads as zeros there afterwards.
    std::memcpy(times.data(), m_picture, times.size() * sizeof(double));
    ::fallocate(m_memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(times.size() * sizeof(double)));
    return times;
}

ExportedFrame FrameExporter::exportFrameBlocking(const ExportRequest &request)
{
    if (request.frame < 0)
        throw PlatformError(QStringLiteral("There is no frame %1 to export.").arg(request.frame));
    const Answer answer = await(requestOf(std::uint32_t(Ask::Export), request));
    if (answer.outcome != std::uint32_t(Outcome::Done))
        refuse(answer, request.frame);
    const QString name = QFileInfo(m_path).fileName();
    // Layout 0 marks an answer without a picture, as times, cuts and descriptions have; a finished
    // export must bring one.
    if (answer.layout == 0)
        fail(QStringLiteral("it sent what makes no sense"));

    ExportedFrame exported;
    exported.frame = answer.frame;
    exported.seconds = answer.seconds;
    exported.sourceBitDepth = answer.bitDepth;
    const Layout layout = Layout(answer.layout);
    exported.picture = QImage(answer.width, answer.height, formatOf(layout));
    if (exported.picture.isNull())
        throw PlatformError(QStringLiteral("There is not enough memory to export frame %1 of %2.")
                                .arg(request.frame)
                                .arg(name));
    // Written as the picture writer writes every frame, so it needs no copy.
    exported.picture.setDotsPerMeterX(FrameDotsPerMeter);
    exported.picture.setDotsPerMeterY(FrameDotsPerMeter);
    const std::size_t rowBytes = std::size_t(answer.width) * std::size_t(bytesPerPixel(layout));
    // Row by row, because the two sides may pad rows differently: 5 pixels of Rgb24 are 15 bytes,
    // which QImage stores in rows of 16, while the process uses its own stride.
    for (int y = 0; y < answer.height; ++y)
        std::memcpy(exported.picture.scanLine(y), m_picture + std::size_t(y) * answer.stride, rowBytes);
    // The written pages are given back: the memory stays as large as the
    // largest picture, but takes none until the next one.
    const off_t written = off_t(answer.stride) * answer.height;
    // Every picture starts at offset 0, so the largest size covers them all: after 8 MB and then 6
    // MB, 8 MB are to be given back.
    if (m_keepMemory)
        m_keptBytes = std::max(m_keptBytes, written);
    else
        ::fallocate(m_memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, written);
    return exported;
}

// While on, exports leave their pages in place for the next picture to reuse. Turning it off gives
// back all that has gathered; with no process started there is only the count to reset.
void FrameExporter::keepPictureMemory(bool keep)
{
    m_keepMemory = keep;
    if (!keep && m_memory >= 0 && m_keptBytes > 0)
        ::fallocate(m_memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, m_keptBytes);
    if (!keep)
        m_keptBytes = 0;
}

// Returns nullopt when cancelled, which differs from an empty list: that means the search finished
// and found no cuts. A range of one frame, with first equal to last, is accepted.
std::optional<std::vector<qint64>> FrameExporter::sceneCutsBlocking(qint64 first, qint64 last, double threshold,
                                                                    const std::function<void(qint64)> &reached,
                                                                    const std::atomic<bool> &cancel)
{
    if (first < 0 || last < first)
        throw PlatformError(QStringLiteral("There are no frames %1 to %2 to find scene cuts in.").arg(first).arg(last));
    if (!thresholdInRange(threshold))
        throw PlatformError(QStringLiteral("The scene cut threshold %1 is not from %2 to 1.").arg(threshold).arg(MinThreshold));
    Request message = requestOf(std::uint32_t(Ask::Cuts), ExportRequest{first, false});
    message.last = last;
    message.threshold = threshold;
    const Answer answer = await(
        message,
        [&](qint64 frame) {
            // Only what makes sense is passed on.
            if (reached && frame >= first && frame <= last)
                reached(frame);
        },
        &cancel);
    // Must come before the outcome is read, since a cancelled await() returns a blank Answer. A
    // cancel that arrives together with the result drops the result too.
    if (cancel)
        return std::nullopt;
    // The request covers a range, so the message names the frame given in the answer.
    if (answer.outcome != std::uint32_t(Outcome::Done))
        refuse(answer, answer.frame);
    // A mapping starts on a page boundary, so it is aligned for 64-bit numbers.
    const auto *cuts = reinterpret_cast<const std::int64_t *>(m_picture);
    if (answer.layout != 0 || checkCuts(cuts, answer.items, first, last))
        fail(QStringLiteral("it sent what makes no sense"));
    std::vector<qint64> found(cuts, cuts + answer.items);
    ::fallocate(m_memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(answer.items * sizeof(std::int64_t)));
    return found;
}

Description FrameExporter::describeBlocking()
{
    const Answer answer = await(requestOf(std::uint32_t(Ask::Describe), ExportRequest{}));
    if (answer.outcome != std::uint32_t(Outcome::Done))
        refuse(answer, 0);
    Description description;
    // Copied first and checked afterwards, so what is returned is exactly what was checked, even
    // if the process writes to the shared memory again.
    std::memcpy(&description, m_picture, sizeof description);
    if (answer.layout != 0 || answer.items != sizeof description || checkDescription(description))
        fail(QStringLiteral("it sent what makes no sense"));
    return description;
}
