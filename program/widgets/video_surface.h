// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

class MediaDevice;

// The place where the media device's picture appears: a child of the
// window's video area that covers it whole. It takes no input and paints the
// device's current frame over all of itself, so a copy of the window's
// pixels there is the picture the user sees.
class VideoSurface : public QWidget
{
    Q_OBJECT

public:
    VideoSurface(const MediaDevice &device, QWidget *videoArea);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &drawable(const QImage &frame);

    const MediaDevice &m_device;
    // The frame shown, as an RGB32 picture, and which frame it was made from.
    QImage m_drawable;
    qint64 m_drawableOf = 0;
};
