// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/media_engine.h"

#include "engine/mpv_handle.h"

#include <mpv/client.h>

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using EngineMessages::Refusal;

namespace {

// How long an open may take before it is given up as hung.
constexpr int OpenTimeoutMs = 15000;
// How long the sound output may take to open before the engine goes on
// without sound.
// Well inside the 5 seconds the program waits for a word from the engine.
constexpr int AudioOpenTimeoutMs = 3000;
// What plays while the sound output is held and no file is: a second of
// silence played over and over, made by the engine and read from no file (a
// WAV file of 8-bit samples at 8 kHz, given to the engine as its bytes in
// hexadecimal). Silence from FFmpeg's filters instead had the engine read
// through their tables, 1.2 MB more of each engine process's memory.
QString silentSource()
{
    constexpr quint32 Rate = 8000;
    constexpr quint32 Samples = Rate;
    constexpr char Silence = char(0x80); // the middle of unsigned 8-bit samples
    QByteArray wav;
    const auto number = [&wav](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(char((value >> (8 * i)) & 0xff)); // little-endian
    };
    wav.append("RIFF");
    number(36 + Samples, 4);
    wav.append("WAVEfmt ");
    number(16, 4);   // the format's size
    number(1, 2);    // PCM
    number(1, 2);    // one channel
    number(Rate, 4); // samples a second
    number(Rate, 4); // bytes a second
    number(1, 2);    // bytes a sample
    number(8, 2);    // bits a sample
    wav.append("data");
    number(Samples, 4);
    wav.append(QByteArray(int(Samples), Silence));
    return QStringLiteral("hex://") + QString::fromLatin1(wav.toHex());
}
const QString SilentSource = silentSource();
// How often the open handshake looks for a frame to draw.
constexpr qint64 FramePollMs = 10;

// How far before the frame it is asked for the engine starts reading a file
// that has no index of where its frames are, in seconds. Such a file is
// searched by the times written in it, and the search can stop after the
// key frame the wanted frame depends on: an exact seek then showed a later
// frame (a DVD's first frame showed as its 13th) or a broken one. Starting
// this far back covers the groups of frames DVDs and broadcasts use.
constexpr double UnindexedSeekMargin = 2.0;

// Whether the engine finds frames in a file of this format by searching the
// times written in it rather than through an index: MPEG program and
// transport streams (DVDs, Video CDs, broadcast recordings) and bare
// elementary streams.
bool seeksBySearch(const QString &format)
{
    static const QStringList searched{
        QStringLiteral("mpeg"), QStringLiteral("mpegts"), QStringLiteral("mpegtsraw"),
        QStringLiteral("mpegvideo"), QStringLiteral("h264"), QStringLiteral("hevc"), QStringLiteral("m4v"),
    };
    return searched.contains(format);
}

// Pixels a second one decoding thread is given: a 1280 x 720 picture 30
// times a second, which one thread of an everyday core decodes in any
// common codec with time to spare. Larger or faster pictures get a thread
// for each such share, up to the machine's cores.
constexpr double PixelsPerThread = 1280.0 * 720.0 * 30.0;
// The most decoding threads, whatever the machine: each holds frames of its
// own, so their number bounds the decoder's memory.
constexpr int MostDecodingThreads = 8;
// The frame rate taken for a track that does not give one.
constexpr double UsualFrameRate = 30.0;

// Decoding threads for pictures of width x height at fps frames a second on
// a machine with this many cores. One thread for everyday sizes: sharing a
// small picture out costs more in hand-overs and held frames than it saves.
// More for HD and 4K, which one thread cannot decode in time.
int decodingThreads(double width, double height, double fps, int cores)
{
    const double work = width * height * (fps > 0.0 ? fps : UsualFrameRate);
    const int wanted = int(std::ceil(work / PixelsPerThread));
    return std::clamp(wanted, 1, std::clamp(cores, 1, MostDecodingThreads));
}

Refusal failureOf(int error)
{
    switch (error) {
    case MPV_ERROR_UNKNOWN_FORMAT:
        return Refusal::UnknownFormat;
    case MPV_ERROR_NOTHING_TO_PLAY:
        return Refusal::NothingToPlay;
    case MPV_ERROR_LOADING_FAILED:
        return Refusal::LoadingFailed;
    case MPV_ERROR_SUCCESS:
        return Refusal::NothingInside;
    default:
        return Refusal::Other;
    }
}

} // namespace

