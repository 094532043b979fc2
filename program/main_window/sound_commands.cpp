// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/media/media_device.h"
#include "ui_main_window.h"

#include <QLabel>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

// The loudness of the sound: keys 9 (down) and 0 (up), M (sound off and on
// again), and the mouse wheel with Ctrl over the video area. The level is
// the device's, which hands it to the engine of every file it opens, so a
// level set with no file open applies when one opens. It is remembered
// between runs, and shown for a moment in place of the position readout.

namespace {

// How far a key press or a notch of the wheel moves the volume, in percent.
constexpr int VolumeStep = 5;
// How long the level stays in the readout after a change.
constexpr int SoundShownMs = 1500;

QSettings soundSettings()
{
    return QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira"));
}

} // namespace

void TForm1::wireSound()
{
    // The level of the last run; a stored value that makes no sense counts
    // as none.
    QSettings settings = soundSettings();
    bool known = false;
    const double volume = settings.value(QStringLiteral("sound/volume")).toDouble(&known);
    m_device->setSound(known ? volume : MediaDevice::MostVolume, settings.value(QStringLiteral("sound/muted")).toBool());

    // Keys work from every control of the window, as the seek keys do.
    const auto key = [this](Qt::Key key, bool repeats, auto does) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setAutoRepeat(repeats);
        connect(shortcut, &QShortcut::activated, this, does);
    };
    key(Qt::Key_9, true, [this] { setSound(m_device->volume() - VolumeStep, m_device->isMuted()); });
    key(Qt::Key_0, true, [this] { setSound(m_device->volume() + VolumeStep, m_device->isMuted()); });
    key(Qt::Key_M, false, [this] { setSound(m_device->volume(), !m_device->isMuted()); });

    m_soundShown = new QTimer(this);
    m_soundShown->setSingleShot(true);
    m_soundShown->setInterval(SoundShownMs);
    connect(m_soundShown, &QTimer::timeout, this, &TForm1::showPosition);
}

// Notches of the wheel turned up over the video area with Ctrl held make
// the sound louder, down softer.
void TForm1::turnVolume(int notches)
{
    setSound(m_device->volume() + notches * VolumeStep, m_device->isMuted());
}

void TForm1::setSound(double volume, bool muted)
{
    m_device->setSound(volume, muted);
    QSettings settings = soundSettings();
    settings.setValue(QStringLiteral("sound/volume"), int(std::lround(m_device->volume())));
    settings.setValue(QStringLiteral("sound/muted"), m_device->isMuted());
    m_soundShown->start();
    showPosition();
}

// The readout's words while the level is shown: "Volume 45 %", or
// "Volume 45 % · muted".
QString TForm1::soundReadout() const
{
    const QString volume = QStringLiteral("Volume %1 %").arg(std::lround(m_device->volume()));
    return m_device->isMuted() ? volume + QStringLiteral(" \u00b7 muted") : volume;
}
