// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up and the ways the program ends: the exit command with its
// confirmation and farewell box, and the window's close box.

#include "program/about_window/about_window.h"
#include "program/desktop/application_title.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "tests/support/driving_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <csignal>

class TestStartAndExit : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup() { Program::stop(); }

    void startShowsOnlyTheMainWindowCentred();
    void exitAnsweredNoKeepsEverything_data();
    void exitAnsweredNoKeepsEverything();
    void exitAnsweredYesSaysGoodbyeAndCloses();
    void closeBoxEndsAtOnce();
    void programExitsWithZero();
};

void TestStartAndExit::startShowsOnlyTheMainWindowCentred()
{
    QVERIFY(Form1 && Form2);
    QVERIFY(Form1->isVisible());
    QVERIFY(!Form2->isVisible());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Vidomira"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(withinPixelSlack(Form1->frameGeometry().center().x(), screen.center().x()));
    QVERIFY(withinPixelSlack(Form1->frameGeometry().center().y(), screen.center().y()));
    QVERIFY(!Form1->windowIcon().isNull());
}

void TestStartAndExit::exitAnsweredNoKeepsEverything_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("No") << false;
    QTest::newRow("Escape") << true;
}

void TestStartAndExit::exitAnsweredNoKeepsEverything()
{
    QFETCH(bool, escape);
    QCOMPARE(Program::openThroughDialog(TestVideos::longColourVideo()), QString());
    QVERIFY(Program::press(MediaButton::Play));
    QSignalSpy closed(Form1, &TForm1::closed);

    SeenDialog confirm;
    bool defaultIsYes = false;
    answerModal([&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        defaultIsYes = box->defaultButton() && box->defaultButton()->text() == "&Yes";
        const QRect screen = dialog->screen()->geometry();
        QVERIFY(withinPixelSlack(dialog->frameGeometry().center().x(), screen.center().x()));
        if (escape)
            recordAndPress(confirm, "(escape)")(dialog);
        else
            recordAndPress(confirm, "&No")(dialog);
    });
    QTest::mouseClick(Form1->Button5(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());

    QCOMPARE(confirm.title, QStringLiteral("Confirm"));
    QCOMPARE(confirm.text, QStringLiteral("Anda betul-betul ingin keluar dari Vidomira ?"));
    QVERIFY(confirm.hasIcon);
    QCOMPARE(confirm.buttons, (QStringList{"&Yes", "&No"}));
    QVERIFY(defaultIsYes);
    // Nothing changed: the window is there and the video plays on.
    QCOMPARE(closed.count(), 0);
    QVERIFY(Form1->isVisible());
    QCOMPARE(Program::device().mode(), MediaDevice::Mode::Playing);
}

void TestStartAndExit::exitAnsweredYesSaysGoodbyeAndCloses()
{
    // A frame captured, so there is a capture bitmap to release.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QVERIFY(Form1->captureBitmap());
    // The main window away from the farewell box's place, to show that the
    // box does not follow it.
    Form1->move(400, 300);
    QSignalSpy closed(Form1, &TForm1::closed);
    SeenDialog confirm, farewell;
    answerModals({recordAndPress(confirm, "&Yes"), recordAndPress(farewell, "OK")});
    QTest::mouseClick(Form1->Button5(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());

    QCOMPARE(farewell.text, QStringLiteral("Keluar dari aplikasi"));
    QCOMPARE(farewell.title, applicationTitle());
    QVERIFY(!farewell.hasIcon);
    QCOMPARE(farewell.buttons, QStringList{"OK"});
    QCOMPARE(QPoint(farewell.x, farewell.y), QPoint(250, 250));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!Form1->isVisible());
    QVERIFY(!Form1->captureBitmap());
}

void TestStartAndExit::closeBoxEndsAtOnce()
{
    QSignalSpy closed(Form1, &TForm1::closed);
    bool dialogShown = false;
    answerModal([&](QWidget *dialog) { dialogShown = true; QTest::keyClick(dialog, Qt::Key_Escape); });
    QVERIFY(Form1->close()); // what the close box, the system menu and Alt+F4 ask for
    QTest::qWait(100);
    QVERIFY(!dialogShown);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!allModalsAnswered());
    clearModalAnswers();
}

// The real program: it comes up and ends with exit code 0 when its main
// window is closed.
void TestStartAndExit::programExitsWithZero()
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + "/../vidomira", {});
    QVERIFY(program.waitForStarted());
    // An offscreen program's window has no close box to click: ask it to
    // end as the desktop does at log-out, which closes the main window. That
    // works once the program is up and handles the request (before, the
    // system ends it as it ends any process), so wait until the kernel says
    // it catches SIGTERM.
    const auto catchesTerm = [&] {
        const qulonglong caught = processStatus(program.processId(), "SigCgt").toULongLong(nullptr, 16);
        return ((caught >> (SIGTERM - 1)) & 1) != 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(catchesTerm(), 20000);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

VIDOMIRA_TEST_MAIN(TestStartAndExit)
#include "test_start_and_exit.moc"
