// SPDX-License-Identifier: GPL-2.0-or-later
// Exporting the exact frame at its own size, driven through the real main
// window: the export button, Ctrl+E and Ctrl+Shift+C, the context menus of
// the video area and the preview, and the export dialog, answered as a user
// would. The written file is read back: its size, its labels and its pixels
// against ffmpeg's own decode of the same frame.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "program/widgets/video_surface.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <optional>

namespace {

QByteArray packed(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

// How far a picture is from ffmpeg's frame n: "" when the mean difference
// is at most 0.5 and the largest at most 3 levels, and it is nearer to n
// than to the frames beside it.
QString differenceFromFrame(const QImage &picture, int n)
{
    const QByteArray mine = packed(picture);
    const auto mean = [&mine](const QByteArray &theirs) {
        if (theirs.size() != mine.size())
            return 1e9;
        double sum = 0;
        for (qsizetype i = 0; i < mine.size(); ++i)
            sum += std::abs(int(quint8(mine[i])) - int(quint8(theirs[i])));
        return sum / double(mine.size());
    };
    const QByteArray theirs = TestVideos::ffmpegPatternFrames({n}).value(0);
    int most = 0;
    for (qsizetype i = 0; i < std::min(mine.size(), theirs.size()); ++i)
        most = std::max(most, std::abs(int(quint8(mine[i])) - int(quint8(theirs[i]))));
    const double here = mean(theirs);
    if (here > 0.5 || most > 3)
        return QStringLiteral("frame %1 is off by %2 on average, %3 at most").arg(n).arg(here).arg(most);
    for (const int beside : {n - 1, n + 1})
        if (beside >= 0 && mean(TestVideos::ffmpegPatternFrames({beside}).value(0)) <= here)
            return QStringLiteral("frame %1 is as near as frame %2").arg(beside).arg(n);
    return QString();
}

QString exiftool(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {"-a", "-G1", "-s", "-charset", "UTF8", path});
    tool.waitForFinished(30000);
    QString lines = QString::fromUtf8(tool.readAllStandardOutput());
    lines.replace(QRegularExpression(QStringLiteral(" +: ")), QStringLiteral(": "));
    lines.replace(QRegularExpression(QStringLiteral("\\] +")), QStringLiteral("] "));
    return lines;
}

// What the export dialog offered when it came up.
struct Offered
{
    QString file;   // the file it proposed, in full
    QString filter; // the file type chosen in it
    bool keepStoredPixels = false;
};

// Notes what the dialog offers, sets its stored pixels' box when told to
// (with a click, as a user does), types path over the name (none: takes the
// offered name) and presses Enter.
ModalAnswer exportAs(const QString &path, Offered *offered = nullptr, std::optional<bool> keepStoredPixels = {})
{
    return [offered, path, keepStoredPixels](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, "expected a file dialog");
        QCOMPARE(files->objectName(), QStringLiteral("VidomiraExportDialog"));
        auto *keep = files->findChild<QCheckBox *>(QStringLiteral("KeepStoredPixels"));
        QVERIFY2(keep && keep->isVisible(), "the export dialog has no box for the stored pixels");
        if (offered)
            *offered = {files->selectedFiles().value(0), files->selectedNameFilter(), keep->isChecked()};
        if (keepStoredPixels && keep->isChecked() != *keepStoredPixels)
            QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(6, keep->height() / 2));
        QVERIFY2(typeFileName(files, path), "the file dialog did not take the name");
    };
}

QToolButton *exportButton()
{
    return Form1->findChild<QToolButton *>(QStringLiteral("ExportButton1"));
}

bool stepTo(int frame)
{
    while (Program::device().framePositionBlocking().frame < frame)
        if (!Program::press(MediaButton::Step))
            return false;
    return Program::device().framePositionBlocking().frame == frame;
}

} // namespace

