// SPDX-License-Identifier: GPL-2.0-or-later
// Files dropped on the main window open as if chosen with "&buka": the same
// steps after the dialog, the same error box, and the dialog starts from the
// dropped file next time.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace {

int frameShown()
{
    return TestVideos::frameShown(Program::videoArea());
}

// Drags data over the main window to a point of its client area and lets it
// go there, as the desktop delivers a drag: to the window, which hands it to
// the widget under the point. The action the window took, or IgnoreAction
// when it refused the drop.
Qt::DropAction drop(QMimeData *data, QPoint at = QPoint(110, 110),
                    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow *window = Form1->windowHandle();
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent dropped(QPointF(at), actions, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(window, &dropped);
    return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
}

bool dropUrls(const QList<QUrl> &urls, QPoint at = QPoint(110, 110))
{
    QMimeData data;
    data.setUrls(urls);
    return drop(&data, at) != Qt::IgnoreAction;
}

// The text of the error box that comes up within a while after a drop, once
// the window has opened what was dropped; empty when none came up.
QString errorAfterDrop(const QList<QUrl> &urls, QPoint at = QPoint(110, 110))
{
    MessageBoxes boxes;
    if (!dropUrls(urls, at))
        return QStringLiteral("the drop was not taken");
    // The open runs from the event loop once the drop has been taken.
    QTest::qWait(300);
    QStringList problems = boxes.errors();
    if (!Program::waitSettled())
        problems << QStringLiteral("the media device did not settle after the drop");
    return problems.join(QLatin1String(" | "));
}

QUrl file(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

class TestDropOpen : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        Program::stop();
        QVERIFY(allModalsAnswered());
    }

    void droppedVideoOpensAsIfChosen();
    void severalFilesOpenTheFirst();
    void droppedFailures_data();
    void droppedFailures();
    void onlyFileListsAreTaken();
    void dropIsNeverAMove();
    void draggingOverReadiesTheEngine();
};

void TestDropOpen::droppedVideoOpensAsIfChosen()
{
    QVERIFY(!Form1->Button3()->isEnabled());
    const QString video = TestVideos::colourVideo();
    // Dropped on the preview box, away from the video area.
    QCOMPARE(errorAfterDrop({file(video)}, Form1->Image1()->geometry().center()), QString());
    QVERIFY(Program::device().isOpen());
    QCOMPARE(frameShown(), 0);
    QCOMPARE(Program::device().mode(), MediaDevice::Mode::Stopped);
    QVERIFY(Form1->Button3()->isEnabled());
    QCOMPARE(Form1->OpenDialog1().fileName(), video);

    // The open dialog now starts from the dropped file.
    QString offered;
    answerModal([&](QWidget *dialog) {
        offered = qobject_cast<QFileDialog *>(dialog)->selectedFiles().value(0);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());
    QCOMPARE(offered, video);

    // A second drop, this time onto the picture of the first, replaces it.
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(dropUrls({file(TestVideos::quartersVideo())}, QPoint(50, 50)));
    QTRY_COMPARE(Form1->OpenDialog1().fileName(), TestVideos::quartersVideo());
    QVERIFY(Program::waitSettled());
    // The quarters: red at the top left, green at the top right.
    const QImage area = Program::videoArea();
    auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24
               && qAbs(a.blue() - b.blue()) < 24;
    };
    QVERIFY(near(area.pixelColor(20, 20), Qt::red));
    QVERIFY(near(area.pixelColor(180, 20), Qt::green));
    QCOMPARE(Form1->findChildren<QWidget *>("VideoSurface").size(), 1);
}

void TestDropOpen::severalFilesOpenTheFirst()
{
    const QString first = TestVideos::colourVideo();
    QCOMPARE(errorAfterDrop({file(first), file(TestVideos::quartersVideo()),
                             QUrl(QStringLiteral("https://example.com/clip.avi"))}),
             QString());
    QCOMPARE(Form1->OpenDialog1().fileName(), first);
    QCOMPARE(frameShown(), 0);
}

void TestDropOpen::droppedFailures_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("refused"); // refused before anything is opened
    QTest::addColumn<QString>("reason");
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + (i >> 3) * 104729) & 0xff);
    QTest::newRow("damaged") << file(TestVideos::writeFile("dropped-noise.avi", noise)) << false
                             << "not in a media format";
    QTest::newRow("empty") << file(TestVideos::writeFile("dropped-empty.avi", {})) << false << "is empty";
    QTest::newRow("missing") << file(TestVideos::folder() + "/gone.avi") << false << "does not exist";
    QTest::newRow("folder") << file(TestVideos::folder()) << false << "is a folder";
    QTest::newRow("web address") << QUrl(QStringLiteral("https://example.com/clip.avi")) << true
                                 << "Cannot open https://example.com/clip.avi: only files on this computer can be opened.";
    QTest::newRow("another computer's share") << QUrl(QStringLiteral("smb://server/videos/clip.avi")) << true
                                              << "only files on this computer can be opened";
}

