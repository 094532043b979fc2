// SPDX-License-Identifier: GPL-2.0-or-later
// vidomira-engine: the media engine and its software renderer in a process
// of their own, started by the program for each file it opens (see
// program/media/engine_child.h). A file that makes the decoder crash takes this
// process down, not the program.
//
//   vidomira-engine WIDTH HEIGHT
//
// with the descriptors of protocol/engine_messages.h open: the socket to the
// program and the shared frame slots. The media file comes later, as two
// descriptors sent over the socket.

#include "engine/engine_server.h"
#include "engine/heartbeat.h"
#include "engine/process_start.h"
#include "engine/sandbox.h"
#include "engine/sandbox_probe.h"
#include "protocol/engine_messages.h"

#include <QCoreApplication>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

int sideOf(const char *text)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end || value < 1 || value > EngineMessages::MostFrameSide)
        return 0;
    return int(value);
}

bool handedOver(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Puts /dev/null at descriptor fd, unless something is there already.
bool holdNumber(int fd)
{
    if (handedOver(fd))
        return true;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0)
        return false;
    if (null == fd)
        return true;
    const bool held = ::dup3(null, fd, O_CLOEXEC) == fd;
    ::close(null);
    return held;
}

} // namespace

int main(int argc, char **argv)
{
    startEngineProcess();

    // The hidden test mode: what the confinement forbids, tried from inside.
    //   vidomira-engine --sandbox-probe PORT PATH
    if (argc == 4 && std::strcmp(argv[1], "--sandbox-probe") == 0) {
        try {
            const EngineSandbox::Probe probe;
            EngineSandbox::enterSandbox();
            std::puts("probe:sandboxed=1");
            probe.run(std::atoi(argv[2]), argv[3]);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "vidomira-engine: %s\n", error.what());
            EngineSandbox::leave(1);
        }
        EngineSandbox::leave(0);
    }

    const int width = argc == 3 ? sideOf(argv[1]) : 0;
    const int height = argc == 3 ? sideOf(argv[2]) : 0;
    using namespace EngineMessages;
    if (!width || !height || !handedOver(SocketFd) || !handedOver(FramesFd)) {
        std::fputs("vidomira-engine is started by Vidomira, not by hand\n", stderr);
        return 2;
    }
    // The media file's descriptors are put at their numbers when it comes:
    // until then the numbers are held, so nothing the engine opens meanwhile
    // (its event loop, its sound output) takes them and is later closed
    // under it.
    for (const int held : {MediaFd, FrameTimesFd}) {
        if (!holdNumber(held)) {
            std::fputs("vidomira-engine: cannot hold its descriptors\n", stderr);
            return 2;
        }
    }

    // The hidden test modes, VIDOMIRA_ENGINE_TEST=MODE, each a way a busy
    // machine or a fault holds the engine up:
    //   no-renderer   its renderer cannot be made: every open is refused as
    //                 where libmpv cannot draw in software;
    //   slow-drawing  each picture takes 6 seconds to draw, longer than the
    //                 program waits for a word from the engine;
    //   unsure-pictures  the engine cannot be sure which frame every third
    //                 picture drawn while playing is, and leaves it out;
    //   unsure-at-rest  nor which frame any picture drawn after a step or a
    //                 pause is, as with pictures far larger than the area;
    //   slow-loading  6 seconds pass before the process can say anything,
    //                 as while its libraries load;
    //   slow-start    making the engine takes 6 seconds;
    //   hung-start    the engine is never made.
    const QByteArray testMode = qgetenv("VIDOMIRA_ENGINE_TEST");
    if (testMode == "slow-loading")
        std::this_thread::sleep_for(std::chrono::seconds(6));

    int status = 0;
    {
        Heartbeat heartbeat;
        QCoreApplication application(argc, argv);
        // libmpv reads numbers in the C locale and refuses to start otherwise.
        std::setlocale(LC_NUMERIC, "C");
        if (testMode == "slow-start" || testMode == "hung-start")
            std::this_thread::sleep_for(testMode == "slow-start" ? std::chrono::seconds(6) : std::chrono::hours(1));
        DrawingTestMode drawing;
        if (testMode == "slow-drawing")
            drawing.heldMs = 6000;
        if (testMode == "unsure-pictures")
            drawing.unsureEvery = 3;
        if (testMode == "unsure-at-rest")
            drawing.unsureAtRest = true;
        try {
            EngineServer server(heartbeat, QSize(width, height),
                                testMode == "no-renderer" ? FrameRenderer::Api::Missing : FrameRenderer::Api::Software,
                                drawing);
            server.prepare();
            if (!server.quitting()) {
                // Everything the process needs is in hand: from here on it
                // reads the media file, and may do nothing else.
                EngineSandbox::enterSandbox();
                server.start();
                heartbeat.started();
                status = application.exec();
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "vidomira-engine: %s\n", error.what());
            status = 1;
        }
    }
    // Everything is cleaned up: leave without the exit handlers, which the
    // confinement may not let run (a leak check of the sanitizer build
    // traces the process).
    std::fflush(nullptr);
    ::_exit(status);
}
