// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/program_fixture.h"

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "tests/support/driving_kit.h"

#include <QPushButton>
#include <QToolButton>

namespace Program {

void start()
{
    createWindows();
    Form1->show();
    // Only a warning: the test goes on and fails at its own checks.
    if (!QTest::qWaitForWindowExposed(Form1))
        qWarning("the main window was not exposed");
}

void stop()
{
    destroyWindows();
}

MediaDevice &device()
{
    // Form1 must exist, so this and the helpers below are for use between start() and stop().
    return Form1->device();
}

bool waitSettled()
{
    return waitUntil([] { return device().isSettled(); }, SettleTimeoutMs, 10);
}

QString openThroughDialog(const QString &path)
{
    // Queued before the click, since the dialog has to come up and be answered before the check
    // after it.
    answerModal(chooseFile(path));
    MessageBoxes boxes; // the error box, if the file will not open
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    QStringList problems = boxes.errors();
    if (!allModalsAnswered()) {
        // An answer left in the queue would go to some later, unrelated dialog.
        clearModalAnswers();
        problems << QStringLiteral("the open dialog did not come up");
    }
    if (!waitSettled())
        problems << QStringLiteral("the media device did not settle after opening %1").arg(path);
    return problems.join(QLatin1String(" | "));
}

bool press(MediaButton button)
{
    // The result tells whether the device settled, not whether the button had any effect.
    QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
    return waitSettled();
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (QApplication::activeWindow() != Form1) {
        Form1->activateWindow();
        // Activation takes effect only once events are processed, hence the wait before the focus
        // is asked for.
        if (!QTest::qWaitForWindowActive(Form1))
            qWarning("the main window did not become active");
    }
    QWidget *focus = QApplication::focusWidget();
    // With no focused control the key goes to the main window itself.
    QTest::keyClick(focus ? focus : Form1, key, modifiers);
}

QImage videoArea()
{
    return Form1->grab(Form1->videoArea()).toImage();
}

} // namespace Program
