// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/media_player_bar.h"

#include "platform/handler_guard.h"
#include "platform/video_surface.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QToolButton>

namespace {

QString tooltip(MediaButton button)
{
    switch (button) {
    case MediaButton::Play: return QStringLiteral("Play (key P; P again pauses)");
    case MediaButton::Pause: return QStringLiteral("Pause (press again to go on; key P)");
    case MediaButton::Stop: return QStringLiteral("Stop");
    case MediaButton::Next: return QStringLiteral("Next: to the last frame (key End)");
    case MediaButton::Prev: return QStringLiteral("Prev: to the first frame (key Home)");
    case MediaButton::Step: return QStringLiteral("Step: one frame forward (key .)");
    case MediaButton::Back: return QStringLiteral("Back: one frame back (key ,)");
    case MediaButton::Record: return QStringLiteral("Record (a video file cannot be recorded into)");
    case MediaButton::Eject: return QStringLiteral("Eject (a video file cannot be ejected)");
    }
    return {};
}

} // namespace

MediaPlayerBar::MediaPlayerBar(QWidget *parent)
    : QWidget(parent)
{
    for (int i = 0; i < MediaButtonCount; ++i) {
        const auto which = MediaButton(i);
        auto *button = new QToolButton(this);
        button->setObjectName(mediaButtonName(which));
        button->setIcon(mediaButtonGlyph(which));
        button->setToolTip(tooltip(which));
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QToolButton::clicked, this, [this, which] { press(which); });
        m_buttons[i] = button;
    }
    connect(&m_device, &MediaDevice::modeChanged, this, &MediaPlayerBar::autoEnable);
    layOutButtons();
    autoEnable();
}

MediaPlayerBar::~MediaPlayerBar()
{
    delete m_surface;
}

void MediaPlayerBar::open()
{
    delete m_surface;
    m_display = nullptr;
    try {
        m_device.open(m_fileName);
    } catch (...) {
        autoEnable();
        throw;
    }
    autoEnable();
}

void MediaPlayerBar::setDisplay(QWidget *window)
{
    m_display = window;
    placeSurface();
}

void MediaPlayerBar::setDisplayRect(const QRect &rect)
{
    m_displayRect = rect;
    placeSurface();
}

// Puts the picture into the display window: only a file with pictures gets
// a surface there, so a sound-only file leaves the window as it was.
void MediaPlayerBar::placeSurface()
{
    if (!m_display || !m_device.isOpen() || !m_device.hasVideo()) {
        delete m_surface;
        return;
    }
    if (!m_surface || m_surface->parentWidget() != m_display) {
        delete m_surface;
        m_surface = new VideoSurface(m_device, m_display);
    }
    m_surface->setGeometry(m_displayRect.isValid() ? m_displayRect : m_display->rect());
    m_surface->show();
}

void MediaPlayerBar::press(MediaButton which)
{
    runGuarded([&] {
        switch (which) {
        case MediaButton::Play: m_device.play(); break;
        case MediaButton::Pause: m_device.pause(); break;
        case MediaButton::Stop: m_device.stop(); break;
        case MediaButton::Next: m_device.toEnd(); break;
        case MediaButton::Prev: m_device.toStart(); break;
        case MediaButton::Step: m_device.stepForward(); break;
        case MediaButton::Back: m_device.stepBack(); break;
        case MediaButton::Record:
        case MediaButton::Eject:
            break;
        }
    });
}

bool MediaPlayerBar::pressButton(MediaButton which)
{
    QToolButton *target = button(which);
    if (!target->isEnabled())
        return false;
    target->click();
    return true;
}

bool MediaPlayerBar::pressForKey(const QKeyEvent &event)
{
    // Shift is let through: some keyboards need it for "." or ",". The
    // keypad's keys count as the same keys.
    if (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_P:
        // While playing, Play is off and Pause on; with no file, both off.
        if (!pressButton(MediaButton::Play))
            pressButton(MediaButton::Pause);
        return true;
    case Qt::Key_Period: pressButton(MediaButton::Step); return true;
    case Qt::Key_Comma: pressButton(MediaButton::Back); return true;
    case Qt::Key_Home: pressButton(MediaButton::Prev); return true;
    case Qt::Key_End: pressButton(MediaButton::Next); return true;
    default: return false;
    }
}

// Enables the buttons that make sense for the open file in its mode. A file
// can be neither recorded into nor ejected, so Record and Eject stay off; a
// file without pictures has no frames to step through.
void MediaPlayerBar::autoEnable()
{
    using Mode = MediaDevice::Mode;
    const Mode mode = m_device.mode();
    const bool open = mode != Mode::NotOpen;
    const bool frames = open && m_device.hasVideo();
    const bool running = mode == Mode::Playing || mode == Mode::Paused;
    auto enable = [this](MediaButton which, bool on) { button(which)->setEnabled(on); };
    enable(MediaButton::Play, open && mode != Mode::Playing);
    enable(MediaButton::Pause, running);
    enable(MediaButton::Stop, running);
    enable(MediaButton::Next, open);
    enable(MediaButton::Prev, open);
    enable(MediaButton::Step, frames);
    enable(MediaButton::Back, frames);
    enable(MediaButton::Record, false);
    enable(MediaButton::Eject, false);
}

void MediaPlayerBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutButtons();
}

// Nine equal buttons across the bar's whole width; the pixels left over by
// the division go one each to the first buttons.
void MediaPlayerBar::layOutButtons()
{
    const int base = width() / MediaButtonCount;
    int extra = width() % MediaButtonCount;
    int x = 0;
    for (QToolButton *button : m_buttons) {
        const int w = base + (extra > 0 ? 1 : 0);
        if (extra > 0)
            --extra;
        button->setGeometry(x, 0, w, height());
        x += w;
    }
}
