// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/platform_error.h"
#include "program/media/engine_channel.h"
#include "program/media/engine_child.h"
#include "program/media/frame_slots_reader.h"
#include "protocol/engine_messages.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// The media engine of one opened file, running in a process of its own
// (vidomira-engine, see engine/), as the media device sees it: the engine's
// state as it last told it, the open handshake, and the commands. A file
// that makes the decoder crash or hang takes that process down, not the
// program.
//
// The program opens the file itself and hands the process its descriptors;
// the process learns nothing of the file's name. It is made of the process
// (EngineChild), the checked socket to it (EngineChannel) and the memory it
// draws the pictures into (FrameSlotsReader). When the channel breaks (the
// process ended, hung or sent what makes no sense), the process is stopped
// and stopped() says why, with the file's name, in words for the user.
// Nothing of it is left behind: it is reaped, the shared memory unmapped and
// the descriptors closed. Every call after that does nothing and answers as
// for no file.
class EngineProcess : public QObject
{
    Q_OBJECT

public:
    using Reader = EngineMessages::Reader;
    using LastTry = EngineMessages::LastTry;
    // What a call to takeFrame() did.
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
    // meanwhile is found by loadBlocking().
    void useFile(const QString &absolute);

    // Whether the process is there; false once it has stopped.
    bool isRunning() const { return m_child && m_child->isRunning(); }
    // Whether the process is there, after taking what it sent: a process
    // that ended is found and reaped.
    bool isAlive();
    pid_t pid() const { return m_child ? m_child->pid() : -1; }

    // The open handshake: loads the file with reader and waits until the
    // engine has started on its first frame. drawDue is called as frames
    // may be taken meanwhile. Throws PlatformError with the reason when the
    // file cannot be played (or the process stopped), and NothingDecodable
    // when, unless this is the last try, another reader should have a go.
    // Signals are emitted only after it.
    void loadBlocking(Reader reader, LastTry lastTry, const std::function<void()> &drawDue);

    bool hasVideo() const { return m_hasVideo; }
    bool isPaused() const { return m_paused; }
    bool atEnd() const { return m_atEnd; }
    // The engine's position in seconds, asked; while playing, of the frame
    // it is at.
    double positionBlocking();
    // The position as the engine last told it, without asking.
    double noticedPosition() const { return m_noticedPosition; }
    // The position of the frame picture() holds, which came with it.
    double picturePosition() const { return m_picturePosition; }
    // How many frames on from the engine's last new frame the one picture()
    // holds is, which came with it (see EngineMessages::Frame); 0 where the
    // engine could not tell.
    std::uint32_t pictureFramesOn() const { return m_pictureFramesOn; }
    double frameRate() const { return m_frameRate; }
    double duration() const { return m_duration; }
    // Frames the engine left out to keep up with the clock, in all, asked.
    long droppedFramesBlocking();
    Counts countsBlocking();

    void setPaused(bool paused);
    // Forgets that the engine is at the end, ahead of its own word on a
    // seek away from it.
    void leaveEnd() { m_atEnd = false; }
    void seekExactly(double seconds);
    void seekToPercent(double percent);
    void stepForward();
    void stepBack();
    // The loudness the engine plays at (see EngineMessages::Sound), for the
    // file open and any opened after; soundSet() is the engine's word on it.
    void setSound(const EngineMessages::Sound &sound);
    std::optional<EngineMessages::Sound> soundSet() const { return m_soundSet; }

    // Takes the next picture the engine drew, if any: a new video frame, or
    // the one shown drawn again.
    Drawn takeFrame();
    // The last picture taken, as an RGB888 picture; null before the first.
    // It is copied into the memory of spare when spare is a picture of that
    // size and kind that nothing else holds: a playing video then reuses the
    // memory of the frames it lets go.
    QImage picture(QImage spare = {}) const;

    // Starts reading the file's frame times; frameTimesRead() hands them over.
    void readFrameTimes();

signals:
    void failed();
    void restarted();
    void pausedChanged(bool paused);
    void endReachedChanged(bool atEnd);
    // The engine drew a picture; takeFrame() takes it.
    void frameDrawn();
    // The frame times, sorted; none when they could not be read.
    void frameTimesRead(std::optional<std::vector<double>> times);
    // The process stopped; message says so to the user, naming the file.
    void stopped(const QString &message);

private:
    // Every packet from the process, but answers, which their question
    // takes.
    void handle(const std::vector<char> &packet);
    void noteFrame(const std::vector<char> &packet);
    void takeFrameTimes(const std::vector<char> &packet);
    // Sends a command; the seeks and steps are counted.
    void command(EngineMessages::Type type, const void *payload = nullptr, std::size_t size = 0);
    template<typename T>
    void command(EngineMessages::Type type, const T &payload) { command(type, &payload, sizeof payload); }
    void giveBackSlots(bool all);
    void dropFrames();
    // The channel broke: ends the process, with because for the user (the
    // cause of its end when empty).
    void stop(const QString &because);

    QString m_path;
    const QSize m_frameSize;
    FrameSlotsReader m_slots;
    std::unique_ptr<EngineChannel> m_channel;
    std::unique_ptr<EngineChild> m_child;
    // While an open is in hand: frames are taken with its drawDue, and its
    // outcome is kept for it.
    struct Loading
    {
        std::function<void()> drawDue;
        bool opened = false;
        std::optional<EngineMessages::Refused> refused;
    };
    std::optional<Loading> m_loading;
    QString m_stoppedMessage;
    // Pictures drawn and announced, not taken yet, as their slots.
    std::deque<EngineMessages::Frame> m_frames;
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
    std::optional<EngineMessages::Sound> m_soundSet;
    std::uint32_t m_pictureFramesOn = 0;
};