class TestExportFrame : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).setValue("export/folder", m_dir->path());
        Program::start();
    }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void disabledWhileNothingCanBeExported();
    void buttonExportsTheFrameShown();
    void shortcutTypedExtensionAndRememberedChoices();
    void whilePlayingItPausesAndExportsTheFrameThenShown();
    void contextMenus_data();
    void contextMenus();
    void copiesTheFullSizeFrame();
    void storedPixelsChosenInTheDialogAndRemembered();
    void failedExportShowsTheReasonAndGoesOn_data();
    void failedExportShowsTheReasonAndGoesOn();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExportFrame::disabledWhileNothingCanBeExported()
{
    QVERIFY(exportButton());
    QVERIFY(!exportButton()->isEnabled());
    QVERIFY(!exportButton()->toolTip().isEmpty());
    // The button sits under the command buttons, clear of every other control.
    QCOMPARE(exportButton()->geometry(), QRect(232, 168, 75, 25));
    for (QWidget *other : Form1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != exportButton() && other->isVisible())
            QVERIFY2(!other->geometry().intersects(exportButton()->geometry()), qPrintable(other->objectName()));
    answerModal(cancelDialog());
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    idleFor(300);
    QVERIFY2(!allModalsAnswered(), "Ctrl+E brought a dialog up with nothing to export");
    clearModalAnswers();
    // A sound-only file has no frame to export either.
    QCOMPARE(Program::openThroughDialog(TestVideos::soundOnly()), QString());
    QVERIFY(!exportButton()->isEnabled());
}

void TestExportFrame::buttonExportsTheFrameShown()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    QVERIFY(exportButton()->isEnabled());
    QVERIFY(stepTo(3));
    Offered offered;
    answerModal(exportAs(QString(), &offered));
    QTest::mouseClick(exportButton(), Qt::LeftButton, {}, QPoint(10, 12));
    QVERIFY(allModalsAnswered());
    // Named for the video, the time and the number of the frame, as PNG, in
    // the folder last exported to.
    const QString path = m_dir->filePath("export clip_00-00-00.120_f3.png");
    QCOMPARE(offered.file, path);
    QVERIFY(offered.filter.startsWith("PNG"));
    const QImage written(path);
    QCOMPARE(written.size(), QSize(176, 144));
    QCOMPARE(differenceFromFrame(written, 3), QString());
    const QString tags = exiftool(path);
    for (const QString &label : QStringList{"[PNG] Frame: 3", "[PNG] Time: 00:00:00.120", "[PNG] SourceFile: export clip.mp4",
                                 "[PNG] Software: Vidomira " VIDOMIRA_VERSION})
        QVERIFY2(tags.contains(label), qPrintable(label + " not in\n" + tags));
    // The frame shown did not move.
    QCOMPARE(Program::device().framePositionBlocking().frame, 3);
}

void TestExportFrame::shortcutTypedExtensionAndRememberedChoices()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    QVERIFY(stepTo(13));
    QDir(m_dir->path()).mkdir("elsewhere");
    const QString typed = m_dir->filePath("elsewhere/shot.JPG");
    answerModal(exportAs(typed));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QVERIFY(exiftool(typed).contains("[File] FileType: JPEG"));
    QCOMPARE(QImage(typed).size(), QSize(176, 144));

    // The next export starts in that folder with JPEG chosen; a name typed
    // without an extension gets the chosen type's.
    QVERIFY(Program::press(MediaButton::Step));
    Offered offered;
    answerModal(exportAs(m_dir->filePath("elsewhere/bare"), &offered));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QCOMPARE(offered.file, m_dir->filePath("elsewhere/export clip_00-00-00.560_f14.jpg"));
    QVERIFY(offered.filter.startsWith("JPEG"));
    QVERIFY(exiftool(m_dir->filePath("elsewhere/bare.jpg")).contains("Frame: 14"));
}

void TestExportFrame::whilePlayingItPausesAndExportsTheFrameThenShown()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    QVERIFY(Program::press(MediaButton::Play));
    idleFor(300);
    const QString path = m_dir->filePath("playing.png");
    answerModal(exportAs(path));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QCOMPARE(Program::device().mode(), MediaDevice::Mode::Paused);
    const qint64 shown = Program::device().framePositionBlocking().frame;
    QVERIFY(exiftool(path).contains(QStringLiteral("[PNG] Frame: %1\n").arg(shown)));
    QCOMPARE(differenceFromFrame(QImage(path), int(shown)), QString());
}

void TestExportFrame::contextMenus_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("video area: the frame shown") << false;
    QTest::newRow("preview: the captured frame") << true;
}

