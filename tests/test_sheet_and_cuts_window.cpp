// SPDX-License-Identifier: GPL-2.0-or-later
// The contact sheet and the scene cuts through the real main window: the
// entries of the export button's menu, their dialogs answered as a user
// would, the cuts drawn on the seek bar, Ctrl+Right and Ctrl+Left going
// from cut to cut, and the sheet's file read back; both over the range
// marked with I and O.

#include "program/media/media_device.h"
#include "program/widgets/seek_bar.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

QToolButton *exportButton()
{
    return Form1->findChild<QToolButton *>(QStringLiteral("ExportButton1"));
}

// Opens the export button's menu with its arrow and clicks the entry named
// text; false when there is no such entry, enabled.
bool pickFromExportMenu(const QString &text)
{
    return pickFromMenu([] { exportButton()->showMenu(); }, text);
}

int frameShown()
{
    return int(Program::device().framePositionBlocking().frame);
}

SeekBar *seekBar()
{
    return Form1->findChild<SeekBar *>(QStringLiteral("SeekBar1"));
}

// Goes to frame with Ctrl+G and marks it with key (I or O).
void markAt(int frame, Qt::Key key)
{
    answerModal(typeAndAccept(QStringLiteral("#%1").arg(frame)));
    Program::pressKey(Qt::Key_G, Qt::ControlModifier);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), frame);
    Program::pressKey(key);
}

// The frames the seek bar's cuts start at (the scene video has 25 a second).
QList<int> cutFrames()
{
    QList<int> frames;
    for (const double seconds : seekBar()->cuts())
        frames << qRound(seconds * 25);
    return frames;
}

} // namespace

class TestSheetAndCutsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).clear();
        Program::start();
    }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void sceneCutsOnTheSeekBarAndTheirKeys();
    void contactSheetFromTheMenu();
    void sheetAndCutsOfTheMarkedRange_data();
    void sheetAndCutsOfTheMarkedRange();
};

void TestSheetAndCutsWindow::sceneCutsOnTheSeekBarAndTheirKeys()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::sceneVideo()), QString());
    // Before any are found, the keys do nothing.
    Program::pressKey(Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 0);

    QString asked;
    answerModal([&asked](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY2(input, "expected the threshold's dialog");
        asked = input->labelText();
        QCOMPARE(input->doubleValue(), 0.3);
        input->accept();
    });
    QVERIFY(pickFromExportMenu(QStringLiteral("Find scene cuts…")));
    QVERIFY(allModalsAnswered());
    QVERIFY2(asked.contains(QStringLiteral("0.01 to 1")), qPrintable(asked));
    QVERIFY(waitUntil([] { return seekBar()->cuts().size() == std::size(TestVideos::SceneCutFrames); }, 60000));
    QCOMPARE(seekBar()->cuts().front(), 40 / 25.0);

    // Each cut is a tick at the bar's bottom edge.
    const QImage bar = seekBar()->grab().toImage();
    const QColor tick = seekBar()->palette().color(QPalette::Highlight);
    for (const double seconds : seekBar()->cuts())
        QCOMPARE(bar.pixelColor(seekBar()->xAt(seconds), bar.height() - 2), tick);

    // From cut to cut; before the first, the start.
    for (const auto &[key, frame] : std::initializer_list<std::pair<Qt::Key, int>>{
             {Qt::Key_Right, 40}, {Qt::Key_Right, 70}, {Qt::Key_Right, 90}, {Qt::Key_Right, 110},
             {Qt::Key_Right, 110}, {Qt::Key_Left, 90}, {Qt::Key_Left, 70}, {Qt::Key_Left, 40}, {Qt::Key_Left, 0}}) {
        Program::pressKey(key, Qt::ControlModifier);
        QVERIFY(Program::waitSettled());
        QCOMPARE(frameShown(), frame);
    }
    // From inside a scene, Ctrl+Left goes to its first frame.
    QVERIFY(Program::press(MediaButton::Step));
    Program::pressKey(Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 40);
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(frameShown(), 41);
    Program::pressKey(Qt::Key_Left, Qt::ControlModifier);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 40);

    // Another file: its cuts are not known.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QVERIFY(seekBar()->cuts().empty());
}

