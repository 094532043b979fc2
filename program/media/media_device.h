// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/media/frame_history.h"
#include "program/media/engine_process.h"
#include "program/media/played_frames.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class FrameIndex;

// One media file opened for playback, and the transport over it: the
// requests (play, step, seek ...) are carried out one after the other, a
// request waiting until the one before it has finished, that is, until its
// new frame has been drawn, so a row of quick Step clicks moves exactly that
// many frames. Whoever shows the picture paints frame() when frameChanged()
// is emitted.
//
// Opening waits until the file is loaded or has failed, as the user expects
// of an open command. Each file gets an engine process of its own
// (EngineProcess) drawing its pictures at the frame size the device was made
// with (the size of the place that shows them). When that process stops
// (the file made the decoder crash, or it hung), the device closes and says
// why with engineStopped().
//
// Frames shown while stepping, and the last ones shown while playing, are
// kept (FrameHistory), so Back and Step along them show the frame at once;
// the engine is brought to the frame shown before anything else is asked of
// it. A seek (to a time, by some seconds, or to a frame) lands paused
// exactly on a frame and starts a new run of kept frames.
//
// Frames are numbered from 0 in the order they are shown, as FFmpeg's
// decoder hands them out. Their times come from the file's frame index
// (FrameIndex), read in the background once the first frame is shown; until
// it is ready they are estimated from the frame rate, and positions say they
// are not exact.
class MediaDevice : public QObject
{
    Q_OBJECT

public:
    enum class Mode { NotOpen, Stopped, Playing, Paused };
    Q_ENUM(Mode)

    // How many of the frames shown while playing are kept for Back once
    // playing stops.
    static constexpr int PlayedFramesKept = PlayedFrames::Kept;

    explicit MediaDevice(QSize frameSize, QObject *parent = nullptr);
    ~MediaDevice() override;

    // Closes any open file, then opens path. Throws PlatformError with a
    // reason the user can act on when the file cannot be played; no file is
    // open afterwards then.
    void open(const QString &path);
    void close();
    // Starts an engine process ahead of the next open (while the user is
    // choosing the file), so the open needs not wait for it to start; a
    // spare one that is not taken goes with dropPreparedEngine().
    void prepareEngine();
    void dropPreparedEngine();

    Mode mode() const { return m_mode; }
    bool isOpen() const { return m_mode != Mode::NotOpen; }
    // Whether the open file has pictures; a sound-only file has none.
    bool hasVideo() const { return m_hasVideo; }
    // True when every request has been carried out and the frame it led to
    // has been drawn.
    bool isSettled() const { return m_wait.what == Wait::For::Nothing && m_queue.empty(); }
    // The position in seconds of the frame shown; while playing, of the
    // frame the engine is at, asked of the engine process.
    double positionBlocking() const;
    // The picture shown, a copy of its own; null when the open file shows none.
    QImage frame() const { return m_frame; }

    // The engine's own counts for the open file, asked of the engine
    // process, for measuring the device (bench/).
    using Diagnostics = EngineMessages::Counts;
    Diagnostics diagnosticsBlocking() const;

    // The loudness of the sound, in percent of the file's own (0 to
    // MostVolume), and whether it is off: for the file open and every file
    // opened after, set before a file is opened or while it plays.
    static constexpr double MostVolume = EngineMessages::MostVolume;
    void setSound(double volume, bool muted);
    double volume() const { return m_sound.volume; }
    bool isMuted() const { return m_sound.muted != 0; }
    // The loudness the engine process of the open file says it plays at;
    // none with no file open, or before it has said.
    std::optional<EngineMessages::Sound> engineSound() const
    {
        return m_engine ? m_engine->soundSet() : std::nullopt;
    }

    // Where the frame shown is in the file.
    struct FramePosition
    {
        // When the frame starts to be shown, from the start of the file;
        // for a file without pictures, where its sound is.
        double seconds = 0.0;
        // Its number, from 0; -1 with no file open or no pictures.
        qint64 frame = -1;
        // The file's frames, and its length in seconds.
        qint64 frameCount = 0;
        double duration = 0.0;
        // Whether frame and frameCount come from the frame index; until
        // then they are estimated from the frame rate.
        bool exact = false;
        // Whether the frame index is still being read.
        bool indexing = false;
    };
    // While paused or stopped, asks the engine where it is (a round trip of
    // up to its silence limit); while playing, takes the picture's own position.
    FramePosition framePositionBlocking() const;
    // Whether the picture shown is named as exactly as playing started to
    // name it: false only while playing, once the engine could not tell how
    // many frames on from the last a picture was (on a machine too busy to
    // keep up); framePositionBlocking() then names it by the engine's
    // position, which can be the next frame's, until playing starts again.
    bool pictureCounted() const;
    // When a frame of the open file starts to be shown, as framePositionBlocking()
    // names it; the frame after the last ends the file (its length).
    double timeOfFrame(qint64 frame) const;
    // The number of the frame shown at seconds, as framePositionBlocking()
    // would name it there (estimated until the frame index is read); -1
    // with no file open or no pictures.
    qint64 frameAtTime(double seconds) const;

