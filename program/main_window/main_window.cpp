// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/error_box.h"
#include "program/desktop/handler_guard.h"
#include "program/media/frame_exporter.h"
#include "program/media/media_device.h"
#include "program/export/series_runner.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "program/widgets/video_surface.h"
#include "ui_main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form1>())
{
    ui->setupUi(this);
    // The picture is rendered at the size of the place that shows it.
    m_device = std::make_unique<MediaDevice>(ui->VideoArea->size());
    wireMediaBar();
    wireSeeking();
    wireExport();
    wireMarks();
    wireSeriesExport();
    // A fixed window: a title bar with the system menu, minimise and close,
    // no maximise, and no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(532, 302);

    m_openDialog.setFilter(QStringLiteral("File video (*.avi)|*.avi|All File|*.*"));
    m_openDialog.setDefaultExt(QStringLiteral("avi"));
    m_saveDialog.setFilter(QStringLiteral("File Bitmap (*.bmp)|*.bmp"));
    m_saveDialog.setDefaultExt(QStringLiteral("bmp"));

    // A video file dropped on the window opens as if chosen with "&buka".
    setAcceptDrops(true);

    ui->Button1->setFocus();
}

// The video surface paints from the device, so it goes first.
TForm1::~TForm1()
{
    delete m_surface;
}

PictureBox *TForm1::Image1() const { return ui->Image1; }
QPushButton *TForm1::Button1() const { return ui->Button1; }
QPushButton *TForm1::Button2() const { return ui->Button2; }
QPushButton *TForm1::Button3() const { return ui->Button3; }
QPushButton *TForm1::Button4() const { return ui->Button4; }
QPushButton *TForm1::Button5() const { return ui->Button5; }
MediaPlayerBar *TForm1::MediaPlayer1() const { return ui->MediaPlayer1; }
SeekBar *TForm1::SeekBar1() const { return ui->SeekBar1; }
QLabel *TForm1::PositionLabel1() const { return ui->PositionLabel1; }
QLabel *TForm1::CaptureLabel1() const { return ui->CaptureLabel1; }
QLabel *TForm1::RangeLabel1() const { return ui->RangeLabel1; }
QRect TForm1::videoArea() const { return ui->VideoArea->geometry(); }

void TForm1::Buka() { runGuarded([this] { openCommand(); }); }
void TForm1::capture() { runGuarded([this] { captureCommand(); }); }
void TForm1::simpen() { runGuarded([this] { saveCommand(); }); }
void TForm1::about() { runGuarded([this] { aboutCommand(); }); }
void TForm1::keluar() { runGuarded([this] { exitCommand(); }); }
void TForm1::goTo() { runGuarded([this] { goToCommand(); }); }

QAction *TForm1::windowCommand(const QString &name, const QString &text, void (TForm1::*body)(),
                              const QKeySequence &keys, const QString &tip)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(keys);
    action->setToolTip(tip);
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, body] { runGuarded([this, body] { (this->*body)(); }); });
    addAction(action); // its shortcut works anywhere in the window
    return action;
}

// Each button of the bar asks the device for what it stands for, inside the
// handler guard like every command.
void TForm1::wireMediaBar()
{
    MediaPlayerBar *bar = ui->MediaPlayer1;
    MediaDevice *device = m_device.get();
    const auto wire = [this, bar, device](void (MediaPlayerBar::*asked)(), void (MediaDevice::*does)()) {
        connect(bar, asked, this, [device, does] { runGuarded([device, does] { (device->*does)(); }); });
    };
    wire(&MediaPlayerBar::play, &MediaDevice::play);
    wire(&MediaPlayerBar::pause, &MediaDevice::pause);
    wire(&MediaPlayerBar::stop, &MediaDevice::stop);
    wire(&MediaPlayerBar::next, &MediaDevice::toEnd);
    wire(&MediaPlayerBar::previous, &MediaDevice::toStart);
    wire(&MediaPlayerBar::step, &MediaDevice::stepForward);
    wire(&MediaPlayerBar::back, &MediaDevice::stepBack);
    connect(device, &MediaDevice::modeChanged, this, &TForm1::showDeviceMode);
    // The engine process of the open file stopped (the file made it crash,
    // or it hung): the device has closed, as after a failed open. The video
    // area shows the window's background again; the preview and its capture
    // stay, and so does the capture button.
    connect(device, &MediaDevice::engineStopped, this, [this](const QString &message) {
        delete m_surface;
        showDeviceMode();
        showErrorBox(message);
    });
}

void TForm1::showDeviceMode()
{
    const MediaDevice::Mode mode = m_device->mode();
    ui->MediaPlayer1->setState({m_device->isOpen(), mode == MediaDevice::Mode::Playing,
                                mode == MediaDevice::Mode::Paused, m_device->hasVideo()});
    ui->SeekBar1->setEnabled(m_device->isOpen());
    showPosition();
    updateExportActions();
    updateSeriesActions();
}

// Centred on the screen the first time it is shown. Placed here rather than
// left to the window manager, so it is centred without one too.
void TForm1::showEvent(QShowEvent *event)
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}

// Keys the focused control leaves alone come here. Ctrl+C copies the
// preview; the bare accelerator letter presses its button while the focus is
// on a control that takes no typed text, which is every control of this
// window; the media-player bar's keys work its buttons. None of the bar's
// keys is an accelerator letter, Space or Enter.
void TForm1::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        runGuarded([this] { copyCommand(); });
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && !event->text().isEmpty()) {
        const QChar letter = event->text().front().toLower();
        for (QPushButton *button : {ui->Button1, ui->Button2, ui->Button3, ui->Button4, ui->Button5}) {
            const QString caption = button->text();
            const qsizetype amp = caption.indexOf(u'&');
            if (amp >= 0 && amp + 1 < caption.size() && caption[amp + 1].toLower() == letter) {
                if (button->isEnabled() && button->isVisible())
                    button->animateClick();
                event->accept();
                return;
            }
        }
    }
    if (ui->MediaPlayer1->pressForKey(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Closing the window (close box, system menu, Alt+F4, or the exit command)
// ends the program; see program/app/startup.cpp.
void TForm1::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
