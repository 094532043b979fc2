// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "protocol/engine_messages.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

// The program's end of the socket to the engine process, checked: every
// packet from the process is checked (EngineMessages::check), and the
// process is expected to answer. It is pinged every second; a question, an
// open or a message it will not take may wait on it as long as it may stay
// silent: 5 seconds, or 20 before its first word (it is starting). When it
// has not been heard from for that long, or it closed its end, or it sent
// what makes no sense, the channel is broken: it closes the socket and says
// why with broken().
//
// Packets are handed over with packet(), one at a time in the order they
// came, from the event loop; the waits below take the packets they wait for
// out of that order.
class EngineChannel : public QObject
{
    Q_OBJECT

public:
    // Takes socket, the program's end.
    explicit EngineChannel(int socket, QObject *parent = nullptr);
    ~EngineChannel() override;

    int socket() const { return m_socket; }
    // Whether the channel still works; false once broken or closed.
    bool isOpen() const { return m_socket >= 0; }
    // Closes the socket, which tells the process to end; nothing is said.
    void close();

    // Takes the packets waiting, without waiting for any; false when the
    // channel is broken.
    bool takeWaiting();
    // Sends a message. A process that takes none for as long as it may stay
    // silent, or is gone, breaks the channel.
    void post(EngineMessages::Type type, const void *payload = nullptr, std::size_t size = 0);
    template<typename T>
    void post(EngineMessages::Type type, const T &payload) { post(type, &payload, sizeof payload); }
    // Sends a message without payload with descriptors.
    void postWithFiles(EngineMessages::Type type, const int *fds, std::size_t count);
    // Asks a question and waits for its answer; what could not be told keeps
    // its value of EngineMessages::Answer when the channel broke meanwhile.
    EngineMessages::Answer askBlocking(EngineMessages::Question question);
    // Waits for the first packet that is wanted, taking it out of the
    // order; none when the channel broke meanwhile. One not in by until
    // breaks it with late, however often the process said it was working.
    std::optional<std::vector<char>> awaitBlocking(const std::function<bool(EngineMessages::Type)> &wanted,
                                                   QDeadlineTimer until = QDeadlineTimer::Forever,
                                                   const QString &late = {});
    // Takes the first packet waiting of type out of the order, without
    // waiting; none when there is none.
    std::optional<std::vector<char>> takeFirst(EngineMessages::Type type);
    // Hands what is waiting over from the event loop.
    void handOverLater();
    // Gives the process up (it sent what makes no sense): the channel breaks
    // with because.
    void giveUp(const QString &because);

signals:
    // A packet from the process, checked.
    void packet(const std::vector<char> &packet);
    // The channel is broken and closed: because says why ("it stopped
    // answering"); empty when the process closed its end (it ended).
    void broken(const QString &because);

private:
    bool pump(int waitMs);
    void handOver();
    void ping();
    // How long the process may stay silent now.
    int silenceMs() const;

    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_pinger;
    QElapsedTimer m_lastHeard;
    bool m_heard = false;
    // Since when a Ping has waited for its answer; invalid while none waits.
    // Silence counts only while the process owes an answer: a program held
    // up for longer than the silence limit (a modal dialog, a long export)
    // asked nothing meanwhile, and the process rightly said nothing.
    QElapsedTimer m_pingOwed;
    std::deque<std::vector<char>> m_inbox;
    bool m_handingOver = false;
};