MediaEngine::MediaEngine(Reader reader, QObject *parent)
    : QObject(parent)
    , m_mpv(std::make_unique<MpvHandle>())
{
    m_mpv->observeFlag("pause");
    m_mpv->observeFlag("eof-reached");
    // Read with every frame shown (the position readout): kept from the
    // engine's own word instead of asked for each time, as an asking thread
    // waits until the engine has finished decoding the frame in hand.
    m_mpv->observeNumber("duration");
    m_mpv->observeNumber("container-fps");
    m_mpv->observeNumber("time-pos");
    if (reader == Reader::FFmpeg)
        m_mpv->setProperty("demuxer", QStringLiteral("lavf"));
    // Called once a file's tracks are known and before its decoders start:
    // the decoding threads are sized to its pictures there.
    mpv_hook_add(m_mpv->get(), 0, "on_preloaded", 0);
    mpv_set_wakeup_callback(m_mpv->get(), [](void *engine) {
        QMetaObject::invokeMethod(static_cast<MediaEngine *>(engine), &MediaEngine::processEvents,
                                  Qt::QueuedConnection);
    }, this);
}

// No callback may reach this object once it is gone.
MediaEngine::~MediaEngine()
{
    mpv_set_wakeup_callback(m_mpv->get(), nullptr, nullptr);
}

mpv_handle *MediaEngine::handle() const
{
    return m_mpv->get();
}

void MediaEngine::load(const QString &url, LastTry lastTry, const std::function<void()> &drawDue,
                       const std::function<void()> &meanwhile)
{
    m_handshake = {};
    m_handshake.running = true;
    struct Finish
    {
        Handshake &handshake;
        ~Finish() { handshake.running = false; }
    } finish{m_handshake};

    // The file comes as a descriptor the program opened (fd://N), read
    // from its start.
    m_awaitsFirstFrame = true;
    m_handshake.entry = m_mpv->loadFile(url, "replace");
    m_fileEntry = m_handshake.entry;
    // Should the file fail, the engine goes on to the silent source instead
    // of stopping, and keeps its sound output open.
    if (m_holdingAudio)
        loadSilence("append");
    const QDeadlineTimer deadline(OpenTimeoutMs);
    while (!m_handshake.started) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            unload();
            throw Refused{Refusal::TookTooLong};
        }
        if (meanwhile)
            meanwhile();
        if (m_handshake.fileLoaded)
            drawDue();
        takeEvents(double(std::min(left, FramePollMs)) / 1000.0);
        // A playlist or other file that only names further files is not
        // followed: the program plays the file chosen, nothing else.
        if (m_handshake.redirected) {
            unload();
            throw Refused{Refusal::Redirect};
        }
        if (m_handshake.ended) {
            const int error = m_handshake.endError;
            Refused refused{failureOf(error), whyNotOpened(error)};
            // FFmpeg's reader may read what this one could not: nothing
            // decodable at all, or a track this reader could not name (such
            // as Cinepak pictures in Matroska, whose sound it does read).
            const Handshake &open = m_handshake;
            refused.nothingDecodable = lastTry == LastTry::No
                && (error == MPV_ERROR_NOTHING_TO_PLAY || (open.hasPicture && !open.pictureNamed)
                    || (open.hasSound && !open.soundNamed));
            throw refused;
        }
    }

    m_duration = m_mpv->property("duration").toDouble();
    m_frameRate = m_mpv->property("container-fps").toDouble();
    m_startTime = m_mpv->property("demuxer-start-time").toDouble();
    const QString videoTrack = m_mpv->property("vid").toString();
    m_hasVideo = !videoTrack.isEmpty() && videoTrack != QLatin1String("no") && videoTrack != QLatin1String("false");
    // A file whose container is intact but whose pictures are all damaged,
    // or larger than the engine decodes, loads without complaint and would
    // leave the video area empty: the engine has started and still has no
    // picture to show.
    if (m_hasVideo && !m_mpv->property("vo-configured").toBool()) {
        unload();
        m_hasVideo = false;
        throw Refused{Refusal::NoPicture, {}, lastTry == LastTry::No};
    }
    // Sound plays, but the video track's pictures cannot be decoded.
    if (!m_hasVideo && lastTry == LastTry::No && hasVideoTrack()) {
        unload();
        throw Refused{Refusal::NoPictureShown, {}, true, true};
    }
}

