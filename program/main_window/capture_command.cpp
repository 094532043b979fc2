// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/widgets/position_readout.h"
#include "program/media/media_device.h"
#include "program/widgets/picture_box.h"
#include "program/widgets/video_surface.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

// "&capture": copies the pixels that the video area (200 x 200) shows at this
// moment (the video picture, or the window's background where none is shown)
// through the capture bitmap into the preview, and makes saving available.
// Under the preview it names the frame captured.
void TForm1::captureCommand()
{
    // While playing, the picture shown is named by counting the frames
    // played; where the engine could not tell how many frames on a picture
    // was, it is named by the engine's position, which can be the next
    // frame's. The capture would then be labelled with another frame than
    // it holds: playing pauses first, and the frame it rests on, named
    // exactly, is captured.
    if (m_device->mode() == MediaDevice::Mode::Playing && !m_device->pictureCounted())
        settleOnShownFrame();
    const QRect area = videoArea();
    // A new capture bitmap; the one it replaces is released here.
    m_captureBitmap = std::make_unique<QImage>(area.size(), QImage::Format_RGB32);

    // The main window's pixels in the video area as they are painted on
    // screen, the video surface the media device draws into included. On a
    // scaled screen they come in device pixels (400 x 400 at a scale of 2),
    // each pixel the user sees a block of equal device pixels; one pixel of
    // each block, taken without smoothing, gives back the 200 x 200 picture
    // of the whole area.
    QImage shown = grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != area.size())
        shown = shown.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    shown.setDevicePixelRatio(1);

    // A plain copy, pixel for pixel.
    QPainter painter(m_captureBitmap.get());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), shown);
    painter.end();

    Image1()->setPicture(*m_captureBitmap);
    Button4()->setEnabled(true);

    // Which frame the preview holds, so a saved file can be matched to it;
    // nothing for a capture of the window's background.
    const bool frameShown = m_surface && !m_device->frame().isNull();
    CaptureLabel1()->setText(frameShown ? capturedFrameLabel(m_device->framePositionBlocking()) : QString());
    CaptureLabel1()->setAccessibleName(frameShown ? QStringLiteral("Captured frame: %1").arg(CaptureLabel1()->text())
                                                  : QStringLiteral("Captured frame: not known"));
    // The frame the preview holds, for exporting it at its own size.
    m_captured = frameShown ? FrameSource{m_openPath, m_device->framePositionBlocking().frame, m_device->framePositionBlocking().seconds}
                            : FrameSource{};
    updateExportActions();
}
