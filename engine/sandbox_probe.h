// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// The child's test mode for its sandbox: from inside, it tries what a
// decoder taken over by a hostile file would try, and tells the outcome of
// each try on standard output as one line "probe:<try>=<errno>", 0 where the
// call succeeded:
//   connect     a TCP connection to 127.0.0.1:<port>, on a socket made
//               before the sandbox was entered
//   socket      a new TCP socket
//   open-write  opening <path> for writing, creating it
//   open-read   opening this executable for reading
//   execve      starting /bin/true
//   fork        a new process
//   kill-parent signal 0 to the parent process
//   earlier-thread-socket
//               a new TCP socket, from a thread started before the sandbox
//               was entered
//   thread      a new thread (0: threads still start)
// Every try but the last must fail with EngineSandbox::ForbiddenErrno.
namespace EngineSandbox {

class Probe
{
public:
    // Before enterSandbox(): makes what the tries need beforehand.
    Probe();
    ~Probe();
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // After enterSandbox(): makes the tries and prints their outcomes.
    void run(int port, const char *path) const;

private:
    int m_tcpSocket = -1;
    // A thread that waits from before the sandbox to make its try when
    // asked, and its outcome.
    struct Earlier
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool done = false;
        int error = 0;
    };
    mutable Earlier m_earlier;
    std::thread m_earlierThread;
};

} // namespace EngineSandbox
