// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/export_server.h"

#include "engine/exact_frame_decoder.h"
#include "engine/sandbox.h"
#include "protocol/export_messages.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace ExportMessages;

namespace {

bool handedOver(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

bool sendAnswer(const Answer &answer)
{
    for (;;) {
        const ssize_t sent = ::send(SocketFd, &answer, sizeof answer, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == ssize_t(sizeof answer);
    }
}

bool wellFormed(const Request &request)
{
    if (request.ask == std::uint32_t(Ask::Cuts))
        return request.frame >= 0 && request.last >= request.frame && thresholdInRange(request.threshold);
    return (request.ask == std::uint32_t(Ask::Export) || request.ask == std::uint32_t(Ask::Prepare)
            || request.ask == std::uint32_t(Ask::Times) || request.ask == std::uint32_t(Ask::Describe))
        && request.frame >= 0 && request.keepStoredPixels <= 1;
}

// Whether a Prepare of frame is to give way to the request the program has
// sent since: any but an export or a Prepare of that same frame, which the
// decoding under way answers. The request is looked at and left waiting; a
// socket the program has closed ends the Prepare too.
bool preparedFrameNeedless(std::int64_t frame)
{
    Request next{};
    const ssize_t got = ::recv(SocketFd, &next, sizeof next, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0)
        return false; // nothing waiting
    if (got != ssize_t(sizeof next) || !wellFormed(next))
        return true;
    const bool sameFrame = (next.ask == std::uint32_t(Ask::Export) || next.ask == std::uint32_t(Ask::Prepare))
                           && next.frame == frame;
    return !sameFrame;
}

} // namespace

int runExportServer()
{
    struct stat memory;
    if (!handedOver(SocketFd) || !handedOver(MediaFd) || !handedOver(PictureFd)
        || ::fstat(PictureFd, &memory) != 0 || std::size_t(memory.st_size) < PictureBytes) {
        std::fputs("vidomira-export-engine is started by Vidomira, not by hand\n", stderr);
        return 2;
    }
    // The decoder's and converter's warnings (a deprecated pixel format, a
    // damaged packet) are not the user's business: every failure reaches the
    // program as an answer with its reason, and the standard error is often
    // a script's (vidomira export).
    av_log_set_level(AV_LOG_ERROR);
    // Mapped before the sandbox is entered; only the pages written take
    // memory.
    void *mapped = ::mmap(nullptr, PictureBytes, PROT_READ | PROT_WRITE, MAP_SHARED, PictureFd, 0);
    if (mapped == MAP_FAILED) {
        std::perror("vidomira-export-engine: cannot map the picture memory");
        return 1;
    }
    auto *picture = static_cast<std::uint8_t *>(mapped);
    try {
        EngineSandbox::enterSandbox();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "vidomira-export-engine: %s\n", error.what());
        return 1;
    }

    std::uint32_t current = 0;
    ExactFrameDecoder decoder(MediaFd, [&current](std::int64_t reached) {
        Answer working{};
        working.id = current;
        working.frame = reached;
        working.outcome = std::uint32_t(Outcome::Working);
        sendAnswer(working);
    });
    for (;;) {
        Request request{};
        const ssize_t got = ::recv(SocketFd, &request, sizeof request, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return 0; // the program is done with the file
        if (got != ssize_t(sizeof request) || !wellFormed(request)) {
            std::fputs("vidomira-export-engine: a request that makes no sense\n", stderr);
            return 1;
        }
        current = request.id;
        Answer answer{};
        try {
            if (request.ask == std::uint32_t(Ask::Export))
                answer = decoder.convert(request.frame, request.keepStoredPixels != 0, picture);
            else if (request.ask == std::uint32_t(Ask::Times))
                answer = decoder.times(reinterpret_cast<double *>(picture), PictureBytes / sizeof(double));
            else if (request.ask == std::uint32_t(Ask::Cuts))
                answer = decoder.cuts(request.frame, request.last, request.threshold,
                                      reinterpret_cast<std::int64_t *>(picture), PictureBytes / sizeof(std::int64_t));
            else if (request.ask == std::uint32_t(Ask::Describe))
                answer = decoder.describe(*reinterpret_cast<Description *>(picture));
            else
                answer = decoder.prepare(request.frame, [&request] { return preparedFrameNeedless(request.frame); });
        } catch (const std::bad_alloc &) {
            answer = Answer{};
            answer.outcome = std::uint32_t(Outcome::NoMemory);
            answer.frame = request.frame;
        }
        answer.id = request.id;
        if (!sendAnswer(answer))
            return 0; // the program has gone
    }
}
