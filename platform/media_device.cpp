#include "platform/media_device.h"

#include "platform/mpv_handle.h"
#include "platform/platform_error.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// How long an open may take before it is given up as hung.
constexpr int OpenTimeoutMs = 15000;
// How long a request may wait for its frame before the transport moves on.
constexpr int RequestTimeoutMs = 5000;
// How long a pause waits for the frame the engine had in hand when it paused.
constexpr int HeldFrameTimeoutMs = 1000;
// How often an open that waits for the engine looks for a frame to draw.
constexpr qint64 FramePollMs = 10;

// Checks what can be told about a file before the engine sees it, so the user
// gets a plain reason instead of the engine's "loading failed".
void checkReadable(const QFileInfo &file)
{
    const QString path = file.absoluteFilePath();
    if (!file.exists())
        throw PlatformError(QStringLiteral("The file %1 does not exist").arg(path));
    if (file.isDir())
        throw PlatformError(QStringLiteral("%1 is a folder, not a media file").arg(path));
    // A pipe or a device would keep the engine reading for ever.
    if (!file.isFile())
        throw PlatformError(QStringLiteral("%1 is a device or a pipe, not a media file").arg(path));
    if (!file.isReadable())
        throw PlatformError(QStringLiteral("The file %1 cannot be read: permission denied").arg(path));
    if (file.size() == 0)
        throw PlatformError(QStringLiteral("The file %1 is empty").arg(path));
}

QString openFailure(const QString &path, int error)
{
    switch (error) {
    case MPV_ERROR_UNKNOWN_FORMAT:
        return QStringLiteral("The file %1 is not in a media format that can be played").arg(path);
    case MPV_ERROR_NOTHING_TO_PLAY:
        return QStringLiteral("The file %1 holds no picture or sound that can be played: they are damaged, "
                              "of a kind that cannot be decoded, or pictures larger than 8192 x 8192 pixels")
            .arg(path);
    case MPV_ERROR_LOADING_FAILED:
        return QStringLiteral("The file %1 could not be loaded: it is damaged or not a media file").arg(path);
    case MPV_ERROR_SUCCESS:
        return QStringLiteral("The file %1 holds nothing to play").arg(path);
    default:
        return QStringLiteral("The file %1 could not be opened: %2")
            .arg(path, QString::fromUtf8(mpv_error_string(error)));
    }
}

// Draws the engine's next picture into pixels, scaled to frameSize, as a
// plain RGB32 picture. False when there is nothing to draw: no file, or its
// first frame is not decoded yet. newFrame tells a new video frame from the
// shown one drawn again: a step is finished by the former alone.
bool drawNextFrame(mpv_render_context *render, QSize frameSize, uchar *pixels, size_t stride, bool &newFrame)
{
    mpv_render_frame_info info{};
    mpv_render_param query[] = {{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_get_info(render, query[0]) < 0
        || !(info.flags & MPV_RENDER_FRAME_INFO_PRESENT))
        return false;
    newFrame = !(info.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));

    int size[2] = {frameSize.width(), frameSize.height()};
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        // Render now: the engine already hands frames over at their time.
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render, params) < 0)
        return false;
    // The renderer leaves the fourth byte of each pixel undefined; make every
    // pixel opaque so the frame is a plain RGB32 picture.
    for (int y = 0; y < frameSize.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(pixels + y * stride);
        for (int x = 0; x < frameSize.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return true;
}

// Bytes from one row of pixels to the next: 4 bytes a pixel, padded to 64.
int paddedStride(QSize frameSize)
{
    return (frameSize.width() * 4 + 63) / 64 * 64;
}

} // namespace

MediaDevice::MediaDevice(QSize frameSize, QObject *parent)
    : QObject(parent)
    , m_frameSize(frameSize)
    , m_stride(paddedStride(frameSize))
    , m_pixels(static_cast<uchar *>(std::aligned_alloc(64, size_t(m_stride) * frameSize.height())), std::free)
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(RequestTimeoutMs);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        // The held frame never came: the frames played are kept all the
        // same, and the requests that followed go on.
        if (m_waiting == Waiting::HeldFrame) {
            keepPlayedFrames();
            setWaiting(Waiting::Nothing);
            return;
        }
        m_queue.clear();
        m_rewound = false;
        m_pending = Pending::None;
        m_history.clear();
        m_engineOnCursor = true;
        setWaiting(Waiting::Nothing);
    });
}

