// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/heartbeat.h"

#include "protocol/engine_messages.h"

#include <chrono>

using namespace EngineMessages;

namespace {

// How often the engine says it is working while it cannot answer.
constexpr std::int64_t AliveEveryNs = 1'000'000'000;

// A piece of the main thread's work longer than this is taken for hung: the
// engine then says nothing more, and the program gives it up 5 seconds
// later. A picture of 4096 x 4096 takes about half a second to draw on an
// idle machine, and many times that on one whose cores are busy.
constexpr std::int64_t MostBusyNs = 30'000'000'000;
// And the start, which takes a few tenths of a second on an idle machine.
// Shorter: the program gives an open up 30 seconds after it asked for it,
// started or not, and a start that hangs is told as the engine that stopped
// answering, not as a file that did not open.
constexpr std::int64_t MostStartingNs = 20'000'000'000;

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Heartbeat::Heartbeat() : m_busySince(steadyNs()), m_mostBusyNs(MostStartingNs)
{
    // The program hears from the process this early, and from then on
    // expects a word from it every 5 seconds.
    send(SocketFd, Type::Alive);
    m_thread = std::thread([this] { beat(); });
}

Heartbeat::~Heartbeat()
{
    {
        const std::lock_guard<std::mutex> lock(m_taken);
        m_stops = true;
    }
    m_wakes.notify_all();
    m_thread.join();
}

void Heartbeat::started()
{
    m_busySince = 0;
    m_mostBusyNs = MostBusyNs;
}

Heartbeat::Busy::Busy(Heartbeat &heartbeat) : m_since(heartbeat.m_busySince), m_outer(m_since == 0)
{
    if (m_outer)
        m_since = steadyNs();
}

Heartbeat::Busy::~Busy()
{
    if (m_outer)
        m_since = 0;
}

// Once a second while the main thread has been held up in one piece of work
// for a second or more, and at most m_mostBusyNs. A packet goes whole or not
// at all, so this thread's never mix with the main thread's.
void Heartbeat::beat()
{
    std::int64_t lastBeat = steadyNs();
    std::unique_lock<std::mutex> lock(m_taken);
    while (!m_wakes.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stops; })) {
        const std::int64_t since = m_busySince;
        const std::int64_t now = steadyNs();
        if (since == 0 || now - since < AliveEveryNs || now - since > m_mostBusyNs || now - lastBeat < AliveEveryNs)
            continue;
        send(SocketFd, Type::Alive);
        lastBeat = now;
    }
}
