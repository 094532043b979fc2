// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <memory>

class MediaEngine;
struct mpv_render_context;

// Draws the engine's pictures in software, scaled to fill a fixed size
// whatever the video's own size and aspect, and turned upright by the
// rotation stored with the video. It owns the engine's render context, which
// must go before the engine. The pictures it hands out are copies of their
// own: drawing the next frame changes none of them.
class FrameRenderer : public QObject
{
    Q_OBJECT

public:
    // What a call to draw() did.
    enum class Drawn { Nothing, Again, NewFrame };

    // Throws PlatformError when the engine cannot draw in software.
    FrameRenderer(MediaEngine &engine, QSize size, QObject *parent = nullptr);
    ~FrameRenderer() override;

    // The clockwise turn, in degrees (0, 90, 180 or 270), given to every
    // picture drawn from now on.
    void setRotation(int degrees) { m_rotation = degrees; }
    // Draws the engine's next picture when one is due: a new video frame, or
    // the one shown drawn again.
    Drawn drawIfDue();
    // The last picture drawn, as a plain RGB32 picture; null before the first.
    // It is copied into the memory of spare when spare is a picture of that
    // size that nothing else holds: a playing video then reuses the memory of
    // the frames it lets go instead of asking the system for fresh memory 25
    // or more times a second.
    QImage picture(QImage spare = {}) const;

signals:
    // The engine has a picture to draw; drawIfDue() draws it.
    void frameDue();

private:
    Drawn draw();

    mpv_render_context *m_render = nullptr;
    QSize m_size;
    // Rows padded to 64 bytes: the software renderer wants aligned rows.
    qsizetype m_stride;
    std::unique_ptr<uchar, void (*)(void *)> m_pixels;
    // The picture as the engine drew it, before it is turned upright.
    std::unique_ptr<uchar, void (*)(void *)> m_unturned;
    int m_rotation = 0;
    bool m_drawnOnce = false;
};
