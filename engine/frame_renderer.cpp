// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frame_renderer.h"

#include "engine/media_engine.h"

#include <mpv/render.h>

#include <QMetaObject>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <limits>
#include <thread>

namespace {

std::unique_ptr<uchar, void (*)(void *)> alignedRows(qsizetype bytes)
{
    return {static_cast<uchar *>(std::aligned_alloc(64, std::size_t(bytes))), std::free};
}

// Turns a picture clockwise by degrees (90, 180 or 270) from one buffer
// into another whose size, to, is the turned picture's; both have rows of
// stride bytes.
void turn(const uchar *from, uchar *to, QSize size, qsizetype stride, int degrees)
{
    const bool quarter = degrees != 180;
    const int fromWidth = quarter ? size.height() : size.width();
    const int fromHeight = quarter ? size.width() : size.height();
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(to + y * stride);
        for (int x = 0; x < size.width(); ++x) {
            int fromX = fromWidth - 1 - x, fromY = fromHeight - 1 - y;
            if (degrees == 90) {
                fromX = y;
                fromY = fromHeight - 1 - x;
            } else if (degrees == 270) {
                fromX = fromWidth - 1 - y;
                fromY = x;
            }
            row[x] = reinterpret_cast<const quint32 *>(from + fromY * stride)[fromX];
        }
    }
}

std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The engine's video output gives a picture up when it has waited 200 ms
// from its handing over to be drawn; a picture drawn sooner than this was
// not given up.
constexpr std::int64_t SurelyNotGivenUpNs = 150'000'000;

} // namespace

FrameRenderer::FrameRenderer(MediaEngine &engine, QSize size, Api api, DrawingTestMode testMode, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_size(size)
    , m_stride(qsizetype(EngineMessages::strideOf(size.width(), size.height())))
    , m_unturned(alignedRows(qsizetype(EngineMessages::slotBytes(size.width(), size.height()))))
    , m_testMode(testMode)
{
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api == Api::Software ? MPV_RENDER_API_TYPE_SW : "missing")},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, engine.handle(), params) < 0)
        throw MediaEngine::Refused{EngineMessages::Refusal::CannotDraw};
    mpv_render_context_set_update_callback(m_render, [](void *context) {
        static_cast<FrameRenderer *>(context)->m_handedOver = steadyNow();
        QMetaObject::invokeMethod(static_cast<FrameRenderer *>(context), &FrameRenderer::frameDue,
                                  Qt::QueuedConnection);
    }, this);
}

// The callback is cleared before the context goes, so none reaches this
// object afterwards.
FrameRenderer::~FrameRenderer()
{
    mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
    mpv_render_context_free(m_render);
}

// The engine's word that a frame is due is taken once; it stays due until
// drawn.
bool FrameRenderer::isDue()
{
    if (!m_due)
        m_due = mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME;
    return m_due;
}

qint64 FrameRenderer::dueForMs() const
{
    return (steadyNow() - m_handedOver) / 1'000'000;
}

FrameRenderer::Drawn FrameRenderer::drawIfDue(uchar *into)
{
    if (!isDue())
        return Drawn::Nothing;
    m_due = false;
    return draw(into);
}