void MediaEngine::useReader(Reader reader)
{
    m_mpv->setProperty("demuxer", reader == Reader::FFmpeg ? QStringLiteral("lavf") : QString());
}

QString MediaEngine::holdAudioOutput(const std::function<void()> &meanwhile)
{
    // One format for every file, kept open across them: without it the
    // engine closes the output and opens a new one for each file whose
    // sound differs.
    m_mpv->setProperty("gapless-audio", QStringLiteral("yes"));
    m_mpv->setProperty("audio-samplerate", QStringLiteral("48000"));
    m_mpv->setProperty("audio-channels", QStringLiteral("stereo"));
    m_mpv->setProperty("audio-format", QStringLiteral("float"));
    m_handshake = {};
    m_handshake.running = true;
    m_handshake.entry = loadSilence("replace");
    m_fileEntry = -1;
    const QDeadlineTimer deadline(AudioOpenTimeoutMs);
    while (m_handshake.entry >= 0 && audioOutput().isEmpty() && !m_handshake.ended && !deadline.hasExpired()) {
        if (meanwhile)
            meanwhile();
        takeEvents(double(FramePollMs) / 1000.0);
    }
    m_handshake = {};
    m_holdingAudio = !audioOutput().isEmpty();
    return audioOutput();
}

QString MediaEngine::audioOutput() const
{
    return m_mpv->property("current-ao").toString();
}

// Sizes the decoding threads to the largest pictures of the file's video
// tracks (the tracks are not chosen yet when this runs).
void MediaEngine::noteTracks()
{
    Handshake &open = m_handshake;
    const int tracks = m_mpv->property("track-list/count").toInt();
    for (int i = 0; i < tracks; ++i) {
        const QByteArray track = "track-list/" + QByteArray::number(i);
        const QString type = m_mpv->property(track + "/type").toString();
        const bool named = !m_mpv->property(track + "/codec").toString().isEmpty();
        if (type == QLatin1String("video") && !m_mpv->property(track + "/albumart").toBool() && !open.hasPicture) {
            open.hasPicture = true;
            open.pictureNamed = named;
        } else if (type == QLatin1String("audio") && !open.hasSound) {
            open.hasSound = true;
            open.soundNamed = named;
        }
    }
}

// Words for an open that failed in a way the program has no words of its
// own for, saying what failed: the pictures, the sound, or the file itself.
// The engine's own word for such failures ("something happened") tells a
// user nothing.
QString MediaEngine::whyNotOpened(int error) const
{
    const Handshake &open = m_handshake;
    if (open.hasPicture && !open.pictureNamed)
        return QStringLiteral("its pictures are coded in a kind that cannot be decoded");
    if (open.hasSound && !open.soundNamed && !open.hasPicture)
        return QStringLiteral("its sound is coded in a kind that cannot be decoded");
    switch (error) {
    case MPV_ERROR_NOMEM:
        return QStringLiteral("there is not enough memory");
    case MPV_ERROR_AO_INIT_FAILED:
        return QStringLiteral("its sound cannot be played on this computer's sound output");
    case MPV_ERROR_VO_INIT_FAILED:
        return QStringLiteral("its pictures cannot be drawn");
    case MPV_ERROR_NOTHING_TO_PLAY:
        return {}; // the program has words for it
    default:
        return QStringLiteral("its contents cannot be read: it is damaged, or its pictures or sound are coded "
                              "in a kind that cannot be decoded");
    }
}

