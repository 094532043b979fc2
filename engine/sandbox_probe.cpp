// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sandbox_probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace EngineSandbox {

namespace {

// The errno of a call that returned result (0 when it did not fail).
int outcome(long result)
{
    return result < 0 ? errno : 0;
}

void tell(const char *attempt, int error)
{
    std::printf("probe:%s=%d\n", attempt, error);
    // Flushed per line, so each outcome is out before the next try, and the forked child inherits
    // no buffered text.
    std::fflush(stdout);
}

} // namespace

Probe::Probe()
    : m_tcpSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // Started in the body, once every member the thread uses has been constructed.
    m_earlierThread = std::thread([this] {
        std::unique_lock lock(m_earlier.mutex);
        // The predicate covers a request made before the wait begins as well as a spurious
        // wake-up.
        m_earlier.changed.wait(lock, [this] { return m_earlier.asked; });
        const int made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // errno belongs to the thread, so it is read here, and before close() can change it.
        m_earlier.error = outcome(made);
        if (made >= 0)
            ::close(made);
        m_earlier.done = true;
        m_earlier.changed.notify_all();
    });
}

Probe::~Probe()
{
    {
        // Asked here too: if run() was never called, the thread would still be waiting and join()
        // would block for good.
        std::lock_guard lock(m_earlier.mutex);
        m_earlier.asked = true;
    }
    m_earlier.changed.notify_all();
    m_earlierThread.join();
    if (m_tcpSocket >= 0)
        ::close(m_tcpSocket);
}

void Probe::run(int port, const char *path) const
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    errno = 0;
    // Without a socket from the constructor nothing is connected, and the line reports EBADF.
    tell("connect", m_tcpSocket < 0 ? EBADF
                                    : outcome(::connect(m_tcpSocket, reinterpret_cast<sockaddr *>(&address),
                                                        sizeof address)));

    const int made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    tell("socket", outcome(made));
    if (made >= 0)
        ::close(made);

    const int written = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    tell("open-write", outcome(written));
    if (written >= 0)
        ::close(written);

    const int read = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    tell("open-read", outcome(read));
    if (read >= 0)
        ::close(read);

    char program[] = "/bin/true";
    char *const arguments[] = {program, nullptr};
    char *const environment[] = {nullptr};
    // execve returns only on failure; a success would replace the process, and neither this line
    // nor the later ones would appear.
    tell("execve", outcome(::execve(program, arguments, environment)));

    const pid_t child = ::fork();
    // _exit() skips the exit handlers and stream flushing that belong to the parent.
    if (child == 0)
        ::_exit(0);
    tell("fork", outcome(child));
    if (child > 0)
        ::waitpid(child, nullptr, 0);

    // Signal 0 delivers nothing; only the permission and existence checks run.
    tell("kill-parent", outcome(::kill(::getppid(), 0)));

    {
        std::unique_lock lock(m_earlier.mutex);
        m_earlier.asked = true;
        m_earlier.changed.notify_all();
        // Waiting releases the mutex, which the other thread needs to make its try.
        m_earlier.changed.wait(lock, [this] { return m_earlier.done; });
        tell("earlier-thread-socket", m_earlier.error);
    }

    pthread_t thread;
    const int started = ::pthread_create(&thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
    if (started == 0)
        ::pthread_join(thread, nullptr);
    // pthread_create returns its error number instead of setting errno, so outcome() is not used.
    tell("thread", started);
}

} // namespace EngineSandbox
