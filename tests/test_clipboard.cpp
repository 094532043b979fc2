// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl+C in the main window: the preview's picture, the last capture, goes to
// the clipboard as an image with the very pixels "&simpen" writes.

#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

void pressCopy(QWidget *focus)
{
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
}

QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        Program::stop();
        QVERIFY(allModalsAnswered());
    }

    void nothingCapturedLeavesTheClipboardAlone();
    void copiesTheLastCaptureAsSaved();
};

void TestClipboard::nothingCapturedLeavesTheClipboardAlone()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    pressCopy(Form1->Button1());
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    // A video is open, but nothing has been captured yet.
    pressCopy(Form1->MediaPlayer1()->button(MediaButton::Play));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    // Ctrl+C is not the bare "c" of "&capture".
    QVERIFY(Form1->Image1()->picture().isNull());
    QVERIFY(!Form1->Button4()->isEnabled());
}

void TestClipboard::copiesTheLastCaptureAsSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    for (int i = 0; i < 5; ++i)
        QVERIFY(Program::press(MediaButton::Step));
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    pressCopy(Form1->Button3());
    QCOMPARE(TestVideos::frameShown(clipboardImage()), 5);

    // A later capture replaces what Ctrl+C copies; moving on without one
    // does not.
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(Program::press(MediaButton::Step));
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(TestVideos::frameShown(Program::videoArea()), 8);
    pressCopy(Form1->Button1());

    const QImage copied = clipboardImage();
    QCOMPARE(copied.size(), QSize(200, 200));
    QCOMPARE(TestVideos::frameShown(copied), 7);
    QCOMPARE(copied, Form1->Image1()->picture().convertToFormat(QImage::Format_RGB32));

    // The saved bitmap holds the same pixels.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("frame.bmp"));
    answerModal(chooseFile(path));
    QTest::mouseClick(Form1->Button4(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());
    const QImage saved(path, "BMP");
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), copied);
}

VIDOMIRA_TEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
