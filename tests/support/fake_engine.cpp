// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for vidomira-engine that says what a test or a fuzz target
// wrote for it (see fake_engine_script.h) instead of playing anything: the
// handshake, then messages well formed or not, in any order. It is put
// beside a test's executable under the engine's name, where the program
// looks for its engine first; nothing installed is ever named so.

#include "tests/support/fake_engine_script.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace EngineMessages;

namespace {

// A cursor over the script's bytes. Reads of operands stop at the script's end, so a script cut
// short gives smaller or zero operands; op() has no such check and must follow a done() that
// returned false.
struct ScriptReader
{
    // Held by reference, so the string must outlive the reader.
    const std::string &script;
    std::size_t at = 0;
    bool done() const { return at >= script.size(); }
    char op() { return script[at++]; }
    std::uint32_t number()
    {
        std::uint32_t value = 0;
        // Lowest byte first; bytes past the end count as zero. The bytes 2c 01 00 00 give 0x2c +
        // (0x01 << 8) = 300. The cast through uint8_t keeps a byte of 0x80 or more from being
        // sign-extended over the higher bits.
        for (int i = 0; i < 4 && at < script.size(); ++i)
            value |= std::uint32_t(std::uint8_t(script[at++])) << (8 * i);
        return value;
    }
    std::string bytes()
    {
        // A length greater than what is left is cut down: 10 announced with 3 bytes remaining
        // takes those 3.
        const std::size_t n = std::min<std::size_t>(number(), script.size() - std::min(at, script.size()));
        std::string taken = script.substr(at, n);
        at += n;
        return taken;
    }
};

// True only when the whole packet went out, which is how the repeating steps notice that the
// program is gone.
bool sendRaw(const std::string &packet, bool withFiles = false)
{
    iovec part{const_cast<char *>(packet.data()), packet.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Aligned for cmsghdr because the CMSG macros below lay a header directly over these bytes.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    int files[2] = {-1, -1};
    if (withFiles) {
        files[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        files[1] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof files);
        std::memcpy(CMSG_DATA(header), files, sizeof files);
    }
    ssize_t sent;
    // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would end this process.
    // A call interrupted by a signal is tried again.
    while ((sent = ::sendmsg(SocketFd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    // The receiver gets duplicates of its own, so these are closed whether or not the send worked.
    // Without files both are still -1 and skipped.
    for (const int fd : files) {
        if (fd >= 0)
            ::close(fd);
    }
    return sent == ssize_t(packet.size());
}

// Takes one message from the program, waiting up to waitMs; its type, 0 when
// none came, -1 when the program is gone. Descriptors that come with it are
// closed.
long receive(int waitMs, std::string *payload = nullptr)
{
    pollfd ready{SocketFd, POLLIN, 0};
    // A timeout and a failed poll both count as no message, so callers simply ask again.
    if (::poll(&ready, 1, waitMs) <= 0)
        return 0;
    char buffer[MostMessageBytes];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(SocketFd, &message, MSG_CMSG_CLOEXEC);
    // Zero bytes means the other end has closed. An interrupted call is only "none came", so it
    // does not end the script.
    if (got <= 0)
        return got < 0 && errno == EINTR ? 0 : -1;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the control header too, so that is taken off first: two 4-byte
        // descriptors leave 8 bytes, hence 2.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
    }
    // Checked after the descriptors are closed, so a runt message leaks none.
    if (std::size_t(got) < sizeof(Header))
        return 0;
    // The payload's length comes from the bytes received, not from the size its header claims.
    if (payload)
        payload->assign(buffer + sizeof(Header), std::size_t(got) - sizeof(Header));
    return long(typeOf(buffer));
}

// Answers as an engine that plays nothing: Alive to a ping, an answer to a
// question, until the program closes its end.
void serve()
{
    for (;;) {
        std::string payload;
        const long type = receive(-1, &payload);
        if (type < 0)
            return;
        if (type == long(Type::Ping)) {
            // The size must match exactly, since the payload is copied over an Ask; other messages
            // go unanswered.
            sendRaw(FakeEngine::packet(Type::Alive));
        } else if (type == long(Type::Ask) && payload.size() == sizeof(Ask)) {
            Ask ask;
            std::memcpy(&ask, payload.data(), sizeof ask);
            Answer answer;
            answer.question = ask.question;
            sendRaw(FakeEngine::packet(Type::Answer, answer));
        }
    }
}

} // namespace

// Says Alive, plays the script to its end, then serves until the program closes its socket. With
// no script to read it goes straight to serving.
int main(int argc, char **argv)
{
    // Started as the engine is, with the frame size.
    const std::size_t slotSize = argc == 3 ? slotBytes(std::atoi(argv[1]), std::atoi(argv[2])) : 0;
    const char *path = std::getenv(FakeEngine::ScriptVariable);
    std::string script;
    if (path) {
        if (FILE *file = std::fopen(path, "rb")) {
            char chunk[4096];
            std::size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
                script.append(chunk, got);
            std::fclose(file);
        }
    }
    struct stat slots{};
    unsigned char *mapped = nullptr;
    if (::fstat(FramesFd, &slots) == 0 && slots.st_size > 0) {
        // Shared, so what the fill steps write is seen by the program. If mapping fails, mapped
        // stays null and those steps write nothing.
        void *at = ::mmap(nullptr, std::size_t(slots.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, FramesFd, 0);
        if (at != MAP_FAILED)
            mapped = static_cast<unsigned char *>(at);
    }
    // Started, as the engine says first.
    sendRaw(FakeEngine::packet(Type::Alive));

    using namespace FakeEngine;
    ScriptReader reader{script};
    while (!reader.done()) {
        switch (reader.op()) {
        case Send:
            sendRaw(reader.bytes());
            break;
        case SendWithFiles:
            sendRaw(reader.bytes(), true);
            break;
        case Repeat: {
            const std::uint32_t count = reader.number();
            const std::string packet = reader.bytes();
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!sendRaw(packet))
                    return 0;
            }
            break;
        }
        case AwaitType: {
            const long wanted = long(reader.number());
            // The deadline is looked at only after a receive of up to a second, so the wait can
            // last about 31 seconds; then the script goes on as if the message had come. Messages
            // of other types are dropped, pings included.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;) {
                const long type = receive(1000);
                if (type < 0)
                    return 0;
                if (type == wanted || std::chrono::steady_clock::now() > until)
                    break;
            }
            break;
        }
        case FillSlots: {
            // The operands are read before any check, so a skipped step still leaves the reader at
            // the next operation.
            const std::uint32_t offset = reader.number();
            const std::uint32_t length = reader.number();
            const std::string bytes = reader.bytes();
            if (!mapped || bytes.empty())
                break;
            // The end is clipped to the mapping. Offset 10, length 5 and the bytes "ab" write a,
            // b, a, b, a at 10 to 14.
            for (std::size_t at = offset, end = std::min<std::size_t>(std::size_t(offset) + length, std::size_t(slots.st_size));
                 at < end; ++at)
                mapped[at] = static_cast<unsigned char>(bytes[(at - offset) % bytes.size()]);
            break;
        }
        case FillSlot: {
            const std::uint32_t slot = reader.number();
            const std::string bytes = reader.bytes();
            // Needs room for all the slots, not just this one. Started without a frame size,
            // slotSize is 0 and nothing is written.
            if (!mapped || bytes.empty() || slot >= FrameSlots || slotSize * FrameSlots > std::size_t(slots.st_size))
                break;
            for (std::size_t at = 0; at < slotSize; ++at)
                mapped[slot * slotSize + at] = static_cast<unsigned char>(bytes[at % bytes.size()]);
            break;
        }
        case Sleep:
            std::this_thread::sleep_for(std::chrono::milliseconds(reader.number()));
            break;
        case AliveFor: {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reader.number());
            // The time is checked before each send: 250 ms sends at about 0, 100 and 200, and ends
            // near 300.
            while (std::chrono::steady_clock::now() < until) {
                if (!sendRaw(FakeEngine::packet(Type::Alive)))
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            break;
        }
        case Close:
            return 0;
        case Serve:
            serve();
            return 0;
        default:
            return 3; // a script this program cannot read
        }
    }
    serve();
    return 0;
}
