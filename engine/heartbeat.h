// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Says the engine process is working, with Alive on the socket to the
// program, while its main thread is held up in one piece of work: the
// program gives up on an engine it has not heard from for 5 seconds, and
// what it sends meanwhile waits. Made first thing in the process, so that
// its start (making the engine's core, opening the sound output), however
// long a busy machine makes it, is covered too; the sandbox, entered later,
// confines its thread with the others (the filter is put on every thread of
// the process).
class Heartbeat
{
public:
    // Says at once that the process has started, then beats from a thread
    // of its own while the start goes on.
    Heartbeat();
    ~Heartbeat();
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    // The start is over: the main thread takes the program's messages.
    void started();

    // Marks the main thread busy for as long as it lives, from the outermost
    // one on: a picture of a very large video, drawn in software, or an
    // answer the engine's core is slow to give, can hold the main thread up
    // for seconds on a busy machine, and the program's pings wait meanwhile.
    class Busy
    {
    public:
        explicit Busy(Heartbeat &heartbeat);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        std::atomic<std::int64_t> &m_since;
        const bool m_outer;
    };

private:
    void beat();

    // Since when, in steady-clock nanoseconds, the main thread has been in
    // the piece of work it is in (the start, at first); 0 while it waits for
    // the next one.
    std::atomic<std::int64_t> m_busySince;
    // How long that piece of work may take before the engine is taken for
    // hung and says nothing more.
    std::atomic<std::int64_t> m_mostBusyNs;
    std::mutex m_taken;
    std::condition_variable m_wakes;
    bool m_stops = false;
    std::thread m_thread;
};