MediaDevice::~MediaDevice()
{
    stopEngine();
}

// The engine is started by each open, not with the window, so the
// program comes up quickly.
void MediaDevice::startEngine()
{
    if (m_mpv)
        return;
    m_mpv = std::make_unique<MpvHandle>();
    m_mpv->observeFlag("pause");
    m_mpv->observeFlag("eof-reached");

    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, m_mpv->get(), params) < 0) {
        m_render = nullptr;
        m_mpv.reset();
        throw PlatformError(QStringLiteral("The media engine cannot draw pictures"));
    }
    mpv_set_wakeup_callback(m_mpv->get(), [](void *device) {
        QMetaObject::invokeMethod(static_cast<MediaDevice *>(device), &MediaDevice::processEvents,
                                  Qt::QueuedConnection);
    }, this);
    mpv_render_context_set_update_callback(m_render, [](void *device) {
        QMetaObject::invokeMethod(static_cast<MediaDevice *>(device), &MediaDevice::renderIfDue,
                                  Qt::QueuedConnection);
    }, this);
}

// Tears the engine down in the order libmpv needs: no callback may reach this
// object afterwards, and the render context goes before the core.
void MediaDevice::stopEngine()
{
    if (!m_mpv)
        return;
    mpv_set_wakeup_callback(m_mpv->get(), nullptr, nullptr);
    if (m_render) {
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
        m_render = nullptr;
    }
    m_mpv.reset();
}

void MediaDevice::open(const QString &path)
{
    close();
    stopEngine(); // the one a failed open left behind
    const QFileInfo file(path);
    checkReadable(file);
    const QString absolute = file.absoluteFilePath();
    startEngine();

    // An absolute path is never taken for a URL or an option.
    m_mpv->command({QStringLiteral("loadfile"), absolute, QStringLiteral("replace")});

    // The open is over when the engine has shown the first frame, or has
    // found it cannot decode any, as that is when the user can tell.
    int64_t entry = -1;
    bool loaded = false;
    bool firstFrameDrawn = false;
    const QDeadlineTimer deadline(OpenTimeoutMs);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            m_mpv->command({QStringLiteral("stop")});
            throw PlatformError(QStringLiteral("The file %1 took too long to open").arg(absolute));
        }
        // The engine waits for its first frame to be drawn before it says
        // playback has started, so the frame is drawn here as it comes.
        bool newFrame = false;
        if (loaded && mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME)
            firstFrameDrawn = drawNextFrame(m_render, m_frameSize, m_pixels.get(), m_stride, newFrame) || firstFrameDrawn;
        const mpv_event *event = mpv_wait_event(m_mpv->get(), std::min(left, FramePollMs) / 1000.0);
        if (event->event_id == MPV_EVENT_NONE) {
            continue;
        } else if (event->event_id == MPV_EVENT_START_FILE && entry < 0) {
            entry = static_cast<mpv_event_start_file *>(event->data)->playlist_entry_id;
        } else if (event->event_id == MPV_EVENT_END_FILE) {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (entry >= 0 && end->playlist_entry_id == entry) {
                // A playlist or other file that only names further files is
                // not followed: the program plays the file chosen, nothing else.
                if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
                    m_mpv->command({QStringLiteral("stop")});
                    throw PlatformError(QStringLiteral(
                        "The file %1 is a playlist or a reference to other files; open the media file itself")
                            .arg(absolute));
                }
                throw PlatformError(openFailure(absolute, end->reason == MPV_END_FILE_REASON_ERROR
                                                              ? end->error : MPV_ERROR_SUCCESS));
            }
        } else if (event->event_id == MPV_EVENT_FILE_LOADED && entry >= 0) {
            loaded = true;
            m_eofReached = false;
        } else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && loaded) {
            break;
        } else {
            handleEvent(*event);
        }
    }

    const QString videoTrack = m_mpv->property("vid").toString();
    m_hasVideo = !videoTrack.isEmpty() && videoTrack != QLatin1String("no")
                 && videoTrack != QLatin1String("false");
    // A file whose container is intact but whose pictures are all damaged,
    // or larger than the engine decodes, loads without complaint and would
    // leave the video area empty: the engine has started and still has no
    // picture to show.
    if (m_hasVideo && !m_mpv->property("vo-configured").toBool()) {
        m_mpv->command({QStringLiteral("stop")});
        m_hasVideo = false;
        throw PlatformError(QStringLiteral("The file %1 has no picture that can be shown: its pictures are "
                                           "damaged or larger than 8192 x 8192 pixels")
                                .arg(absolute));
    }
    m_frame = firstFrameDrawn ? engineFrame() : QImage();
    setMode(Mode::Stopped);
    // The first frame is on its way; the engine says when it is shown.
    m_history.clear();
    m_engineOnCursor = true;
    m_pending = Pending::Seek;
    m_restartSeen = true;
    m_renderedSinceRequest = firstFrameDrawn;
    setWaiting(Waiting::Restart);
    emit frameChanged();
    checkFinished();
}

