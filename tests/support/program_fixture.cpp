// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/program_fixture.h"

#include "platform/media_device.h"
#include "platform/media_player_bar.h"
#include "tests/support/modal_answerer.h"

#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace Program {

void start()
{
    createWindows();
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        qWarning("the main window was not exposed");
}

void stop()
{
    destroyWindows();
}

MediaDevice &device()
{
    return Form1->MediaPlayer1()->device();
}

bool waitSettled()
{
    return QTest::qWaitFor([] { return device().isSettled(); }, 10000);
}

QString openThroughDialog(const QString &path)
{
    QString error;
    answerModal(chooseFile(path));
    // An error box, if the file will not open.
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->objectName() == QLatin1String("VidomiraErrorBox")) {
            error = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    watcher.start();
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    watcher.stop();
    if (!waitSettled())
        qWarning("the media device did not settle after opening %s", qPrintable(path));
    return error;
}

void press(MediaButton button)
{
    QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
    if (!waitSettled())
        qWarning("the media device did not settle after %s", qPrintable(mediaButtonName(button)));
}

QImage videoArea()
{
    return Form1->grab(TForm1::VideoArea).toImage();
}

} // namespace Program
