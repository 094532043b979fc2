// SPDX-License-Identifier: GPL-2.0-or-later
// The handler guard and the error box it shows, and the application title
// that captions it.

#include "program/desktop/application_title.h"
#include "program/desktop/error_box.h"
#include "program/desktop/handler_guard.h"
#include "program/desktop/platform_error.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"

#include <QMessageBox>
#include <exception>
#include <stdexcept>

namespace {

// Raises the kind of error a row names: a platform error, a standard
// exception, or running out of memory.
void raiseError(int kind)
{
    if (kind == 0)
        throw PlatformError("The file x.avi does not exist");
    if (kind == 1)
        throw std::length_error("vector too long");
    throw std::bad_alloc();
}

} // namespace

class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    void titleFromExecutable_data();
    void titleFromExecutable();
    void fullStopRule_data();
    void fullStopRule();
    void guardShowsTheErrorAndGoesOn_data();
    void guardShowsTheErrorAndGoesOn();
};

void TestErrorBox::titleFromExecutable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/vidomira" << "vidomira";
    QTest::newRow("upper case, dots") << "/opt/FOO.bar.x" << "Foo";
    QTest::newRow("mixed case") << "VidoMira" << "Vidomira";
    QTest::newRow("leading dot") << "/tmp/.hidden" << "";
    QTest::newRow("one letter") << "Q.exe" << "Q";
}

void TestErrorBox::titleFromExecutable()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(titleFromExecutableName(file), title);
}

void TestErrorBox::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Cannot create file /tmp/x.bmp" << "Cannot create file /tmp/x.bmp.";
    QTest::newRow("ends in a full stop") << "Done." << "Done.";
    QTest::newRow("question mark sorts after") << "Why?" << "Why?.";
    QTest::newRow("digit sorts after") << "Error 42" << "Error 42.";
    QTest::newRow("exclamation sorts before") << "Stop!" << "Stop!";
    QTest::newRow("closing bracket sorts before") << "(none)" << "(none)";
    QTest::newRow("empty") << "" << "";
}

void TestErrorBox::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(message), shown);
}

void TestErrorBox::guardShowsTheErrorAndGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("platform error") << 0 << "The file x.avi does not exist.";
    QTest::newRow("standard exception") << 1 << "vector too long.";
    QTest::newRow("out of memory") << 2 << "Out of memory.";
}

void TestErrorBox::guardShowsTheErrorAndGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    SeenDialog seen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // What the box found when it came up: whether the handler was over (its
    // own objects gone), and whether the error was still being handled.
    bool handlerOver = false;
    bool errorInHand = true;
    bool leftHandler = false;
    answerModal([&](QWidget *dialog) {
        handlerOver = leftHandler;
        errorInHand = std::current_exception() != nullptr;
        icon = qobject_cast<QMessageBox *>(dialog)->icon();
        recordAndPress(seen, "OK")(dialog);
    });
    bool before = false;
    runGuarded([&] {
        // Gone when the handler is left, however it is left.
        struct Leaving
        {
            bool &left;
            ~Leaving() { left = true; }
        } leaving{leftHandler};
        before = true;
        raiseError(kind);
    });
    QVERIFY(allModalsAnswered());
    // What the handler did before the error stays done; the error ended the
    // handler before the box came up, and the box comes up once the error is
    // dealt with, so a handler guarded in a dialog shown from it starts clean.
    QVERIFY(before);
    QVERIFY(handlerOver);
    QVERIFY(!errorInHand);
    QCOMPARE(seen.text, shown);
    QCOMPARE(seen.title, applicationTitle());
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{"OK"});

    // The program goes on: the next handler runs as usual.
    bool ran = false;
    runGuarded([&] { ran = true; });
    QVERIFY(ran);
}

VIDOMIRA_TEST_MAIN(TestErrorBox)
#include "test_error_box.moc"
