// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/about_window/about_window.h"

#include "program/desktop/handler_guard.h"
#include "program/desktop/jpeg_decoder.h"
#include "program/widgets/picture_box.h"
#include "program/desktop/platform_error.h"
#include "program/desktop/sound_player.h"
#include "ui_about_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QScrollBar>

namespace {

const QString AboutPicturePath = QStringLiteral(":/about.jpg");
const QString CreditsPath = QStringLiteral(":/credits.txt");

// Played by "I know". It names a file that exists only where someone put it
// there; anywhere else the desktop's default sound plays in its place.
const QString AcknowledgeSound = QStringLiteral("c:\\windows\\media\\office97\\ricochet.wav");

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form2>())
{
    ui->setupUi(this);
    // A dialog border with a title and no buttons in it: no close box and
    // no system menu. "I know" is the way back to the main window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(314, 227);
    move(207, 118);
    // Hiding or closing this window never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The version is the build's own, the one --version prints.
    ui->Label1->setText(ui->Label1->text() + QStringLiteral(VIDOMIRA_VERSION));
    ui->Label1->adjustSize();
    // The help cursor over the text itself, where the text edit would
    // otherwise show its own.
    ui->memo->viewport()->setCursor(Qt::WhatsThisCursor);
    // The memo's scroll bar is made by the text edit, not the window's
    // definition: a screen reader names it by what it scrolls.
    ui->memo->verticalScrollBar()->setAccessibleName(QStringLiteral("Credits scroll bar"));
    runGuarded([this] {
        QString credits = QString::fromUtf8(readResource(CreditsPath));
        // The file's last line ends in a line break; the memo shows no
        // empty line after it.
        if (credits.endsWith(u'\n'))
            credits.chop(1);
        ui->memo->setPlainText(credits);
    });
    runGuarded([this] {
        ui->Image1->setPicture(decodeJpeg(readResource(AboutPicturePath)));
    });

    // The first control in tab order has the focus when the window first shows.
    ui->memo->setFocus();
}

TForm2::~TForm2() = default;

PictureBox *TForm2::Image1() const { return ui->Image1; }
QLabel *TForm2::Label1() const { return ui->Label1; }
QPlainTextEdit *TForm2::memo() const { return ui->memo; }
QPushButton *TForm2::Button1() const { return ui->Button1; }

void TForm2::loadPicture(const QByteArray &jpegData)
{
    ui->Image1->clear();
    runGuarded([this, &jpegData] { ui->Image1->setPicture(decodeJpeg(jpegData)); });
}

void TForm2::Button1Click()
{
    runGuarded([this] {
        // Synchronous: the program answers nothing until the sound has ended.
        playSoundSync(AcknowledgeSound);
        hide();
        emit acknowledged();
    });
}

// A close request that reaches the shown window (the window manager's
// keyboard close, for example) acts as "I know", so the program is never
// left running with no window to see. A hidden window closes quietly: that
// is the program ending.
void TForm2::closeEvent(QCloseEvent *event)
{
    if (!isVisible()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    Button1Click();
}