void TestDropOpen::droppedFailures()
{
    QFETCH(QUrl, url);
    QFETCH(bool, refused);
    QFETCH(QString, reason);

    // A video is open first.
    const QString video = TestVideos::colourVideo();
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::press(MediaButton::Step));

    const QString error = errorAfterDrop({url});
    QVERIFY2(error.contains(reason), qPrintable("got: " + error));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // No engine process is left waiting for a file that did not open.
    QCOMPARE(childProcesses().size(), Program::device().isOpen() ? 1 : 0);
    QVERIFY(Form1->Button3()->isEnabled());
    if (!refused) {
        // As after a failed "&buka": the file is the dialog's kept path and
        // the video that was open is closed.
        QCOMPARE(Form1->OpenDialog1().fileName(), url.toLocalFile());
        QVERIFY(!Program::device().isOpen());
        QCOMPARE(Program::videoArea().pixelColor(100, 100), Form1->palette().color(QPalette::Window));
        // Through the dialog, the same error box says the same. (A folder
        // cannot be chosen there: the dialog goes into it.)
        if (!QFileInfo(url.toLocalFile()).isDir())
            QCOMPARE(Program::openThroughDialog(url.toLocalFile()), error);
    } else {
        // Refused before anything was touched: the video stays as it was.
        QCOMPARE(Form1->OpenDialog1().fileName(), video);
        QVERIFY(Program::device().isOpen());
        QCOMPARE(frameShown(), 1);
    }
}

void TestDropOpen::onlyFileListsAreTaken()
{
    QMimeData text;
    text.setText(TestVideos::colourVideo());
    QCOMPARE(drop(&text), Qt::IgnoreAction);
    QMimeData nothing;
    QCOMPARE(drop(&nothing), Qt::IgnoreAction);
    QTest::qWait(100);
    QVERIFY(!Program::device().isOpen());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Shift asks for a move; the window takes the file as a copy all the same,
// so a file manager never deletes the video it was dragged from. A drag that
// offers only a move is refused.
void TestDropOpen::dropIsNeverAMove()
{
    // A copy of a video, dragged as a file manager drags it: the file
    // manager deletes its file when the drop says the file was moved.
    const QString dragged = TestVideos::folder() + QStringLiteral("/dragged-for-a-move.avi");
    QFile::remove(dragged);
    QVERIFY(QFile::copy(TestVideos::colourVideo(), dragged));
    QMimeData data;
    data.setUrls({file(dragged)});
    const auto dragAsAFileManager = [&](Qt::DropActions offered, Qt::KeyboardModifiers modifiers) {
        const Qt::DropAction taken = drop(&data, QPoint(110, 110), offered, modifiers);
        if (taken == Qt::MoveAction)
            QFile::remove(dragged);
        return taken;
    };
    QCOMPARE(dragAsAFileManager(Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier), Qt::CopyAction);
    QTRY_VERIFY(Program::device().isOpen());
    QVERIFY(Program::waitSettled());
    QCOMPARE(dragAsAFileManager(Qt::LinkAction | Qt::MoveAction, Qt::ShiftModifier), Qt::LinkAction);
    QCOMPARE(dragAsAFileManager(Qt::MoveAction, Qt::NoModifier), Qt::IgnoreAction);
    QVERIFY(QFileInfo::exists(dragged));
    QVERIFY(Program::waitSettled());
}

// A file dragged over the window has its engine process started, taken by
// the drop; dragged away again, the process goes.
void TestDropOpen::draggingOverReadiesTheEngine()
{
    QWindow *window = Form1->windowHandle();
    const QPoint at(110, 110);
    const auto enter = [&](QMimeData *data) {
        QDragEnterEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    };
    QMimeData data;
    data.setUrls({file(TestVideos::colourVideo())});

    QVERIFY(enter(&data));
    const pid_t readied = enginePid();
    QVERIFY2(readied > 0, "no engine process while the file was dragged over the window");
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    QTRY_VERIFY(childProcesses().isEmpty());

    QVERIFY(enter(&data));
    const pid_t again = enginePid();
    QVERIFY(again > 0);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &dropped);
    QTRY_VERIFY(Program::device().isOpen());
    QVERIFY(Program::waitSettled());
    QCOMPARE(enginePid(), again);
    QCOMPARE(childProcesses().size(), 1);

    // Addresses of other computers are not opened: nothing is started for them.
    Program::device().close();
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/clip.avi"))});
    QVERIFY(enter(&remote));
    QVERIFY(childProcesses().isEmpty());
}

VIDOMIRA_TEST_MAIN(TestDropOpen)
#include "test_drop_open.moc"
