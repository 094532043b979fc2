#pragma once

#include "platform/frame_history.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>

class MpvHandle;
struct mpv_event;
struct mpv_render_context;

// One media file opened for playback, on libmpv. Its picture is rendered in
// software, scaled to fill the frame size it was made with (the size of the
// place that shows it) whatever the video's own size and aspect; whoever
// shows it paints frame() when frameChanged() is emitted.
//
// Opening waits until the file is loaded or has failed, as the user expects
// of an open command. The transport requests (play, step, seek ...) are
// carried out one after the other: a request waits until the one before it
// has finished, that is, until its new frame has been rendered, so a row of
// quick Step clicks moves exactly that many frames.
//
// Frames shown while stepping, and the last ones shown while playing, are
// kept (FrameHistory), so Back and Step along them show the frame at once;
// the engine is brought to the frame shown before anything else is asked of
// it.
//
// Every libmpv call happens on the thread that owns the device; libmpv's
// callbacks only post a call to that thread.
class MediaDevice : public QObject
{
    Q_OBJECT

public:
    enum class Mode { NotOpen, Stopped, Playing, Paused };
    Q_ENUM(Mode)

    // How many of the frames shown while playing are kept for Back once
    // playing stops: two seconds at 25 frames a second, about 8 MB.
    static constexpr int PlayedFramesKept = 50;

    explicit MediaDevice(QSize frameSize, QObject *parent = nullptr);
    ~MediaDevice() override;

    // Closes any open file, then opens path. Throws PlatformError with a
    // reason the user can act on when the file cannot be played; no file is
    // open afterwards then.
    void open(const QString &path);
    void close();

    Mode mode() const { return m_mode; }
    bool isOpen() const { return m_mode != Mode::NotOpen; }
    // Whether the open file has pictures; a sound-only file has none.
    bool hasVideo() const { return m_hasVideo; }
    // True when every request has been carried out and the frame it led to
    // has been rendered.
    bool isSettled() const { return m_waiting == Waiting::Nothing && m_queue.empty(); }
    // The position in seconds of the frame shown; while playing, of the
    // frame the engine is at.
    double position() const;
    // The last rendered picture; null when the open file shows none.
    QImage frame() const { return m_frame; }

    // The engine's own counts for the open file, for measuring the device
    // (bench/); -1 where the engine cannot tell, as with no file open.
    struct Diagnostics
    {
        long framesExpected = -1;       // the frames the file is estimated to hold
        long framesDropped = -1;        // frames left out by the output to keep time
        long decoderFramesDropped = -1; // frames left out by the decoder to keep time
    };
    Diagnostics diagnostics() const;

    void play();         // from the current position; at the end from the start
    void pause();        // pauses; while paused, resumes
    void stop();         // stops and keeps the current frame on screen
    void toStart();      // to the first frame
    void toEnd();        // to the last frame
    void stepForward();  // one frame forward, paused; at the end from the start
    void stepBack();     // one frame back, paused

signals:
    void frameChanged();
    void modeChanged(MediaDevice::Mode mode);
    void settled();

private:
    enum class Request { Play, Pause, Stop, ToStart, ToEnd, StepForward, StepBack };
    enum class Waiting { Nothing, Restart, Step, HeldFrame };
    // What the request being waited for was, so its frame can be kept.
    enum class Pending { None, Seek, Step, Back, Sync };

    void startEngine();
    void stopEngine();
    void request(Request request);
    void carryOut(Request request);
    void runQueue();
    void seek(const QStringList &args, Pending pending);
    bool syncEngineFirst(Request request);
    void showKept(const FrameHistory::Frame &frame);
    void keepShownFrame(Pending finished);
    void startPlaying();
    bool pausePlaying(Mode mode);
    long playedFramesBehind() const;
    void keepPlayedFrames();
    void recordPlayedFrame();
    void processEvents();
    void handleEvent(const mpv_event &event);
    void renderIfDue();
    void render();
    void setMode(Mode mode);
    void setWaiting(Waiting waiting);
    void checkFinished();
    bool atEnd() const;
    double enginePosition() const;
    long engineDropCount() const;
    long framesDroppedWhilePlaying() const;
    // The engine's last drawn picture.
    QImage engineFrame() const;

    std::unique_ptr<MpvHandle> m_mpv;
    mpv_render_context *m_render = nullptr;
    const QSize m_frameSize;
    // Rows padded to 64 bytes: the software renderer wants aligned rows.
    const int m_stride;
    std::unique_ptr<uchar, void (*)(void *)> m_pixels;
    QImage m_frame;

    Mode m_mode = Mode::NotOpen;
    bool m_hasVideo = false;
    bool m_enginePaused = true;
    bool m_eofReached = false;
    Waiting m_waiting = Waiting::Nothing;
    bool m_restartSeen = false;
    // The request at the front of the queue has already rewound to the start
    // once; a file that is at its end even there is not rewound again.
    bool m_rewound = false;
    bool m_renderedSinceRequest = false;
    std::deque<Request> m_queue;
    Pending m_pending = Pending::None;
    // Recently shown frames, and whether the engine stands on the one shown
    // (it does not after Back or Step moved along the kept frames).
    FrameHistory m_history;
    bool m_engineOnCursor = true;
    // The frames shown since playing started, newest last (the first is the
    // frame playing started from; none when there is no picture), and how
    // many new frames there were in all. Their positions are told when
    // playing stops: the engine then says exactly where it stands.
    struct PlayedFrames
    {
        bool isRecording() const { return !pictures.empty(); }
        double start = 0.0;
        int count = 0;
        long dropsAtStart = 0;
        std::deque<QImage> pictures;
    };
    PlayedFrames m_played;
    // Gives up on a request whose frame never comes (a damaged file), so the
    // transport never locks up.
    QTimer m_watchdog;
};
