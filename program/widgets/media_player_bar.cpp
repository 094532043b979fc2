// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/media_player_bar.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QToolButton>

namespace {

using Request = void (MediaPlayerBar::*)();

// What a click on a button asks for; Record and Eject ask nothing.
Request requestOf(MediaButton which)
{
    switch (which) {
    case MediaButton::Play:
        return &MediaPlayerBar::play;
    case MediaButton::Pause:
        return &MediaPlayerBar::pause;
    case MediaButton::Stop:
        return &MediaPlayerBar::stop;
    case MediaButton::Next:
        return &MediaPlayerBar::next;
    case MediaButton::Prev:
        return &MediaPlayerBar::previous;
    case MediaButton::Step:
        return &MediaPlayerBar::step;
    case MediaButton::Back:
        return &MediaPlayerBar::back;
    case MediaButton::Record:
    case MediaButton::Eject:
        break;
    }
    return nullptr;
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
        button->setToolTip(QString::fromUtf8(mediaButtonInfo(which).tooltip));
        button->setFocusPolicy(Qt::TabFocus);
        if (const Request request = requestOf(which))
            connect(button, &QToolButton::clicked, this, request);
        m_buttons[i] = button;
    }
    layOutButtons();
    setState({});
}

bool MediaPlayerBar::pressForKey(const QKeyEvent &event)
{
    // Shift is let through: some keyboards need it for "." or ",". The
    // keypad's keys count as the same keys.
    if (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    bool known = false;
    for (int i = 0; i < MediaButtonCount; ++i) {
        if (mediaButtonInfo(MediaButton(i)).key != event.key())
            continue;
        known = true;
        // Of the buttons that share a key, the first one that is on.
        if (m_buttons[i]->isEnabled()) {
            m_buttons[i]->click();
            break;
        }
    }
    return known;
}

// A file can be neither recorded into nor ejected, so Record and Eject stay
// off; a file without pictures has no frames to step through.
void MediaPlayerBar::setState(const State &state)
{
    const bool open = state.open;
    const bool frames = open && state.hasFrames;
    const bool running = open && (state.playing || state.paused);
    auto enable = [this](MediaButton which, bool on) { button(which)->setEnabled(on); };
    enable(MediaButton::Play, open && !state.playing);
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
