// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/engine_channel.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace EngineMessages;

namespace {

// How long the engine process may stay silent while it is expected to
// answer before it is given up as hung.
constexpr int SilenceMs = 5000;
// And before its first word: a new process loads libmpv and the hundred
// libraries it brings first, which takes seconds on a busy machine. From its
// first word on it says it is working every second while it cannot answer
// (engine/heartbeat.h). Shorter than an open may take: a process that never
// says a word is told as one that stopped answering, not as a file that did
// not open.
constexpr int StartSilenceMs = 20000;
// How often it is asked whether it is still working.
constexpr int PingEveryMs = 1000;

} // namespace

EngineChannel::EngineChannel(int socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_lastHeard.start();
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (pump(0))
            handOver();
    });
    m_pinger.setInterval(PingEveryMs);
    connect(&m_pinger, &QTimer::timeout, this, &EngineChannel::ping);
    m_pinger.start();
}

EngineChannel::~EngineChannel()
{
    // Not called from the notifier's signal: it can go at once.
    m_notifier.reset();
    close();
}

int EngineChannel::silenceMs() const
{
    return m_heard ? SilenceMs : StartSilenceMs;
}

void EngineChannel::close()
{
    m_pinger.stop();
    // This may run from the notifier's own signal: it goes once that is over.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_socket >= 0)
        ::close(std::exchange(m_socket, -1));
    m_inbox.clear();
}

void EngineChannel::giveUp(const QString &because)
{
    if (!isOpen())
        return;
    close();
    emit broken(because);
}

bool EngineChannel::takeWaiting()
{
    return pump(0);
}

bool EngineChannel::pump(int waitMs)
{
    if (!isOpen())
        return false;
    if (waitMs > 0) {
        pollfd ready{m_socket, POLLIN, 0};
        while (::poll(&ready, 1, waitMs) < 0 && errno == EINTR) {
        }
    }
    // One buffer for every packet read; each packet is copied out at its size.
    static thread_local std::vector<char> buffer(MostMessageBytes + 1);
    for (;;) {
        const ssize_t got = ::recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            // The process closed its end: it has ended, or is ending.
            giveUp(QString());
            return false;
        }
        if (std::size_t(got) > MostMessageBytes || check(Sender::Engine, buffer.data(), std::size_t(got))) {
            giveUp(QStringLiteral("it sent a message that makes no sense"));
            return false;
        }
        m_lastHeard.restart();
        m_heard = true;
        // Whatever comes answers the Ping that waited.
        m_pingOwed.invalidate();
        m_inbox.emplace_back(buffer.data(), buffer.data() + got);
    }
}

std::optional<std::vector<char>> EngineChannel::takeFirst(Type type)
{
    const auto found = std::find_if(m_inbox.begin(), m_inbox.end(),
                                    [type](const std::vector<char> &packet) { return typeOf(packet.data()) == type; });
    if (found == m_inbox.end())
        return std::nullopt;
    std::vector<char> packet = std::move(*found);
    m_inbox.erase(found);
    return packet;
}

std::optional<std::vector<char>> EngineChannel::awaitBlocking(const std::function<bool(Type)> &wanted,
                                                             QDeadlineTimer until, const QString &late)
{
    // Silence counts from the later of the last packet and the start of this
    // wait: before it, the process may have had nothing to say.
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        const auto found = std::find_if(m_inbox.begin(), m_inbox.end(), [&wanted](const std::vector<char> &packet) {
            return wanted(typeOf(packet.data()));
        });
        if (found != m_inbox.end()) {
            std::vector<char> packet = std::move(*found);
            m_inbox.erase(found);
            return packet;
        }
        if (!isOpen())
            return std::nullopt;
        if (until.hasExpired()) {
            giveUp(late);
            return std::nullopt;
        }
        const qint64 left = silenceMs() - std::min(m_lastHeard.elapsed(), waiting.elapsed());
        if (left <= 0) {
            giveUp(QStringLiteral("it stopped answering"));
            return std::nullopt;
        }
        if (!pump(int(until.isForever() ? left : std::min(left, until.remainingTime() + 1))))
            return std::nullopt;
    }
}

// What came from the process is handed over in the order it came, one
// packet at a time; packets taken while one is handled wait their turn.
void EngineChannel::handOver()
{
    if (m_handingOver)
        return;
    m_handingOver = true;
    while (!m_inbox.empty() && isOpen()) {
        const std::vector<char> next = std::move(m_inbox.front());
        m_inbox.pop_front();
        emit packet(next);
    }
    m_handingOver = false;
}

void EngineChannel::handOverLater()
{
    if (!m_inbox.empty())
        QMetaObject::invokeMethod(this, &EngineChannel::handOver, Qt::QueuedConnection);
}

void EngineChannel::post(Type type, const void *payload, std::size_t size)
{
    if (!isOpen())
        return;
    while (!EngineMessages::send(m_socket, type, payload, size)) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // The process is gone; its end is read from the socket.
            if (pump(0))
                giveUp(QStringLiteral("it stopped taking messages"));
            handOverLater();
            return;
        }
        // The process takes no messages: it is given the time it has to answer.
        pollfd ready{m_socket, POLLOUT, 0};
        if (::poll(&ready, 1, silenceMs()) <= 0) {
            giveUp(QStringLiteral("it stopped answering"));
            return;
        }
    }
}

void EngineChannel::postWithFiles(Type type, const int *fds, std::size_t count)
{
    if (!isOpen())
        return;
    if (!EngineMessages::sendWithFiles(m_socket, type, fds, count)) {
        if (pump(0))
            giveUp(QStringLiteral("it stopped taking messages"));
    }
}

void EngineChannel::ping()
{
    // Whatever came meanwhile counts as an answer.
    if (!pump(0))
        return;
    if (m_pingOwed.isValid()) {
        if (m_pingOwed.elapsed() >= silenceMs())
            giveUp(QStringLiteral("it stopped answering"));
        handOverLater();
        return;
    }
    post(Type::Ping);
    m_pingOwed.start();
    handOverLater();
}

Answer EngineChannel::askBlocking(Question question)
{
    Answer answer;
    post(Type::Ask, Ask{std::uint32_t(question), 0});
    // Saying it is working is no answer: the answer is due within the time
    // the process has to answer, from now.
    const QDeadlineTimer until(SilenceMs);
    // Answers come in the order asked; one asked before whose wait was given
    // up never is, as the channel is broken then.
    for (;;) {
        const auto got = awaitBlocking([](Type type) { return type == Type::Answer; }, until,
                                       QStringLiteral("it stopped answering"));
        if (!got)
            break;
        const Answer told = payloadOf<Answer>(got->data());
        if (told.question == std::uint32_t(question)) {
            answer = told;
            break;
        }
    }
    handOverLater();
    return answer;
}
