// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/widgets/position_readout.h"
#include "program/widgets/seek_bar.h"
#include "program/desktop/handler_guard.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "ui_main_window.h"

#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>

// Finding a frame in the file: the seek bar, the seek keys, the mouse wheel
// over the video area, and the readout of where the frame shown is. Every
// way goes through the same two requests, seekTo and seekBy, which do
// nothing while no file is open; the device lands each exactly on a frame.

namespace {

// The seek keys and how far each goes, in seconds.
struct SeekKey
{
    QKeyCombination key;
    double seconds;
};
const SeekKey SeekKeys[] = {
    {Qt::Key_Right, 5.0},
    {Qt::Key_Left, -5.0},
    {Qt::SHIFT | Qt::Key_Right, 1.0},
    {Qt::SHIFT | Qt::Key_Left, -1.0},
    {Qt::Key_PageDown, 60.0},
    {Qt::Key_PageUp, -60.0},
};

// One notch of a common mouse wheel.
constexpr int WheelNotch = 120;

} // namespace

void TForm1::wireSeeking()
{
    MediaDevice *device = m_device.get();
    SeekBar *bar = ui->SeekBar1;

    // The bar: a click or a let-go goes exactly there; while dragging, the
    // frame under the handle is shown as soon as the one before it is.
    connect(bar, &SeekBar::released, this, [this](double seconds) {
        m_dragTarget.reset();
        seekTo(seconds);
    });
    connect(bar, &SeekBar::dragged, this, [this, device](double seconds) {
        m_dragTarget = seconds;
        if (device->isSettled())
            seekTo(*std::exchange(m_dragTarget, std::nullopt));
    });
    connect(device, &MediaDevice::settled, this, [this, bar] {
        if (m_dragTarget && bar->isSliderDown())
            seekTo(*std::exchange(m_dragTarget, std::nullopt));
    });

    // Keys work from every control of the window; they are taken before
    // the focused control sees them (a button would move the focus on an
    // arrow key).
    for (const SeekKey &key : SeekKeys) {
        auto *shortcut = new QShortcut(QKeySequence(key.key), this);
        shortcut->setAutoRepeat(true);
        const double seconds = key.seconds;
        connect(shortcut, &QShortcut::activated, this, [this, seconds] { seekBy(seconds); });
    }
    auto *goTo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    goTo->setAutoRepeat(false);
    connect(goTo, &QShortcut::activated, this, &TForm1::goTo);

    // The wheel over the video area (the surface lets the mouse through).
    ui->VideoArea->installEventFilter(this);

    // The position of a frame a request led to is known once the request
    // has finished, which may be just after the frame is drawn.
    connect(device, &MediaDevice::frameChanged, this, &TForm1::showPosition);
    connect(device, &MediaDevice::settled, this, &TForm1::showPosition);
    connect(device, &MediaDevice::frameIndexFinished, this, &TForm1::showPosition);
    showPosition();
}

void TForm1::seekTo(double seconds)
{
    runGuarded([this, seconds] { m_device->seekTo(seconds); });
}

void TForm1::seekBy(double seconds)
{
    runGuarded([this, seconds] { m_device->seekBy(seconds); });
}

// The readout and the bar's handle follow the frame shown, while playing
// too.
void TForm1::showPosition()
{
    const MediaDevice::FramePosition at = m_device->framePositionBlocking();
    const QString readout = positionReadout(at, m_device->isOpen());
    // Just after the sound's level changed, the readout shows it instead.
    ui->PositionLabel1->setText(m_soundShown && m_soundShown->isActive() ? soundReadout() : readout);
    ui->SeekBar1->setLength(at.duration);
    ui->SeekBar1->showPosition(at.seconds);
    // A screen reader names the readout and the bar by the position, not
    // by their empty text and a bare number of milliseconds.
    const bool open = m_device->isOpen();
    ui->PositionLabel1->setAccessibleName(
        QStringLiteral("Frame shown: %1").arg(open ? readout : QStringLiteral("no video open")));
    ui->SeekBar1->setAccessibleName(
        open ? QStringLiteral("Seek bar: %1 of %2").arg(positionTime(at.seconds), positionTime(at.duration))
             : QStringLiteral("Seek bar: no video open"));
}

// A notch of the wheel turned down over the video area is a click on Step,
// turned up one on Back: the bar's own buttons, so the wheel does what they
// do and nothing while they are off. With Ctrl held it sets the volume
// (sound_commands.cpp). Fine-grained wheels add up to notches.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->VideoArea && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const bool volume = wheel->modifiers() & Qt::ControlModifier;
        int &turn = volume ? m_volumeWheelTurn : m_wheelTurn;
        turn += wheel->angleDelta().y();
        const int notches = turn / WheelNotch;
        turn -= notches * WheelNotch;
        if (volume && notches) {
            turnVolume(notches);
        } else {
            QToolButton *button = ui->MediaPlayer1->button(notches < 0 ? MediaButton::Step : MediaButton::Back);
            for (int i = 0; i < std::abs(notches); ++i)
                if (button->isEnabled())
                    button->click();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
