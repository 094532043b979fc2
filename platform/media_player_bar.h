// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/media_bar_glyphs.h"
#include "platform/media_device.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>

class QKeyEvent;
class QToolButton;
class VideoSurface;

// The media-player bar: a row of nine buttons (play, pause, stop, next, prev,
// step, back, record, eject) over the media device it owns. Set FileName,
// open(), then give it a Display window and a display rectangle to show the
// picture there. With AutoEnable the bar enables the buttons that suit the
// open file and its mode; with no file open every button is disabled.
class MediaPlayerBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)

public:
    explicit MediaPlayerBar(QWidget *parent = nullptr);
    ~MediaPlayerBar() override;

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &path) { m_fileName = path; }

    // Closes the open file, if any, then opens FileName. Throws PlatformError
    // with the reason when it cannot be opened; no file is open then.
    void open();

    // The window the picture is drawn into; a file without pictures ignores it.
    QWidget *display() const { return m_display; }
    void setDisplay(QWidget *window);
    // Where in the display window the picture goes, scaled to fill it.
    void setDisplayRect(const QRect &rect);
    QRect displayRect() const { return m_displayRect; }

    MediaDevice &device() { return m_device; }
    const MediaDevice &device() const { return m_device; }
    QToolButton *button(MediaButton which) const { return m_buttons[int(which)]; }

    // Presses a button the way a click on it does, through the same handler.
    // A disabled button ignores it, as it ignores a click. True when the
    // button was pressed.
    bool pressButton(MediaButton which);

    // The keys that work the bar from the window it stands in: P plays (or,
    // while playing, pauses), "." steps, "," steps back, Home goes to the
    // first frame and End to the last. Each presses its button as above. True
    // when the key is one of them, whether its button took it or not.
    bool pressForKey(const QKeyEvent &event);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void press(MediaButton which);
    void autoEnable();
    void placeSurface();
    void layOutButtons();

    MediaDevice m_device;
    QString m_fileName;
    QPointer<QWidget> m_display;
    QRect m_displayRect;
    QPointer<VideoSurface> m_surface;
    std::array<QToolButton *, MediaButtonCount> m_buttons{};
};
