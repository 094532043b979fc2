// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>

class MediaDevice;

// The place where the media device's picture appears: a child of the display
// window laid over its display rectangle. It takes no input and paints the
// device's current frame over the whole rectangle, so a copy of the window's
// pixels there is the picture the user sees.
class VideoSurface : public QWidget
{
    Q_OBJECT

public:
    VideoSurface(const MediaDevice &device, QWidget *display);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const MediaDevice &m_device;
};
