// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/colour_placement.h"
#include "protocol/engine_messages.h"

#include <QtGlobal>
#include <QObject>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>

class MediaEngine;
struct mpv_render_context;
struct mpv_render_frame_info;

// Draws the engine's pictures in software, scaled to fill a fixed size
// whatever the video's own size and aspect, and turned upright by the
// rotation stored with the video. It owns the engine's render context, which
// must go before the engine. It draws into memory it is given: a slot of the
// memory the engine process shares with the program.
// What the engine's test modes change in the drawing, as on a machine too
// busy to draw in time: each picture's drawing takes heldMs more; every
// unsureEvery-th new frame drawn while playing is taken as drawn too late to
// be sure which frame it is (see FrameRenderer::draw()), and left out;
// with unsureAtRest, so is every new frame drawn after it was asked about
// while the engine is paused, and the frame held is then drawn again.
struct DrawingTestMode
{
    int heldMs = 0;
    int unsureEvery = 0;
    bool unsureAtRest = false;
};

class FrameRenderer : public QObject
{
    Q_OBJECT

public:
    // What a call to draw() did.
    using Drawn = EngineMessages::Drawn;

    // The render API pictures are drawn with: libmpv's software renderer,
    // or, for the engine's test mode of a renderer that cannot be made, one
    // libmpv does not have.
    enum class Api { Software, Missing };

    // Throws MediaEngine::Refused when the engine cannot draw in software.
    FrameRenderer(MediaEngine &engine, QSize size, Api api = Api::Software, DrawingTestMode testMode = {},
                  QObject *parent = nullptr);
    ~FrameRenderer() override;

    // The clockwise turn, in degrees (0, 90, 180 or 270), given to every
    // picture drawn from now on.
    void setRotation(int degrees) { m_rotation = degrees; }
    // Whether the engine has a picture to draw.
    bool isDue();
    // How long the engine's video output has waited for the picture due to
    // be drawn, in milliseconds; it gives the picture up after 200.
    qint64 dueForMs() const;
    // Draws the engine's next picture when one is due, a new video frame or
    // the one shown drawn again, in the frame slots' form
    // (protocol/frame_slots.h) into rows of stride() bytes at into.
    Drawn drawIfDue(uchar *into);
    qsizetype stride() const { return m_stride; }
    // The position in seconds of the video frame last drawn as a new frame,
    // asked of the engine while that frame waited to be drawn (see draw()):
    // the frame's own, or the next frame's where the engine had already
    // taken that in hand; NaN when the engine may have given the frame up
    // meanwhile, so that the picture drawn may be of another frame than the
    // position names. At rest, such a picture is drawn again as the frame the
    // engine holds, and this is that frame's position.
    double drawnPosition() const { return m_drawnPosition; }
    // How many frames on from the new frame drawn before it the one last
    // drawn is, as the engine's video output was handed them: 1, and one
    // more for each frame it left out between; 0 where that cannot be told.
    std::uint32_t framesOn() const { return m_framesOn; }

signals:
    // The engine has a picture to draw; drawIfDue() draws it.
    void frameDue();

private:
    Drawn draw(uchar *into);
    // The picture the engine's video output hands over next, if any.
    bool nextFrame(mpv_render_frame_info &info);
    // Draws the picture handed over, or the one held, at size into target.
    bool render(uchar *target, QSize size);
    double restingPosition(uchar *target, QSize size);

    MediaEngine &m_engine;
    mpv_render_context *m_render = nullptr;
    QSize m_size;
    // A frame slot's rows.
    qsizetype m_stride;
    // The picture as the engine drew it, before it is turned upright.
    std::unique_ptr<uchar, void (*)(void *)> m_unturned;
    int m_rotation = 0;
    const DrawingTestMode m_testMode;
    // New frames drawn while playing, for the test mode.
    long m_playedDrawn = 0;
    // The colour put back under the brightness of each picture drawn, for
    // the picture the engine hands over and the size it is drawn at.
    ColourPlacement m_placement;
    ColourPlacement::Stored m_stored;
    QSize m_drawnSize;
    bool m_due = false;
    double m_drawnPosition = 0.0;
    std::uint32_t m_framesOn = 0;
    // The engine's count of frames not drawn when the last new frame was
    // drawn, and whether it was known then.
    long m_givenUpAtLast = 0;
    bool m_countKnown = false;
    // When the engine's video output last handed a picture over, in
    // steady-clock nanoseconds: it gives a picture up no sooner than a fifth
    // of a second after that.
    std::atomic<std::int64_t> m_handedOver{0};
};
