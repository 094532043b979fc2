// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's reading of the program's messages: a real EngineServer, on
// the descriptors the engine process is started with (the socket at 3, the
// frame slots at 5, the media file at 4 and 6, here /dev/null), takes the
// packets the input makes (tests/fuzz/conversation.h), with descriptors
// attached or not, as they come on its socket. Its media engine is not
// started (that is libmpv's own, and takes a second): an open is refused as
// by an engine that could not start, and every other message is handled as
// without a file. Whatever came, the engine answers, ignores or quits: no
// crash, no descriptor kept that it was not meant to keep.

#include "engine/engine_server.h"
#include "tests/fuzz/conversation.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace EngineMessages;

namespace {

QCoreApplication *application;
constexpr QSize FrameSize(48, 32);

void put(int fd, int at)
{
    if (fd == at)
        return;
    if (fd < 0 || ::dup2(fd, at) != at)
        std::abort();
    ::close(fd);
}

// Holds the engine's descriptors' places, so that no other descriptor
// lands on one of them.
void hold(int at)
{
    put(::open("/dev/null", O_RDONLY | O_CLOEXEC), at);
}

bool sendPacket(int socket, const std::string &packet, int files)
{
    iovec part{const_cast<char *>(packet.data()), packet.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    int fds[3] = {-1, -1, -1};
    if (files > 0) {
        for (int i = 0; i < files; ++i)
            fds[i] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(files * sizeof(int));
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(files * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds, files * sizeof(int));
    }
    const bool sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(packet.size());
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    return sent;
}

void drain(int socket)
{
    char buffer[MostMessageBytes];
    while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

int openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += ::fcntl(fd, F_GETFD) >= 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    application = new QCoreApplication(*argc, *argv);
    for (const int fd : {SocketFd, MediaFd, FramesFd, FrameTimesFd})
        hold(fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    put(pair[1], SocketFd);
    ::fcntl(SocketFd, F_SETFL, ::fcntl(SocketFd, F_GETFL) | O_NONBLOCK);
    const int program = pair[0];
    const int frames = ::memfd_create("vidomira-frames", MFD_CLOEXEC);
    if (::ftruncate(frames, off_t(slotBytes(FrameSize.width(), FrameSize.height()) * FrameSlots)) != 0)
        std::abort();
    put(frames, FramesFd);
    hold(MediaFd);
    hold(FrameTimesFd);
    const int before = openDescriptors();
    {
        Heartbeat heartbeat;
        EngineServer server(heartbeat, FrameSize);
        server.start();
        heartbeat.started();
        using FuzzConversation::Step;
        FuzzConversation::steps(data, size, [program](Step step, const std::string &bytes) {
            switch (step) {
            case Step::Sized:
            case Step::Repeated:
                sendPacket(program, FuzzConversation::fromProgram(bytes), 0);
                break;
            case Step::Raw:
                sendPacket(program, bytes, 0);
                break;
            case Step::SizedWithFiles:
                sendPacket(program, FuzzConversation::fromProgram(bytes), 2);
                break;
            case Step::Slots:
                sendPacket(program, FuzzConversation::fromProgram(bytes),
                           bytes.empty() ? 1 : 1 + 2 * (bytes[0] & 1));
                break;
            case Step::Close:
                break;
            }
            QCoreApplication::processEvents();
            drain(program);
        });
        QCoreApplication::processEvents();
        drain(program);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(program);
    // The server closed the frame slots' descriptor it was started with;
    // whatever came with the messages was closed or put at 4 and 6.
    if (openDescriptors() != before - 2)
        std::abort();
    hold(SocketFd);
    hold(FramesFd);
    return 0;
}