void MediaDevice::close()
{
    if (m_mode == Mode::NotOpen)
        return;
    m_queue.clear();
    m_rewound = false;
    m_pending = Pending::None;
    setWaiting(Waiting::Nothing);
    m_history.clear();
    m_played = {};
    m_engineOnCursor = true;
    // Each file gets an engine of its own, as each gets a device of its own:
    // whatever the engine kept for a file goes with it.
    stopEngine();
    m_hasVideo = false;
    m_frame = QImage();
    setMode(Mode::NotOpen);
    emit frameChanged();
}

double MediaDevice::position() const
{
    if (m_mode != Mode::Playing && !m_history.isEmpty())
        return m_history.current().position;
    return enginePosition();
}

// Frames the engine left out since playing started, to keep up with the
// clock when frames came too late (a busy machine).
long MediaDevice::framesDroppedWhilePlaying() const
{
    return engineDropCount() - m_played.dropsAtStart;
}

long MediaDevice::engineDropCount() const
{
    if (!m_mpv)
        return 0;
    return long(m_mpv->property("frame-drop-count").toLongLong()
                + m_mpv->property("decoder-frame-drop-count").toLongLong());
}

MediaDevice::Diagnostics MediaDevice::diagnostics() const
{
    if (!m_mpv)
        return {};
    auto count = [this](const char *name) {
        const QVariant value = m_mpv->property(name);
        return value.isValid() ? long(value.toLongLong()) : -1L;
    };
    return {count("estimated-frame-count"), count("frame-drop-count"), count("decoder-frame-drop-count")};
}

QImage MediaDevice::engineFrame() const
{
    return QImage(m_pixels.get(), m_frameSize.width(), m_frameSize.height(), m_stride, QImage::Format_RGB32);
}

double MediaDevice::enginePosition() const
{
    return m_mpv ? m_mpv->property("time-pos").toDouble() : 0.0;
}

void MediaDevice::play() { request(Request::Play); }
void MediaDevice::pause() { request(Request::Pause); }
void MediaDevice::stop() { request(Request::Stop); }
void MediaDevice::toStart() { request(Request::ToStart); }
void MediaDevice::toEnd() { request(Request::ToEnd); }
void MediaDevice::stepForward() { request(Request::StepForward); }
void MediaDevice::stepBack() { request(Request::StepBack); }

void MediaDevice::request(Request request)
{
    if (!isOpen())
        return;
    m_queue.push_back(request);
    runQueue();
}

void MediaDevice::runQueue()
{
    while (m_waiting == Waiting::Nothing && !m_queue.empty() && isOpen()) {
        const Request next = m_queue.front();
        m_queue.pop_front();
        carryOut(next);
    }
    if (isSettled())
        emit settled();
}

bool MediaDevice::atEnd() const
{
    return m_eofReached;
}

void MediaDevice::seek(const QStringList &args, Pending pending)
{
    // Any seek but the one back to the kept frame shown moves on from it:
    // the engine's picture is the one to show again.
    if (pending != Pending::Sync)
        m_engineOnCursor = true;
    m_played = {};
    m_pending = pending;
    m_restartSeen = false;
    m_renderedSinceRequest = false;
    setWaiting(Waiting::Restart);
    m_mpv->command(QStringList{QStringLiteral("seek")} + args);
}