void MediaEngine::sizeDecodingThreads()
{
    double width = 0.0, height = 0.0, fps = 0.0;
    const int tracks = m_mpv->property("track-list/count").toInt();
    for (int i = 0; i < tracks; ++i) {
        const QByteArray track = "track-list/" + QByteArray::number(i);
        if (m_mpv->property(track + "/type").toString() != QLatin1String("video"))
            continue;
        const double w = m_mpv->property(track + "/demux-w").toDouble();
        const double h = m_mpv->property(track + "/demux-h").toDouble();
        const double f = m_mpv->property(track + "/demux-fps").toDouble();
        if (w * h * std::max(f, UsualFrameRate) > width * height * std::max(fps, UsualFrameRate)) {
            width = w;
            height = h;
            fps = f;
        }
    }
    const int threads = decodingThreads(width, height, fps, QThread::idealThreadCount());
    m_mpv->setProperty("vd-lavc-threads", QString::number(threads));
}

// The silent source, played again from its start each time it ends, for as
// long as it is the entry playing.
qint64 MediaEngine::loadSilence(const char *how)
{
    return m_mpv->loadFile(SilentSource, how, "loop-file=inf");
}

void MediaEngine::unload()
{
    m_fileEntry = -1;
    if (m_holdingAudio)
        loadSilence("replace");
    else
        m_mpv->command({QStringLiteral("stop")});
}

// Whether the file has a video track that is not a cover picture, whether or
// not the engine can decode it.
bool MediaEngine::hasVideoTrack() const
{
    const int tracks = m_mpv->property("track-list/count").toInt();
    for (int i = 0; i < tracks; ++i) {
        const QByteArray track = "track-list/" + QByteArray::number(i);
        if (m_mpv->property(track + "/type").toString() == QLatin1String("video")
            && !m_mpv->property(track + "/albumart").toBool())
            return true;
    }
    return false;
}

double MediaEngine::position() const
{
    return m_mpv->property("time-pos").toDouble();
}

double MediaEngine::positionNow() const
{
    bool known = false;
    const double position = m_mpv->property("time-pos").toDouble(&known);
    return known ? position : std::numeric_limits<double>::quiet_NaN();
}

bool MediaEngine::pausedNow() const
{
    return m_mpv->property("pause").toBool();
}

long MediaEngine::framesGivenUp() const
{
    return long(m_mpv->property("frame-drop-count").toLongLong());
}

ColourPlacement::Stored MediaEngine::storedPicture() const
{
    const QVariantMap params = m_mpv->property("video-params").toMap();
    return {params.value(QStringLiteral("pixelformat")).toString(),
            params.value(QStringLiteral("chroma-location")).toString(),
            params.value(QStringLiteral("colormatrix")).toString(),
            QSize(params.value(QStringLiteral("w")).toInt(), params.value(QStringLiteral("h")).toInt())};
}

double MediaEngine::frameRate() const
{
    return m_frameRate;
}

double MediaEngine::duration() const
{
    return m_duration;
}

long MediaEngine::droppedFrames() const
{
    return long(m_mpv->property("frame-drop-count").toLongLong()
                + m_mpv->property("decoder-frame-drop-count").toLongLong());
}

MediaEngine::Counts MediaEngine::counts() const
{
    auto count = [this](const char *name) {
        const QVariant value = m_mpv->property(name);
        return value.isValid() ? long(value.toLongLong()) : -1L;
    };
    return {count("estimated-frame-count"), count("frame-drop-count"), count("decoder-frame-drop-count"),
            int(count("vd-lavc-threads"))};
}

void MediaEngine::setPaused(bool paused)
{
    m_mpv->setProperty("pause", paused);
}

void MediaEngine::setSound(double volume, bool muted)
{
    m_mpv->setProperty("volume", volume);
    m_mpv->setProperty("mute", muted);
}

std::optional<std::pair<double, bool>> MediaEngine::sound() const
{
    bool known = false;
    const double volume = m_mpv->property("volume").toDouble(&known);
    const QVariant muted = m_mpv->property("mute");
    if (!known || !muted.isValid())
        return std::nullopt;
    return std::pair{volume, muted.toBool()};
}

void MediaEngine::seekExactly(double seconds)
{
    m_awaitsFirstFrame = true;
    m_mpv->command({QStringLiteral("seek"), QString::number(seconds, 'g', 17), QStringLiteral("absolute+exact")});
}

