// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/widgets/media_buttons.h"

#include <QWidget>
#include <array>

class QKeyEvent;
class QToolButton;

// The media-player bar: a row of nine buttons (play, pause, stop, next, prev,
// step, back, record, eject). It knows no device: a click emits what the user
// asked for, and whoever owns the device connects those signals to it and
// tells the bar where the device stands (setState), from which the bar
// enables the buttons that make sense. With no file open every button is
// disabled.
class MediaPlayerBar : public QWidget
{
    Q_OBJECT

public:
    explicit MediaPlayerBar(QWidget *parent = nullptr);

    // Where the device stands: whether a file is open, whether it plays or
    // is paused (neither: stopped), and whether it has pictures, which a
    // sound-only file has not.
    struct State
    {
        bool open = false;
        bool playing = false;
        bool paused = false;
        bool hasFrames = false;
    };
    // Enables the buttons that suit a device standing so.
    void setState(const State &state);

    QToolButton *button(MediaButton which) const { return m_buttons[int(which)]; }

    // The keys that work the bar from the window it stands in (the table in
    // media_buttons.cpp): P plays (or, while playing, pauses), "." steps,
    // "," steps back, Home goes to the first frame and End to the last. Each
    // presses its button as a click does; a disabled button ignores it. True
    // when the key is one of them, whether a button took it or not.
    bool pressForKey(const QKeyEvent &event);

signals:
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void step();
    void back();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutButtons();

    std::array<QToolButton *, MediaButtonCount> m_buttons{};
};