// The picture fills the area whatever its own shape, so the stored picture
// scaled to the area turned (a quarter turn swaps its width and height) and
// then turned is the upright picture scaled to fill the area.
//
// A new frame goes with the engine's position and its count of frames not
// drawn, both asked while that frame waits here to be drawn. The engine's
// video output is handed every frame in turn and either leaves it out (late)
// or hands it over to be drawn, one at a time, and waits until it is drawn;
// it counts each frame left out, and each it gave up on after 200 ms of
// waiting. So the count asked while a frame waits is that of the frames
// before it, and the difference of two such counts, plus one, is how many
// frames on the second frame is from the first: the frames played are named
// exactly whatever the load (framesOn()). The position is less sure: it is
// the time of the frame last handed to the video output, which can take one
// frame beyond the one waiting here, so it is this frame's, or, when the
// engine drew late and is already on with the next frame, the next one's.
//
// Should the output give the frame up between the asking and the drawing,
// another picture may be drawn than the one asked about: that cannot be,
// when the drawing was done within SurelyNotGivenUpNs of the handing over,
// or when the count did not move meanwhile; otherwise the picture's frame is
// unsure (NaN) and the count starts again. That is the rule while playing,
// where the count of frames played depends on it. At rest (after a step or
// a pause), where a picture far larger than the area takes longer to draw
// than the output waits, the frame the engine holds is drawn again and named
// by its position instead (restingPosition()): otherwise the frame a step
// led to would never be sent.
//
// After a seek or a load, the engine's core waits until the first frame is
// drawn, and every question meanwhile waits for that (until the output gives
// the frame up): the frame is drawn first, and the questions follow. Paused
// there, they name the frame drawn.
FrameRenderer::Drawn FrameRenderer::draw(uchar *into)
{
    const std::int64_t handedOver = m_handedOver;
    mpv_render_frame_info info{};
    if (!nextFrame(info))
        return Drawn::Nothing;
    const bool newFrame = !(info.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));
    const bool askFirst = newFrame && !m_engine.awaitsFirstFrame();
    double position = m_drawnPosition;
    long givenUp = 0;
    // The questions can wait for the engine's core: should the frame have
    // been given up meanwhile, the answers are not about the picture the
    // renderer has now. While playing, the next frame handed over is drawn
    // instead; at rest, the frame given up is the one held.
    bool givenUpWhileAsked = false;
    if (askFirst) {
        givenUp = m_engine.framesGivenUp();
        position = m_engine.positionNow();
        mpv_render_frame_info still{};
        givenUpWhileAsked = !nextFrame(still) || still.target_time != info.target_time;
    }

    uchar *target = m_rotation ? m_unturned.get() : into;
    const bool quarterTurn = m_rotation == 90 || m_rotation == 270;
    const QSize drawnSize = quarterTurn ? m_size.transposed() : m_size;
    bool drawnAgain = givenUpWhileAsked;
    if (givenUpWhileAsked) {
        position = restingPosition(target, drawnSize);
        if (!std::isfinite(position))
            return Drawn::Nothing;
    } else if (!render(target, drawnSize)) {
        return Drawn::Nothing;
    }
    if (m_testMode.heldMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_testMode.heldMs));
    const bool drawnInTime = steadyNow() - handedOver < SurelyNotGivenUpNs;
    if (newFrame) {
        bool sure = true;
        if (givenUpWhileAsked) {
            sure = false;
        } else if (askFirst) {
            sure = drawnInTime || m_engine.framesGivenUp() == givenUp;
            if (m_testMode.unsureEvery > 0 && !m_engine.isPaused() && ++m_playedDrawn % m_testMode.unsureEvery == 0)
                sure = false;
            if (m_testMode.unsureAtRest && m_engine.pausedNow())
                sure = false;
            if (!sure) {
                position = restingPosition(target, drawnSize);
                drawnAgain = std::isfinite(position);
            }
        } else {
            givenUp = m_engine.framesGivenUp();
            position = m_engine.positionNow();
        }
        m_framesOn = sure && m_countKnown && givenUp >= m_givenUpAtLast ? std::uint32_t(1 + givenUp - m_givenUpAtLast)
                                                                         : 0;
        m_countKnown = sure;
        m_givenUpAtLast = givenUp;
        // A picture drawn again at rest goes with the position asked about
        // it; the count of frames on starts again after it.
        m_drawnPosition = drawnAgain              ? position
                        : !sure                   ? std::numeric_limits<double>::quiet_NaN()
                        : std::isfinite(position) ? position
                                                  : 0.0;
    }
    // Asked once the frame is drawn: the engine's core may wait for that.
    // A frame drawn again is of the picture last asked about.
    if (newFrame || drawnSize != m_drawnSize) {
        const ColourPlacement::Stored stored = m_engine.storedPicture();
        if (stored != m_stored || drawnSize != m_drawnSize) {
            m_placement = ColourPlacement(stored, drawnSize);
            m_stored = stored;
            m_drawnSize = drawnSize;
        }
    }
    m_placement.apply(target, m_stride);
    // The fourth byte of each pixel carries nothing: the program takes the
    // other three.
    if (m_rotation)
        turn(m_unturned.get(), into, m_size, m_stride, m_rotation);
    return newFrame ? Drawn::NewFrame : Drawn::Again;
}

bool FrameRenderer::nextFrame(mpv_render_frame_info &info)
{
    info = {};
    mpv_render_param query = {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    return mpv_render_context_get_info(m_render, query) >= 0 && (info.flags & MPV_RENDER_FRAME_INFO_PRESENT);
}

bool FrameRenderer::render(uchar *target, QSize size)
{
    int dimensions[2] = {size.width(), size.height()};
    std::size_t stride = std::size_t(m_stride);
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dimensions},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>(EngineMessages::SlotPixelFormat)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, target},
        // Render now: the engine already hands frames over at their time.
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    return mpv_render_context_render(m_render, params) >= 0;
}

// The render API takes the frame its video output hands over as it starts
// drawing, and draws the frame the output holds when none is handed over:
// paused, the one the engine stands on, whose position it names, or a
// picture of it drawn again. A frame handed over and given up while a
// picture took long to draw is held in that one's place, so the picture
// drawn may not be the frame held. At rest, the frame held is drawn again,
// between two askings of the position that find the engine paused, with no
// new frame handed over and on the same frame: picture and position are of
// the same frame. NaN when the engine is not at rest, or moved meanwhile.
double FrameRenderer::restingPosition(uchar *target, QSize size)
{
    const auto atRest = [this] {
        mpv_render_frame_info pending{};
        return m_engine.pausedNow()
               && (!nextFrame(pending)
                   || (pending.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT)));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!atRest())
        return nan;
    const double position = m_engine.positionNow();
    if (!std::isfinite(position) || !render(target, size) || !atRest() || m_engine.positionNow() != position)
        return nan;
    return position;
}