// Brings the engine back to the frame shown when Back or Step moved along
// the kept frames without it; the request follows once it is there.
bool MediaDevice::syncEngineFirst(Request request)
{
    if (m_engineOnCursor || m_history.isEmpty())
        return false;
    m_queue.push_front(request);
    seek({QString::number(m_history.current().position, 'g', 17), QStringLiteral("absolute+exact")},
         Pending::Sync);
    return true;
}

void MediaDevice::showKept(const FrameHistory::Frame &frame)
{
    m_engineOnCursor = false;
    m_frame = frame.picture;
    setMode(Mode::Paused);
    emit frameChanged();
}

void MediaDevice::carryOut(Request request)
{
    const QString exact = QStringLiteral("absolute+exact");
    const bool rewound = std::exchange(m_rewound, false);
    switch (request) {
    case Request::Play:
        if (m_mode == Mode::Playing)
            break;
        if (syncEngineFirst(request))
            break;
        if (atEnd()) {
            if (rewound) {
                // At the end even at the start: the file has nothing to play.
                m_mpv->setProperty("pause", true);
                setMode(Mode::Stopped);
                break;
            }
            // Rewind first; playing follows once the first frame is shown.
            m_queue.push_front(Request::Play);
            m_rewound = true;
            m_eofReached = false;
            seek({QStringLiteral("0"), exact}, Pending::Seek);
            break;
        }
        startPlaying();
        break;
    case Request::Pause:
        if (m_mode == Mode::Paused) {
            if (syncEngineFirst(request))
                break;
            startPlaying();
        } else if (m_mode == Mode::Playing) {
            pausePlaying(Mode::Paused);
        } else {
            m_mpv->setProperty("pause", true);
            setMode(Mode::Paused);
        }
        break;
    case Request::Stop:
        if (m_mode == Mode::Playing) {
            pausePlaying(Mode::Stopped);
            break;
        }
        m_mpv->setProperty("pause", true);
        setMode(Mode::Stopped);
        break;
    case Request::ToStart:
        m_mpv->setProperty("pause", true);
        setMode(Mode::Stopped);
        seek({QStringLiteral("0"), exact}, Pending::Seek);
        break;
    case Request::ToEnd:
        m_mpv->setProperty("pause", true);
        setMode(Mode::Stopped);
        seek({QStringLiteral("100"), QStringLiteral("absolute-percent+exact")}, Pending::Seek);
        break;
    case Request::StepForward:
        if (!m_hasVideo)
            break;
        // Stepping while playing pauses first, keeping what was played.
        if (m_mode == Mode::Playing && !pausePlaying(Mode::Paused)) {
            m_queue.push_front(request);
            break;
        }
        if (m_history.canGoForward()) {
            showKept(m_history.goForward());
            break;
        }
        if (syncEngineFirst(request))
            break;
        if (atEnd()) {
            if (rewound)
                break; // at the end even at the start: nothing to step to
            // Rewind first; the step itself follows once the first frame is shown.
            m_mpv->setProperty("pause", true);
            m_queue.push_front(Request::StepForward);
            m_rewound = true;
            m_eofReached = false;
            seek({QStringLiteral("0"), exact}, Pending::Seek);
            break;
        }
        setMode(Mode::Paused);
        m_pending = Pending::Step;
        m_renderedSinceRequest = false;
        setWaiting(Waiting::Step);
        m_mpv->command({QStringLiteral("frame-step")});
        break;
    case Request::StepBack:
        if (!m_hasVideo)
            break;
        if (m_mode == Mode::Playing && !pausePlaying(Mode::Paused)) {
            m_queue.push_front(request);
            break;
        }
        if (m_history.canGoBack()) {
            showKept(m_history.goBack());
            break;
        }
        if (syncEngineFirst(request))
            break;
        setMode(Mode::Paused);
        m_pending = Pending::Back;
        m_restartSeen = false;
        m_renderedSinceRequest = false;
        setWaiting(Waiting::Restart);
        m_mpv->command({QStringLiteral("frame-back-step")});
        break;
    }
}

