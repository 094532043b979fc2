// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/colour_placement.h"
#include "engine/engine_refusal.h"
#include "protocol/engine_messages.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class MpvHandle;
struct mpv_event;
struct mpv_handle;

// One media file in the media engine (libmpv): the core, created locked down
// for this file alone, the handshake that opens the file, and the engine's
// events turned into signals. Every libmpv call happens on the thread that
// owns the engine; libmpv's wake-up callback only posts a call to it.
class MediaEngine : public QObject
{
    Q_OBJECT

public:
    using Reader = EngineMessages::Reader;
    using LastTry = EngineMessages::LastTry;
    using Counts = EngineMessages::Counts;

    using Refused = EngineRefusal;

    // Starts a core. Throws Refused (NotStarted) when libmpv cannot be
    // started.
    explicit MediaEngine(Reader reader, QObject *parent = nullptr);
    ~MediaEngine() override;

    // The open handshake: loads the file and waits until the engine has
    // started on its first frame, as that is when the user can tell it is
    // open. drawDue is called as frames may be drawn meanwhile: the engine
    // waits for its first frame to be drawn before it says it has started.
    // meanwhile, when given, is called every few milliseconds of the wait,
    // from its very start: reading a file's headers can take seconds.
    // Throws Refused with the reason when the file cannot be played, saying
    // whether, unless this is the last try, another reader should have a go.
    // Signals are emitted only after it. url names the file for the engine
    // (fd://N).
    void load(const QString &url, LastTry lastTry, const std::function<void()> &drawDue,
              const std::function<void()> &meanwhile = {});
    // The reader the next load() opens its file with; the core, its sound
    // output and its renderer are kept.
    void useReader(Reader reader);

    // Opens the sound output now, before any file is read, and keeps it open
    // for the files loaded afterwards: a process that can connect to nothing
    // once it reads a file (the engine's sandboxed child) still plays their
    // sound. The output is opened for 48000 Hz stereo in floating point
    // with a silent source, and every file's sound is converted to that.
    // Between files, after a file that failed and after unload, the silent
    // source plays instead of nothing, as an engine left with nothing to
    // play closes its output. A file without sound closes it too, and a
    // file loaded after that one cannot open it again where the process is
    // sandboxed: its sound goes to the null output. Returns the output's
    // name as audioOutput() does; empty when none opened in time (the files
    // then play without sound, as they do where there is no sound device).
    // meanwhile, when given, is called every few milliseconds of the wait.
    QString holdAudioOutput(const std::function<void()> &meanwhile = {});
    // The sound output open now ("pulse", "pipewire", "alsa", "null", ...);
    // empty when none is open.
    QString audioOutput() const;

    bool hasVideo() const { return m_hasVideo; }
    // The clockwise turn, in degrees, that shows the pictures upright: the
    // rotation a phone or camera stored with the video track.
    int rotation() const { return m_rotation; }
    bool isPaused() const { return m_paused; }
    // Whether the engine's core is paused, asked now: isPaused() is its word
    // as last taken from its events, which wait while a picture is drawn. A
    // step plays one frame and pauses again.
    bool pausedNow() const;
    bool atEnd() const { return m_atEnd; }
    // The engine's position in seconds; while playing, of the frame it is at.
    // It counts from the file's start as its reader tells it (startTime()):
    // a frame's position is the time stamped on it, less that start.
    double position() const;
    // The position as the engine last told it, without asking: a moment
    // behind while playing, where asking would wait for the frame being
    // decoded.
    double noticedPosition() const { return m_noticedPosition; }
    // The position asked of the engine now, NaN when it has none: while a
    // frame is held out to be drawn, that frame's (see FrameRenderer::draw()).
    double positionNow() const;
    // The frames the engine's video output was handed and did not have
    // drawn: those it left out as late, and those it gave up on after they
    // had waited a fifth of a second to be drawn. Back to 0 with each seek.
    long framesGivenUp() const;
    // The picture the engine now hands its video output, as the colour
    // placement needs it; empty where it has none.
    ColourPlacement::Stored storedPicture() const;
    // Whether the engine's core waits for the first frame after a seek or a
    // load to be drawn: until it is, every question to the engine waits too.
    bool awaitsFirstFrame() const { return m_awaitsFirstFrame; }
    // The container's frame rate; 0 when it has none.
    double frameRate() const;
    // The file's length in seconds; 0 when the engine cannot tell.
    double duration() const;
    // The time stamp the engine's reader takes for the file's start, which
    // positions count from. It is not always FFmpeg's start time: the
    // engine's own Matroska reader starts at the first cluster (a video
    // track 3 ms in, beside Vorbis sound at 0, starts it at 3 ms), and its
    // MP4 reading starts at 0 where FFmpeg starts at the first frame an edit
    // list places later.
    double startTime() const { return m_startTime; }
    // Frames the engine left out to keep up with the clock, in all.
    long droppedFrames() const;
    // The engine's counts, for measuring.
    Counts counts() const;

    void setPaused(bool paused);
    // The loudness, in percent of the file's own, and whether the sound is
    // off; kept by the core for every file loaded after.
    void setSound(double volume, bool muted);
    // The loudness and muting the core plays at, as it says; nothing where
    // it cannot tell.
    std::optional<std::pair<double, bool>> sound() const;
    // Forgets that the engine is at the end, ahead of its own word on a
    // seek away from it.
    void leaveEnd() { m_atEnd = false; }
    // Seeks: absolute seconds, or a percentage of the file, exactly.
    void seekExactly(double seconds);
    void seekToPercent(double percent);
    void stepForward(); // one frame on, then paused
    void stepBack();    // one frame back, paused
    // The core, for the frame renderer alone.
    mpv_handle *handle() const;

signals:
    // Playing ended on an error.
    void failed();
    // Playback has started again after a seek or a back step.
    void restarted();
    void pausedChanged(bool paused);
    void endReachedChanged(bool atEnd);
    // The file's length, frame rate or the position the engine noticed changed.
    void noticed();

private:
    void processEvents();
    void takeEvents(double firstWaitSeconds);
    void dispatch(const mpv_event &event);
    void sizeDecodingThreads();
    void noteTracks();
    QString whyNotOpened(int error) const;
    bool hasVideoTrack() const;
    qint64 loadSilence(const char *how);
    void unload();

    std::unique_ptr<MpvHandle> m_mpv;
    // What the open handshake has seen.
    struct Handshake
    {
        bool running = false;
        qint64 entry = -1;
        bool inFile = false; // the engine's notices are about the file's entry
        bool fileLoaded = false;
        bool started = false;
        int endError = 0;
        bool ended = false;
        bool redirected = false;
        // The file's tracks as the reader found them, before decoding: the
        // first picture and sound track, and whether the reader could name
        // what they are coded in (a track it cannot name no decoder takes).
        bool hasPicture = false, pictureNamed = false, hasSound = false, soundNamed = false;
    };
    Handshake m_handshake;
    // The playlist entry of the file last loaded, and of the one the engine
    // is at: between files it plays its silent source (holdAudioOutput()).
    qint64 m_fileEntry = -1;
    qint64 m_playingEntry = -1;
    bool m_holdingAudio = false;
    bool m_hasVideo = false;
    int m_rotation = 0;
    bool m_paused = true;
    bool m_atEnd = false;
    double m_duration = 0.0;
    double m_startTime = 0.0;
    double m_frameRate = 0.0;
    double m_noticedPosition = 0.0;
    bool m_awaitsFirstFrame = false;
};
