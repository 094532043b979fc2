// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/video_surface.h"

#include "program/media/media_device.h"

#include <QPainter>

VideoSurface::VideoSurface(const MediaDevice &device, QWidget *videoArea)
    : QWidget(videoArea)
    , m_device(device)
{
    setGeometry(videoArea->rect());
    setObjectName(QStringLiteral("VideoSurface"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    connect(&device, &MediaDevice::frameChanged, this, qOverload<>(&QWidget::update));
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    const QImage frame = m_device.frame();
    if (frame.isNull())
        return; // nothing shown yet: the window background stays visible
    QPainter painter(this);
    // No smoothing: on a scaled screen every frame pixel becomes a block of
    // equal pixels, so the picture can be copied back exactly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), drawable(frame));
}

// The device's frames are RGB888 pictures. Qt paints those converting them
// row by row, in parts handed to its worker threads, where an RGB32 picture
// is copied straight onto the window: each frame is made RGB32 once, when it
// is first painted.
const QImage &VideoSurface::drawable(const QImage &frame)
{
    if (frame.format() == QImage::Format_RGB32)
        return frame;
    if (frame.cacheKey() != m_drawableOf || m_drawable.isNull()) {
        m_drawable = frame.convertToFormat(QImage::Format_RGB32);
        m_drawableOf = frame.cacheKey();
    }
    return m_drawable;
}