void MediaEngine::seekToPercent(double percent)
{
    m_awaitsFirstFrame = true;
    m_mpv->command({QStringLiteral("seek"), QString::number(percent, 'g', 17),
                    QStringLiteral("absolute-percent+exact")});
}

void MediaEngine::stepForward()
{
    m_mpv->command({QStringLiteral("frame-step")});
}

void MediaEngine::stepBack()
{
    m_awaitsFirstFrame = true;
    m_mpv->command({QStringLiteral("frame-back-step")});
}

void MediaEngine::processEvents()
{
    takeEvents(0.0);
}

// Takes every event waiting, the first waited for up to firstWaitSeconds:
// stopping before the engine says there is none loses events.
void MediaEngine::takeEvents(double firstWaitSeconds)
{
    for (double wait = firstWaitSeconds;; wait = 0.0) {
        const mpv_event *event = mpv_wait_event(m_mpv->get(), wait);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        dispatch(*event);
    }
}

void MediaEngine::dispatch(const mpv_event &event)
{
    Handshake &open = m_handshake;
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        m_playingEntry = static_cast<mpv_event_start_file *>(event.data)->playlist_entry_id;
        if (open.running) {
            if (open.entry < 0)
                open.entry = m_fileEntry = m_playingEntry;
            open.inFile = m_playingEntry == open.entry;
        }
        break;
    case MPV_EVENT_FILE_LOADED:
        if (open.running && open.inFile) {
            open.fileLoaded = true;
            m_atEnd = false;
            // The engine leaves the pictures as stored (video-rotate=no);
            // the renderer turns them by the stored rotation, in steps of 90
            // degrees, the only ones the engine reports.
            const int degrees = m_mpv->property("current-tracks/video/demux-rotation").toInt();
            const int step = ((degrees % 360) + 360) % 360;
            m_rotation = step % 90 == 0 ? step : 0;
            if (seeksBySearch(m_mpv->property("file-format").toString()))
                m_mpv->setProperty("hr-seek-demuxer-offset", UnindexedSeekMargin);
        }
        break;
    case MPV_EVENT_HOOK: {
        const auto *hook = static_cast<mpv_event_hook *>(event.data);
        if (std::strcmp(hook->name, "on_preloaded") == 0) {
            if (open.running && open.inFile)
                noteTracks();
            sizeDecodingThreads();
        }
        mpv_hook_continue(m_mpv->get(), hook->id);
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<mpv_event_end_file *>(event.data);
        if (open.running) {
            if (open.entry >= 0 && end->playlist_entry_id == open.entry) {
                open.ended = true;
                open.redirected = end->reason == MPV_END_FILE_REASON_REDIRECT;
                open.endError = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : MPV_ERROR_SUCCESS;
            }
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            emit failed();
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        m_awaitsFirstFrame = false;
        if (open.running)
            open.started = open.started || open.fileLoaded;
        else if (m_playingEntry == m_fileEntry)
            emit restarted();
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<mpv_event_property *>(event.data);
        // The silent source that holds the sound output between files has
        // a length and position of its own, which are not the file's.
        const bool ofTheFile = open.running || (m_fileEntry >= 0 && m_playingEntry == m_fileEntry);
        if (ofTheFile && (property->format == MPV_FORMAT_DOUBLE || property->format == MPV_FORMAT_NONE)) {
            const double number = property->format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(property->data) : 0.0;
            if (std::strcmp(property->name, "duration") == 0)
                m_duration = number;
            else if (std::strcmp(property->name, "container-fps") == 0)
                m_frameRate = number;
            else if (std::strcmp(property->name, "time-pos") == 0) {
                m_noticedPosition = number;
            }
            if (!open.running)
                emit noticed();
            break;
        }
        if (property->format != MPV_FORMAT_FLAG)
            break;
        const bool value = *static_cast<int *>(property->data) != 0;
        if (std::strcmp(property->name, "pause") == 0) {
            m_paused = value;
            if (!open.running)
                emit pausedChanged(value);
        } else if (std::strcmp(property->name, "eof-reached") == 0) {
            m_atEnd = value;
            if (!open.running)
                emit endReachedChanged(value);
        }
        break;
    }
    default:
        break;
    }
}