void TestExportFrame::contextMenus()
{
    QFETCH(bool, preview);
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    QVERIFY(stepTo(5));
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    // The frame shown moves on; the preview keeps frame 5.
    QVERIFY(stepTo(8));
    const QString path = m_dir->filePath("menu.webp");
    answerModal(exportAs(path));
    if (preview) {
        QVERIFY2(pickFromContextMenu(Form1->Image1(), QStringLiteral("Export captured frame…"), QPoint(20, 20)), "no such enabled entry in the context menu");
    } else {
        auto *surface = Form1->findChild<VideoSurface *>();
        QVERIFY(surface);
        QVERIFY2(pickFromContextMenu(surface, QStringLiteral("Export frame…"), QPoint(20, 20)), "no such enabled entry in the context menu");
    }
    QVERIFY(allModalsAnswered());
    const int frame = preview ? 5 : 8;
    QVERIFY(exiftool(path).contains(QStringLiteral("[XMP-vidomira] Frame: %1\n").arg(frame)));
    QCOMPARE(differenceFromFrame(QImage(path), frame), QString());
}

void TestExportFrame::copiesTheFullSizeFrame()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    QVERIFY(stepTo(2));
    QGuiApplication::clipboard()->clear();
    Program::pressKey(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(176, 144));
    QCOMPARE(differenceFromFrame(copied, 2), QString());
}

// An anamorphic video (360 x 288 stored, pixels 16:11) is widened to its
// display shape unless the box in the export dialog is ticked; the box comes
// up as last left, and a copy keeps the stored pixels as the last export did.
void TestExportFrame::storedPixelsChosenInTheDialogAndRemembered()
{
    const QString anamorphic = TestVideos::make(
        "anamorphic export.mkv", {"-f", "lavfi", "-i", "testsrc2=size=360x288:rate=25:duration=1", "-vf",
                                  "setsar=16/11", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    QCOMPARE(Program::openThroughDialog(anamorphic), QString());
    const QSize stored(360, 288), widened(523, 288);
    Offered offered;
    answerModal(exportAs(m_dir->filePath("stored.png"), &offered, true));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QVERIFY(!offered.keepStoredPixels);
    QCOMPARE(QImage(m_dir->filePath("stored.png")).size(), stored);
    QVERIFY(QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).value("export/keepStoredPixels").toBool());

    QGuiApplication::clipboard()->clear();
    Program::pressKey(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->image().size(), stored);

    answerModal(exportAs(m_dir->filePath("widened.png"), &offered, false));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QVERIFY(offered.keepStoredPixels);
    QCOMPARE(QImage(m_dir->filePath("widened.png")).size(), widened);
    // A cancelled dialog leaves the choice as it was.
    answerModal([](QWidget *dialog) {
        auto *keep = dialog->findChild<QCheckBox *>(QStringLiteral("KeepStoredPixels"));
        QVERIFY(keep);
        QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(6, keep->height() / 2));
        QVERIFY(keep->isChecked());
        cancelDialog()(dialog);
    });
    QTest::mouseClick(exportButton(), Qt::LeftButton, {}, QPoint(10, 12));
    QVERIFY(allModalsAnswered());
    QVERIFY(!QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).value("export/keepStoredPixels").toBool());
}

void TestExportFrame::failedExportShowsTheReasonAndGoesOn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder gone") << "gone/shot.png" << "No such file or directory";
    QTest::newRow("a file for a folder") << "file.png/shot.png" << "Not a directory";
    // A name too long or a folder's the dialog itself refuses; the picture
    // writer's test covers them.
}

void TestExportFrame::failedExportShowsTheReasonAndGoesOn()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFile file(m_dir->filePath("file.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    const QString path = m_dir->filePath(name);
    MessageBoxes boxes;
    answerModal(exportAs(path));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QTRY_COMPARE(boxes.errors(), QStringList{QStringLiteral("Cannot create file %1: %2.").arg(path, reason)});
    // The program goes on: the next export works.
    QVERIFY(exportButton()->isEnabled());
    answerModal(exportAs(m_dir->filePath("after.png")));
    Program::pressKey(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QCOMPARE(QImage(m_dir->filePath("after.png")).size(), QSize(176, 144));
}

VIDOMIRA_TEST_MAIN(TestExportFrame)
#include "test_export_frame.moc"
