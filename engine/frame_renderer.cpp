// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frame_renderer.h"

#include "engine/media_engine.h"

#include <mpv/render.h>

#include <QMetaObject>
#include <cstdlib>
#include <cstring>
#include <algorithm>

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

} // namespace

FrameRenderer::FrameRenderer(MediaEngine &engine, QSize size, Api api, QObject *parent)
    : QObject(parent)
    , m_size(size)
    , m_stride(qsizetype(EngineMessages::strideOf(size.width(), size.height())))
    , m_unturned(alignedRows(qsizetype(EngineMessages::slotBytes(size.width(), size.height()))))
{
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api == Api::Software ? MPV_RENDER_API_TYPE_SW : "missing")},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, engine.handle(), params) < 0)
        throw MediaEngine::Refused{EngineMessages::Refusal::CannotDraw};
    mpv_render_context_set_update_callback(m_render, [](void *context) {
        auto *renderer = static_cast<FrameRenderer *>(context);
        std::chrono::steady_clock::rep none = 0;
        renderer->m_dueSince.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
        QMetaObject::invokeMethod(renderer, &FrameRenderer::frameDue, Qt::QueuedConnection);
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
    if (m_due)
        return true;
    auto since = m_dueSince.load();
    m_due = mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME;
    // A word with no picture behind it does not date the next picture.
    if (!m_due)
        m_dueSince.compare_exchange_strong(since, 0);
    return m_due;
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
FrameRenderer::Drawn FrameRenderer::draw(uchar *into)
{
    mpv_render_frame_info info{};
    mpv_render_param query = {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    if (mpv_render_context_get_info(m_render, query) < 0 || !(info.flags & MPV_RENDER_FRAME_INFO_PRESENT))
        return Drawn::Nothing;
    const bool newFrame = !(info.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));
    // The engine hands over no other picture until this one is drawn: a word
    // that comes from here on is for the next.
    using Clock = std::chrono::steady_clock;
    const Clock::rep dueSince = m_dueSince.exchange(0);
    m_drawnDueAt = dueSince ? Clock::time_point(Clock::duration(dueSince)) : Clock::now();

    uchar *target = m_rotation ? m_unturned.get() : into;
    const bool quarterTurn = m_rotation == 90 || m_rotation == 270;
    int size[2] = {quarterTurn ? m_size.height() : m_size.width(), quarterTurn ? m_size.width() : m_size.height()};
    std::size_t stride = std::size_t(m_stride);
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>(EngineMessages::SlotPixelFormat)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, target},
        // Render now: the engine already hands frames over at their time.
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_render, params) < 0)
        return Drawn::Nothing;
    // The fourth byte of each pixel is left as the renderer left it: the
    // program takes the other three.
    if (m_rotation)
        turn(m_unturned.get(), into, m_size, m_stride, m_rotation);
    return newFrame ? Drawn::NewFrame : Drawn::Again;
}
