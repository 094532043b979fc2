// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "protocol/engine_messages.h"
#include "program/desktop/platform_error.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

// The media engine of one opened file, running in a process of its own
// (vidomira-engine, see engine/), as the media device sees it: what the
// engine and its frame renderer did in the program, they do there, and a
// file that makes the decoder crash or hang takes that process down, not the
// program.
//
// The program opens the file itself and hands the process its descriptors,
// a socket for the messages (protocol/engine_messages.h) and the shared
// memory the process draws the pictures into; the process learns nothing of
// the file's name. Every message from it is checked: one that makes no
// sense counts as the process failing.
//
// The process is expected to answer: a question or an open it has in hand,
// and a ping every second. When it has not been heard from for 5 seconds,
// or it ends, or it sends what makes no sense, it is stopped, and stopped()
// says why, with the file's name, in words for the user. Nothing of it is
// left behind: it is reaped, the shared memory unmapped and the descriptors
// closed. Every call after that does nothing and answers as for no file.
class EngineProcess : public QObject
{
    Q_OBJECT

public:
    using Reader = EngineMessages::Reader;
    using LastTry = EngineMessages::LastTry;
    // What a call to drawIfDue() did.
    using Drawn = EngineMessages::Drawn;
    using Counts = EngineMessages::Counts;

    // The engine's own reader found nothing it can decode in a file that may
    // hold it: another reader may find it.
    class NothingDecodable : public PlatformError
    {
    public:
        NothingDecodable(const QString &message, bool soundPlays)
            : PlatformError(message), m_soundPlays(soundPlays) {}
        // Whether the file's sound plays, only its pictures were not found.
        bool soundPlays() const { return m_soundPlays; }

    private:
        bool m_soundPlays;
    };

    // Starts an engine process drawing pictures of frameSize; it makes its
    // engine ready and waits for a file. Throws PlatformError when the
    // process cannot be started.
    explicit EngineProcess(QSize frameSize, QObject *parent = nullptr);
    // Ends the process and waits for it.
    ~EngineProcess() override;

    // Opens the file at absolute and hands it to the process, once. Throws
    // PlatformError when the file cannot be opened; a process that stopped
    // meanwhile is found by load().
    void useFile(const QString &absolute);

    // Whether the process is there; false once it has stopped.
    bool isRunning() const { return m_pid > 0; }
    // Whether the process is there, after taking what it sent: a process
    // that ended is found and reaped.
    bool isAlive();
    pid_t pid() const { return m_pid; }

    // The open handshake, as the engine does it: loads the file with reader
    // and waits until the engine has started on its first frame. drawDue is
    // called as frames may be drawn meanwhile. Throws PlatformError with the
    // reason when the file cannot be played (or the process stopped), and
    // NothingDecodable when, unless this is the last try, another reader
    // should have a go. Signals are emitted only after it.
    void load(Reader reader, LastTry lastTry, const std::function<void()> &drawDue);

    bool hasVideo() const { return m_hasVideo; }
    bool isPaused() const { return m_paused; }
    bool atEnd() const { return m_atEnd; }
    // The engine's position in seconds; while playing, of the frame it is at.
    double position();
    // The position as the engine last told it, without asking.
    double noticedPosition() const { return m_noticedPosition; }
    // The position of the frame picture() holds, which came with it.
    double picturePosition() const { return m_picturePosition; }
    double frameRate() const { return m_frameRate; }
    double duration() const { return m_duration; }
    // Frames the engine left out to keep up with the clock, in all.
    long droppedFrames();
    Counts counts();

    void setPaused(bool paused);
    // Forgets that the engine is at the end, ahead of its own word on a
    // seek away from it.
    void leaveEnd() { m_atEnd = false; }
    void seekExactly(double seconds);
    void seekToPercent(double percent);
    void stepForward();
    void stepBack();

    // Takes the next picture the engine drew, if any: a new video frame, or
    // the one shown drawn again.
    Drawn drawIfDue();
    // The last picture taken, as an RGB888 picture; null before the first.
    // It is copied into the memory of spare when spare is a picture of that
    // size and kind that nothing else holds: a playing video then reuses the
    // memory of the frames it lets go.
    QImage picture(QImage spare = {}) const;

    // Starts reading the file's frame times; frameTimesRead() hands them over.
    void readFrameTimes();

    // The engine executable: beside the program's own, else where it is
    // installed.
    static QString executable();

signals:
    void failed();
    void restarted();
    void pausedChanged(bool paused);
    void endReachedChanged(bool atEnd);
    // The engine has a picture; drawIfDue() takes it.
    void frameDue();
    // The frame times, sorted; none when they could not be read.
    void frameTimesRead(std::optional<std::vector<double>> times);
    // The process stopped; message says so to the user, naming the file.
    void stopped(const QString &message);

private:
    void spawn(int framesFd, int socket);
    // Takes the packets waiting, waiting up to waitMs for the first; false
    // when the process stopped.
    bool pump(int waitMs);
    // Waits until a packet of type is in, taking it out; none when the
    // process stopped or did not answer in time.
    std::optional<std::vector<char>> awaitPacket(EngineMessages::Type type);
    void dispatchWaiting();
    // Hands what is waiting over from the event loop.
    void dispatchLater();
    void dispatch(const std::vector<char> &packet);
    void giveBackSlots();
    void dropFrames();
    void takeFrameTimes(const std::vector<char> &packet);
    void post(EngineMessages::Type type, const void *payload = nullptr, std::size_t size = 0);
    template<typename T>
    void post(EngineMessages::Type type, const T &payload) { post(type, &payload, sizeof payload); }
    EngineMessages::Answer ask(EngineMessages::Question question);
    void ping();
    // The process is to be given up: ends it, with cause for the user.
    void fail(const QString &cause);
    // The process ended or is ended: reaps it; the cause of its end.
    QString reap(bool kill);
    void release();

    QString m_path;
    const QSize m_frameSize;
    const std::size_t m_stride;
    const std::size_t m_slotBytes;
    pid_t m_pid = -1;
    int m_socket = -1;
    const uchar *m_slots = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_pinger;
    QElapsedTimer m_lastHeard;
    std::deque<std::vector<char>> m_inbox;
    bool m_dispatching = false;
    bool m_loading = false;
    QString m_stoppedMessage;
    // Pictures drawn and announced, not taken yet, as their slots.
    std::deque<EngineMessages::Frame> m_frames;
    // Slots copied out and not yet given back to the process, a bit each.
    std::uint32_t m_copiedOut = 0;
    // The last picture taken, three bytes a pixel: the fourth byte of a
    // slot's pixels carries nothing, and the program keeps many of these
    // pictures for Back (a quarter less memory than the slots' form).
    QImage m_picture;
    bool m_drawnOnce = false;
    // The seeks and steps asked of the process (see EngineMessages::Frame).
    std::uint32_t m_moves = 0;
    std::vector<double> m_frameTimes;
    bool m_frameTimesTooMany = false;

    bool m_hasVideo = false;
    bool m_paused = true;
    bool m_atEnd = false;
    double m_duration = 0.0;
    double m_frameRate = 0.0;
    double m_noticedPosition = 0.0;
    double m_picturePosition = 0.0;
};