    void play();         // from the current position; at the end from the start
    void pause();        // pauses; while paused, resumes
    void stop();         // stops and keeps the current frame on screen
    void toStart();      // to the first frame
    void toEnd();        // to the last frame
    void stepForward();  // one frame forward, paused; at the end from the start
    void stepBack();     // one frame back, paused
    // Exactly to the frame shown at a time, taken into the file's first and
    // last frame, paused; a file without pictures seeks its sound.
    void seekTo(double seconds);
    // The same, some seconds on (back when negative) from the frame shown
    // when the request is carried out.
    void seekBy(double seconds);
    // Exactly to a frame by its number, taken into the file's frames, paused.
    void goToFrame(qint64 frame);

signals:
    void frameChanged();
    // The frame index has been read (or found unreadable): framePositionBlocking()
    // may say more now.
    void frameIndexFinished();
    void modeChanged(MediaDevice::Mode mode);
    void settled();
    // The engine process of the open file stopped: the device has closed.
    // message says so to the user, naming the file.
    void engineStopped(const QString &message);

private:
    enum class Request { Play, Pause, Stop, ToStart, ToEnd, StepForward, StepBack, SeekTo, SeekBy, GoToFrame };
    // A request with what it goes to: seconds for SeekTo and SeekBy, a frame
    // number for GoToFrame; for StepBack, 1 when it is the second back step
    // from the last frame, the first having found that frame again.
    struct Order
    {
        Request request;
        double target = 0.0;
    };

    // What the transport waits for before it carries out the next request,
    // and what it has seen of it so far.
    struct Wait
    {
        enum class For {
            Nothing,
            Seek,      // a seek (to the start, or rewinding): playback restarted and its frame drawn
            End,       // a seek to the last frame: the same
            Sync,      // the engine brought to the kept frame shown: the same
            Back,      // a back step: the same
            Step,      // a step: the next frame drawn and the engine paused again
            HeldFrame, // a pause: the frames the engine held when it paused, drawn
        };
        For what = For::Nothing;
        bool restartSeen = false;
        bool frameDrawn = false;
        // For HeldFrame: the frames still to be drawn.
        long framesHeld = 0;
        // For End: the back step from the end has been taken.
        bool endStepBackTaken = false;
        // For End: the seek fell short of the last frame and was made again.
        bool endSeekRepeated = false;
        // For Back from the last frame: the frame shown when it was asked for,
        // and whether this is the second back step from it.
        QImage shownAtEnd;
        bool backRepeated = false;
    };

    void startEngine(const QString &absolute);
    void load(EngineProcess::Reader reader, EngineProcess::LastTry lastTry);
    void stopEngine();
    void request(Request request, double target = 0.0);
    static bool joinWaitingSeek(Order &waiting, Request request, double target);
    void runQueue();
    void carryOut(const Order &order);
    void carryOutSeek(const Order &order);
    void startIndexing();
    void rebaseKeptFrames();
    void await(Wait::For what);
    void finishWait();
    void checkFinished();
    void seek(Wait::For what, double seconds);
    bool endFellShort();
    Order frameBeforeLast() const;
    bool hasOneFrame() const;
    bool rewindFirst(const Order &order, bool rewound);
    bool syncEngineFirst(const Order &order);
    void showKept(const FrameHistory::Frame &frame);
    void keepShownFrame(const Wait &finished);
    void startPlaying();
    bool pausePlaying(Mode mode);
    void keepPlayedFrames();
    void onRestarted();
    void onEndReached(bool atEnd);
    void onEngineFailed();
    void showDrawnFrame();
    double followPlayedFrame(bool newFrame);
    bool restOnShownFrame();
    void setMode(Mode mode);
    long droppedWhilePlaying() const;

    std::unique_ptr<EngineProcess> m_engine;
    std::unique_ptr<EngineProcess> m_spare; // started ahead of an open
    // Counts the engine processes started, so that word of one that stopped
    // is taken from it alone.
    quint64 m_engineSerial = 0;
    const QSize m_frameSize;
    EngineMessages::Sound m_sound{MostVolume, 0, {}};
    QImage m_frame;
    // The position of the engine's frame m_frame was last taken from.
    double m_frameSeconds = 0.0;
    // While playing, the number of that frame, counted from the frame
    // playing started at (see followPlayedFrame()); -1 when not counted.
    qint64 m_playedFrame = -1;
    // Whether the count of frames played was lost since playing started.
    bool m_countLost = false;

    Mode m_mode = Mode::NotOpen;
    bool m_hasVideo = false;
    std::deque<Order> m_queue;
    Wait m_wait;
    // The request at the front of the queue has already rewound to the start
    // once; a file that is at its end even there is not rewound again.
    bool m_rewound = false;
    // Recently shown frames, and whether the engine stands on the one shown
    // (it does not after Back or Step moved along the kept frames).
    FrameHistory m_history;
    bool m_engineOnCursor = true;
    // Whether the frame shown is the last frame, as Next went to it.
    bool m_lastFrameShown = false;
    PlayedFrames m_played;
    // The open file's frame times, read in the background.
    std::unique_ptr<FrameIndex> m_index;
    // Gives up on a request whose frame never comes (a damaged file), so the
    // transport never locks up.
    QTimer m_watchdog;
};