void TestSheetAndCutsWindow::contactSheetFromTheMenu()
{
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("my sheet.png"));
    QCOMPARE(Program::openThroughDialog(TestVideos::sceneVideo()), QString());
    QString offered;
    answerModal([&](QWidget *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("ContactSheetDialog"));
        auto *columns = dialog->findChild<QSpinBox *>(QStringLiteral("Columns"));
        auto *rows = dialog->findChild<QSpinBox *>(QStringLiteral("Rows"));
        auto *width = dialog->findChild<QSpinBox *>(QStringLiteral("SheetWidth"));
        auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("SheetFile"));
        QVERIFY(columns && rows && width && file);
        QCOMPARE(columns->value(), 4);
        QCOMPARE(rows->value(), 5);
        offered = file->text();
        columns->setValue(2);
        rows->setValue(2);
        width->setValue(400);
        file->setText(path);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QVERIFY(pickFromExportMenu(QStringLiteral("Contact sheet…")));
    QVERIFY(allModalsAnswered());
    QVERIFY2(offered.endsWith(QStringLiteral("/scenes_sheet.png")), qPrintable(offered));
    QVERIFY(waitUntil([&] { return QFileInfo::exists(path); }, 60000));
    const QImage sheet(path);
    QCOMPARE(sheet.width(), 400);
    QCOMPARE(sheet.text(QStringLiteral("Description")),
             QStringLiteral("scenes.mp4, contact sheet of 2 x 2, frames 25,75,125,175"));
    // The choices are kept for the next sheet.
    QCOMPARE(QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).value("sheet/columns").toInt(), 2);
}

void TestSheetAndCutsWindow::sheetAndCutsOfTheMarkedRange_data()
{
    // Marks on the scene video (-1: none); the sheet's 2 x 2 frames, the
    // middle ones of four equal parts of the range; the cuts found in it,
    // In's own included.
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QList<int>>("cuts");
    QTest::newRow("In and Out") << 40 << 100 << "the marked range #40-#100"
                                << "scenes.mp4 (frames 40 to 100), contact sheet of 2 x 2, frames 47,62,78,93"
                                << QList<int>{40, 70, 90};
    QTest::newRow("In alone: to the end") << 75 << -1 << "the marked range #75-"
                                          << "scenes.mp4 (frames 75 to 199), contact sheet of 2 x 2, frames 90,121,153,184"
                                          << QList<int>{90, 110};
    QTest::newRow("Out alone: from the start") << -1 << 79 << "the marked range -#79"
                                               << "scenes.mp4 (frames 0 to 79), contact sheet of 2 x 2, frames 10,30,50,70"
                                               << QList<int>{40, 70};
}

void TestSheetAndCutsWindow::sheetAndCutsOfTheMarkedRange()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(QString, range);
    QFETCH(QString, sheet);
    QFETCH(QList<int>, cuts);
    QCOMPARE(Program::openThroughDialog(TestVideos::sceneVideo()), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!Program::device().framePositionBlocking().indexing, 20000);
    if (in >= 0)
        markAt(in, Qt::Key_I);
    if (out >= 0)
        markAt(out, Qt::Key_O);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sheet.png"));
    QString offered;
    answerModal([&](QWidget *dialog) {
        offered = dialog->findChild<QLabel *>(QStringLiteral("SheetRange"))->text();
        dialog->findChild<QSpinBox *>(QStringLiteral("Columns"))->setValue(2);
        dialog->findChild<QSpinBox *>(QStringLiteral("Rows"))->setValue(2);
        dialog->findChild<QSpinBox *>(QStringLiteral("SheetWidth"))->setValue(400);
        dialog->findChild<QLineEdit *>(QStringLiteral("SheetFile"))->setText(path);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QVERIFY(pickFromExportMenu(QStringLiteral("Contact sheet…")));
    QVERIFY(allModalsAnswered());
    QCOMPARE(offered, range);
    QVERIFY(waitUntil([&] { return QFileInfo::exists(path); }, 60000));
    QCOMPARE(QImage(path).text(QStringLiteral("Description")), sheet);

    QString asked;
    answerModal([&asked](QWidget *dialog) {
        asked = qobject_cast<QInputDialog *>(dialog)->labelText();
        qobject_cast<QInputDialog *>(dialog)->accept();
    });
    QVERIFY(pickFromExportMenu(QStringLiteral("Find scene cuts…")));
    QVERIFY(allModalsAnswered());
    QVERIFY2(asked.startsWith(QStringLiteral("Looks for the cuts in %1.").arg(range)), qPrintable(asked));
    // Ticks only where cuts were looked for.
    QVERIFY(waitUntil([] { return !seekBar()->cuts().empty(); }, 60000));
    QCOMPARE(cutFrames(), cuts);
}

QTEST_MAIN(TestSheetAndCutsWindow)
#include "test_sheet_and_cuts_window.moc"