// Keeps the frame a finished request led to. A step adds to the run of kept
// frames, a back step adds before it; anything else starts a new run.
void MediaDevice::keepShownFrame(Pending finished)
{
    if (finished == Pending::Sync) {
        m_engineOnCursor = true;
        // The engine has drawn the frame it found at the kept position. Were
        // it not the kept picture, the kept frames are not where they were
        // thought to be: they are dropped and the engine's frame is shown.
        const QImage found = engineFrame();
        if (!m_history.isEmpty() && found != m_history.current().picture) {
            m_history.clear();
            m_frame = found;
            emit frameChanged();
        }
        return;
    }
    m_engineOnCursor = true;
    if (!m_hasVideo || m_frame.isNull() || m_mode == Mode::Playing) {
        m_history.clear();
        return;
    }
    const double here = enginePosition();
    const bool extends = !m_history.isEmpty();
    if (finished == Pending::Step && extends && m_history.atNewest()) {
        if (here > m_history.current().position)
            m_history.appendNext(m_frame, here);
    } else if (finished == Pending::Back && extends && m_history.atOldest()) {
        if (here < m_history.current().position)
            m_history.prependPrevious(m_frame, here);
    } else {
        m_history.reset(m_frame, here);
    }
}

// Playing starts from the frame shown, where the engine stands; it is the
// first of the frames kept while playing.
void MediaDevice::startPlaying()
{
    m_history.clear();
    m_played = {};
    if (m_hasVideo && !m_frame.isNull()) {
        m_played.start = position();
        m_played.dropsAtStart = engineDropCount();
        m_played.pictures.push_back(m_frame.copy());
    }
    m_mpv->setProperty("pause", false);
    setMode(Mode::Playing);
}

// Pauses playing and keeps the frames played. When the engine had already
// taken the next frame in hand, it still shows it, a moment later: the pause
// is over once it has, so the frame shown is the one the engine stands on.
// False when that frame is still awaited.
bool MediaDevice::pausePlaying(Mode mode)
{
    m_mpv->setProperty("pause", true);
    renderIfDue();
    setMode(mode);
    if (playedFramesBehind() - framesDroppedWhilePlaying() == 1) {
        m_renderedSinceRequest = false;
        setWaiting(Waiting::HeldFrame);
        return false;
    }
    keepPlayedFrames();
    return true;
}

// How many frames the engine has moved on since playing started beyond those
// shown: the ones it dropped, and one it has in hand but not shown yet; -1
// when that cannot be told in whole frames.
long MediaDevice::playedFramesBehind() const
{
    if (!m_played.isRecording() || !m_mpv)
        return -1;
    const double fps = m_mpv->property("container-fps").toDouble();
    const double durations = (enginePosition() - m_played.start) * fps;
    const long whole = std::lround(durations);
    if (!(fps > 0.0) || whole <= 0 || std::abs(durations - double(whole)) > 0.25)
        return -1;
    return whole - m_played.count;
}

// Gives the frames shown while playing their positions and keeps them.
// Playing shows frames one after the other at their own pace, so the engine's
// position while it plays says little about the frame being drawn. Once
// paused, it is that of the last frame shown (or, should the frame the engine
// held never have come, of the one after it, which the engine then shows
// first when it goes on). The frames in between are taken as evenly spaced,
// which holds only when no frame was dropped or held longer: the engine must
// then have moved on by as many frame durations as frames were shown. If it
// has not, nothing is kept and Back asks the engine.
void MediaDevice::keepPlayedFrames()
{
    const long behind = playedFramesBehind();
    const bool dropped = framesDroppedWhilePlaying() > 0;
    PlayedFrames played = std::exchange(m_played, {});
    m_history.clear();
    if (played.count == 0 || dropped || behind < 0 || behind > 1)
        return;
    const double spacing = (enginePosition() - played.start) / double(played.count + behind);
    std::deque<FrameHistory::Frame> frames;
    const int first = played.count + 1 - int(played.pictures.size());
    for (int i = 0; i < int(played.pictures.size()); ++i)
        frames.push_back({std::move(played.pictures[i]), played.start + spacing * (first + i)});
    m_history.replace(std::move(frames));
}

// Keeps a copy of the frame just drawn while playing, in the memory of the
// oldest one once PlayedFramesKept are kept.
void MediaDevice::recordPlayedFrame()
{
    QImage picture;
    if (int(m_played.pictures.size()) >= PlayedFramesKept) {
        picture = std::move(m_played.pictures.front());
        m_played.pictures.pop_front();
    }
    if (picture.isNull())
        picture = QImage(m_frameSize, QImage::Format_RGB32);
    const qsizetype rowBytes = m_frameSize.width() * 4;
    for (int y = 0; y < m_frameSize.height(); ++y)
        std::memcpy(picture.scanLine(y), m_pixels.get() + y * m_stride, rowBytes);
    m_played.pictures.push_back(std::move(picture));
    ++m_played.count;
}

void MediaDevice::setWaiting(Waiting waiting)
{
    m_waiting = waiting;
    if (waiting == Waiting::Nothing) {
        m_watchdog.stop();
        const Pending finished = std::exchange(m_pending, Pending::None);
        if (finished != Pending::None)
            keepShownFrame(finished);
        if (!m_queue.empty())
            QMetaObject::invokeMethod(this, &MediaDevice::runQueue, Qt::QueuedConnection);
        else
            emit settled();
    } else {
        m_watchdog.start(waiting == Waiting::HeldFrame ? HeldFrameTimeoutMs : RequestTimeoutMs);
    }
}

// A seek is finished when the engine has restarted playback and the frame it
// landed on has been rendered (the two may come in either order). A step is
// finished when the engine has paused again after showing the next frame, or
// when it ran into the end of the file.
void MediaDevice::checkFinished()
{
    const bool frameDone = m_renderedSinceRequest || !m_hasVideo;
    if (m_waiting == Waiting::Restart && m_restartSeen && frameDone)
        setWaiting(Waiting::Nothing);
    else if (m_waiting == Waiting::Step && ((m_renderedSinceRequest && m_enginePaused) || m_eofReached))
        setWaiting(Waiting::Nothing);
    else if (m_waiting == Waiting::HeldFrame && m_renderedSinceRequest) {
        keepPlayedFrames();
        setWaiting(Waiting::Nothing);
    }
}

void MediaDevice::processEvents()
{
    if (!m_mpv)
        return;
    for (;;) {
        const mpv_event *event = mpv_wait_event(m_mpv->get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MediaDevice::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<mpv_event_property *>(event.data);
        if (property->format != MPV_FORMAT_FLAG)
            break;
        const bool value = *static_cast<int *>(property->data) != 0;
        if (std::strcmp(property->name, "pause") == 0) {
            m_enginePaused = value;
        } else if (std::strcmp(property->name, "eof-reached") == 0) {
            m_eofReached = value;
            // Playback ran to the end: the last frame stays on screen.
            if (value && m_mode == Mode::Playing) {
                renderIfDue();
                keepPlayedFrames();
                setMode(Mode::Stopped);
            }
        }
        checkFinished();
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        m_restartSeen = true;
        checkFinished();
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<mpv_event_end_file *>(event.data);
        if (end->reason == MPV_END_FILE_REASON_ERROR && isOpen()) {
            m_queue.clear();
            setWaiting(Waiting::Nothing);
        }
        break;
    }
    default:
        break;
    }
}

void MediaDevice::renderIfDue()
{
    if (!m_render)
        return;
    if (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME)
        render();
}

void MediaDevice::render()
{
    bool newFrame = false;
    if (!drawNextFrame(m_render, m_frameSize, m_pixels.get(), m_stride, newFrame))
        return;

    if (!m_hasVideo || !isOpen())
        return;
    // While a kept frame is shown the engine's own picture stays hidden, also
    // while the engine is brought to it: it may first show a frame it held.
    if (!m_engineOnCursor) {
        if (newFrame && m_pending == Pending::Sync) {
            m_renderedSinceRequest = true;
            checkFinished();
        }
        return;
    }
    m_frame = engineFrame();
    if (newFrame) {
        m_renderedSinceRequest = true;
        if (m_played.isRecording() && (m_mode == Mode::Playing || m_waiting == Waiting::HeldFrame))
            recordPlayedFrame();
        // The engine moved on by itself, not asked to: the kept frames no
        // longer lead up to the frame shown.
        else if (m_mode != Mode::Playing && m_waiting == Waiting::Nothing && m_queue.empty())
            m_history.clear();
    }
    emit frameChanged();
    checkFinished();
}

void MediaDevice::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}
