// SPDX-License-Identifier: GPL-2.0-or-later
// Exporting a series of exact frames, driven through the real main window:
// the In and Out marks (keys, menus, the seek bar's drawing, the readout of
// the range; set before the frame index is read, right once it is), the
// Export series dialog answered as a user would (the scene threshold
// typed), and the progress beside the window. The files written are the
// frames ffmpeg's `select` picks for the same request, pixel for pixel,
// named in order;
// Cancel leaves whole files only; a second run asks once whether to
// replace, skip or stop; a file that cannot be written stops the series
// with the reason and how many were written; closing the window ends a
// series with whole files only. A long series holds no more memory at its
// end than after its first frames, and gives it back once it is over.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/seek_bar.h"
#include "program/widgets/video_surface.h"
#include "tests/support/driving_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// What the series dialog is answered with. Empty texts and a zero value
// leave what the dialog offers.
struct SeriesAnswer
{
    QString range;
    QString every;   // the object name of the choice: SeriesEveryFrame, SeriesEveryNth, ...
    double value = 0; // its number; for SeriesEveryScene, the threshold
    QString format;  // the format's entry in the list: "PNG picture (*.png)", ...
    QString folder;
};

// Fills in the series dialog as a user would and presses Export; notes the
// range it offered.
ModalAnswer fillSeriesDialog(const SeriesAnswer &answer, QString *offeredRange = nullptr)
{
    return [answer, offeredRange](QWidget *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("VidomiraSeriesDialog"));
        auto *range = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesRange"));
        QVERIFY(range);
        if (offeredRange)
            *offeredRange = range->text();
        if (!answer.range.isNull()) {
            range->selectAll();
            QTest::keyClicks(range, answer.range);
        }
        if (!answer.every.isEmpty()) {
            auto *choice = dialog->findChild<QRadioButton *>(answer.every);
            QVERIFY2(choice && choice->isEnabled(), qPrintable(answer.every));
            QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(5, choice->height() / 2));
            QVERIFY(choice->isChecked());
        }
        if (answer.value > 0 && answer.every == QLatin1String("SeriesEveryScene")) {
            auto *threshold = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesThreshold"));
            QVERIFY(threshold && threshold->isEnabled());
            threshold->selectAll();
            QTest::keyClicks(threshold, QString::number(answer.value));
        } else if (answer.value > 0) {
            const QString name = answer.every == QLatin1String("SeriesEveryNth")       ? QStringLiteral("SeriesNth")
                                 : answer.every == QLatin1String("SeriesEverySeconds") ? QStringLiteral("SeriesSeconds")
                                                                                        : QStringLiteral("SeriesCount");
            auto *spin = dialog->findChild<QAbstractSpinBox *>(name);
            QVERIFY(spin);
            spin->selectAll();
            QTest::keyClicks(spin, QString::number(answer.value));
        }
        if (!answer.format.isEmpty()) {
            auto *formats = dialog->findChild<QComboBox *>(QStringLiteral("SeriesFormat"));
            QVERIFY(formats && formats->findText(answer.format) >= 0);
            formats->setCurrentIndex(formats->findText(answer.format));
        }
        if (!answer.folder.isEmpty()) {
            auto *folder = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesFolder"));
            QVERIFY(folder);
            folder->selectAll();
            QTest::keyClicks(folder, answer.folder);
        }
        QTest::keyClick(range, Qt::Key_Return);
        QVERIFY2(!dialog->isVisible(), qPrintable(dialog->findChild<QLabel *>(QStringLiteral("SeriesProblem"))->text()));
    };
}

QWidget *progressDialog()
{
    return Form1->findChild<QWidget *>(QStringLiteral("VidomiraSeriesProgress"));
}

// Starts a series through Ctrl+Shift+E, the dialog answered with answer,
// then the question about files already there, when one is given.
void startSeries(const SeriesAnswer &answer, ModalAnswer existing = {})
{
    answerModal(fillSeriesDialog(answer));
    if (existing)
        answerModal(existing);
    // The dialog is answered while the key is handled; the series has
    // started when it returns.
    Program::pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
}

// Waits until the series has ended: its progress is gone.
bool seriesEnded()
{
    return waitUntil([] { return progressDialog() == nullptr; }, 120000, 20);
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The frame number in each name, in the order the names sort.
QList<int> framesNamed(const QStringList &names)
{
    QList<int> frames;
    static const QRegularExpression number(QStringLiteral("_f(\\d+)\\.[a-z]+$"));
    for (const QString &name : names)
        frames << number.match(name).captured(1).toInt();
    return frames;
}

QByteArray pixelHash(const QByteArray &packedRgb)
{
    return QCryptographicHash::hash(packedRgb, QCryptographicHash::Md5).toHex();
}

QByteArray pixelHash(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    return pixelHash(bytes);
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

bool stepTo(int frame)
{
    while (Program::device().framePositionBlocking().frame < frame)
        if (!Program::press(MediaButton::Step))
            return false;
    return Program::device().framePositionBlocking().frame == frame;
}

// Whether the seek bar draws a mark (its bracket's upright) at x.
bool markDrawnAt(int x)
{
    SeekBar *bar = Form1->SeekBar1();
    const QImage drawn = bar->grab().toImage();
    const QRgb mark = bar->palette().color(QPalette::Highlight).rgb();
    int rows = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int dx = -1; dx <= 1; ++dx)
            if (drawn.pixel(std::clamp(x + dx, 0, drawn.width() - 1), y) == mark) {
                ++rows;
                break;
            }
    return rows >= drawn.height() - 4;
}

// How much more memory the end of a long series may hold than its first
// frames, and the program after it than before it: a tenth of what keeping
// every frame of the series would take, and some times what the frames in
// flight (one being decoded, one encoded on each core, at 640 x 480) and
// the allocator's and the decoder's own bookkeeping move by (measured with
// two busy loops beside: the engine's resident memory by 8 KiB, the
// program's memory in use by less than 1 MB).
constexpr qint64 SeriesGrowthKib = 24 * 1024;
constexpr qint64 GivenBackKib = 8 * 1024;

// The memory of the engine process and of the program, taken while a series
// runs, after done frames were written.
struct MemorySample
{
    qsizetype done = 0;
    qint64 engineResident = -1; // KiB
    qint64 programInUse = -1;   // KiB
};

// The largest of each memory among the samples taken between from and to
// frames written.
MemorySample largestBetween(const QList<MemorySample> &samples, qsizetype from, qsizetype to)
{
    MemorySample largest;
    for (const MemorySample &sample : samples) {
        if (sample.done < from || sample.done > to)
            continue;
        largest.done = std::max(largest.done, sample.done);
        largest.engineResident = std::max(largest.engineResident, sample.engineResident);
        largest.programInUse = std::max(largest.programInUse, sample.programInUse);
    }
    return largest;
}

} // namespace

Q_DECLARE_METATYPE(SeriesAnswer)

class TestExportSeries : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira")).clear();
        m_dir = std::make_unique<QTemporaryDir>();
        Program::start();
    }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void marksThroughKeysAndMenus();
    void marksSetWhileIndexingAreRightOnceIndexed();
    void seriesAreTheFramesFfmpegSelects_data();
    void seriesAreTheFramesFfmpegSelects();
    void firstFramesOfScenesAtTheThresholdTyped_data();
    void firstFramesOfScenesAtTheThresholdTyped();
    void dialogRefusesWhatItCannotUseAndRemembers();
    void cancelThenResume();
    void unwritableFileStopsTheSeries();
    void windowClosedWhileExporting();
    void longSeriesMemoryStaysBoundedAndIsGivenBack();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExportSeries::marksThroughKeysAndMenus()
{
    QLabel *range = Form1->RangeLabel1();
    SeekBar *bar = Form1->SeekBar1();
    // Nothing to mark without a file.
    Program::pressKey(Qt::Key_I);
    QCOMPARE(range->text(), QString());

    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    QVERIFY(stepTo(5));
    QVERIFY(!markDrawnAt(bar->xAt(0.2)));
    Program::pressKey(Qt::Key_I);
    QCOMPARE(range->text(), QStringLiteral("In 5 \u00b7 Out end\n45 frames\n00:00:01.800"));
    QVERIFY(markDrawnAt(bar->xAt(0.2)));
    QVERIFY(stepTo(20));
    Program::pressKey(Qt::Key_O);
    QCOMPARE(range->text(), QStringLiteral("In 5 \u00b7 Out 20\n16 frames\n00:00:00.640"));
    // Out is drawn where its frame ends.
    QVERIFY(markDrawnAt(bar->xAt(0.84)));
    // The dialog offers the marked range.
    QString offered;
    answerModal([&offered](QWidget *dialog) {
        offered = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesRange"))->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Program::pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(waitUntil([] { return allModalsAnswered(); }, 10000));
    QCOMPARE(offered, QStringLiteral("#5-#20"));

    // Cleared from the seek bar's own menu; Out alone from the video area's.
    QVERIFY2(pickFromContextMenu(bar, QStringLiteral("Clear marks")), "no such enabled entry in the context menu");
    QCOMPARE(range->text(), QString());
    QVERIFY(!markDrawnAt(bar->xAt(0.2)));
    QVERIFY2(pickFromContextMenu(Form1->findChild<VideoSurface *>(), QStringLiteral("Mark out")), "no such enabled entry in the context menu");
    QCOMPARE(range->text(), QStringLiteral("In start \u00b7 Out 20\n21 frames\n00:00:00.840"));
    // In past Out takes its place: Out goes.
    QVERIFY(stepTo(30));
    Program::pressKey(Qt::Key_I);
    QCOMPARE(range->text(), QStringLiteral("In 30 \u00b7 Out end\n20 frames\n00:00:00.800"));
    // Another file: no marks.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QCOMPARE(range->text(), QString());
}

void TestExportSeries::marksSetWhileIndexingAreRightOnceIndexed()
{
    // A long file whose frames last 1/60 and 2/60 of a second in turn: until
    // its frame times are read, its frames are numbered from its frame rate,
    // wrongly. Each frame shows its number (ffmpeg's) in its pixels.
    QLabel *range = Form1->RangeLabel1();
    QCOMPARE(Program::openThroughDialog(TestVideos::longNumberedVariableRateVideo()), QString());
    Program::pressKey(Qt::Key_Right);
    QVERIFY(Program::waitSettled());
    QVERIFY(Program::press(MediaButton::Step));
    const int in = TestVideos::numberShown(Program::videoArea());
    Program::pressKey(Qt::Key_I);
    for (int step = 0; step < 3; ++step)
        QVERIFY(Program::press(MediaButton::Step));
    const int out = TestVideos::numberShown(Program::videoArea());
    Program::pressKey(Qt::Key_O);
    QCOMPARE(out, in + 3);
    // The marks were set before the frame times were read, and named other
    // frames.
    QVERIFY(Program::device().framePositionBlocking().indexing);
    const QString right = QStringLiteral("In %1 \u00b7 Out %2\n4 frames\n").arg(in).arg(out);
    QVERIFY2(!range->text().startsWith(right), qPrintable(range->text()));

    // Once they are read, the marks name the frames they were set at.
    QVERIFY(waitUntil([] { return !Program::device().framePositionBlocking().indexing; }, 180000, 50));
    QVERIFY2(range->text().startsWith(right), qPrintable(range->text()));
    QString offered;
    answerModal([&offered](QWidget *dialog) {
        offered = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesRange"))->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Program::pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(allModalsAnswered());
    QCOMPARE(offered, QStringLiteral("#%1-#%2").arg(in).arg(out));
}

void TestExportSeries::seriesAreTheFramesFfmpegSelects_data()
{
    QTest::addColumn<SeriesAnswer>("answer");
    QTest::addColumn<QList<int>>("frames");
    QTest::newRow("every frame of a typed range") << SeriesAnswer{"#10-#14", "SeriesEveryFrame", 0, "PNG picture (*.png)", {}}
                                                  << QList<int>{10, 11, 12, 13, 14};
    QTest::newRow("every 7th frame of the file") << SeriesAnswer{"", "SeriesEveryNth", 7, "WebP picture, lossless (*.webp)", {}}
                                                 << QList<int>{0, 7, 14, 21, 28, 35, 42, 49};
    // From the start of the range's first frame, 12 at 0.48 s: the frames
    // shown at 0.48, 0.78, 1.08 and 1.38 s.
    QTest::newRow("every 0.3 s of a range of times") << SeriesAnswer{"0.5-1.5", "SeriesEverySeconds", 0.3, "PNG picture (*.png)", {}}
                                                     << QList<int>{12, 19, 27, 34};
    QTest::newRow("5 evenly spaced") << SeriesAnswer{"", "SeriesEvenly", 5, "TIFF picture (*.tiff *.tif)", {}}
                                     << QList<int>{5, 15, 25, 35, 45};
    // The pattern moves smoothly: one scene, from the range's first frame.
    QTest::newRow("first frame of each scene") << SeriesAnswer{"#10-#40", "SeriesEveryScene", 0, "PNG picture (*.png)", {}}
                                               << QList<int>{10};
}

void TestExportSeries::seriesAreTheFramesFfmpegSelects()
{
    QFETCH(SeriesAnswer, answer);
    QFETCH(QList<int>, frames);
    answer.folder = m_dir->filePath(QStringLiteral("series"));
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    MessageBoxes boxes;
    startSeries(answer);
    QVERIFY(seriesEnded());
    QCOMPARE(boxes.texts(), QStringList());

    const QStringList names = filesIn(answer.folder);
    QCOMPARE(framesNamed(names), frames);
    const QList<QByteArray> theirs = TestVideos::ffmpegPatternFrames(frames);
    QCOMPARE(theirs.size(), frames.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QImage written(QDir(answer.folder).filePath(names[i]));
        QCOMPARE(written.size(), QSize(176, 144));
        QVERIFY2(pixelHash(written) == pixelHash(theirs[i]), qPrintable(names[i] + " is not ffmpeg's frame"));
        if (names[i].endsWith(QLatin1String(".png")))
            QCOMPARE(written.text(QStringLiteral("Frame")), QString::number(frames[i]));
    }
}

void TestExportSeries::firstFramesOfScenesAtTheThresholdTyped_data()
{
    // The scene video's cuts, where ffmpeg's scene score puts them, are at
    // 40, 70, 90 and 110; none scores above 1.
    QTest::addColumn<double>("threshold"); // 0: as offered, 0.3
    QTest::addColumn<QList<int>>("frames");
    QTest::newRow("as offered, 0.3") << 0.0 << QList<int>{30, 40, 70, 90};
    QTest::newRow("1: the range's first alone") << 1.0 << QList<int>{30};
}

void TestExportSeries::firstFramesOfScenesAtTheThresholdTyped()
{
    QFETCH(double, threshold);
    QFETCH(QList<int>, frames);
    const QString folder = m_dir->filePath(QStringLiteral("scenes"));
    QCOMPARE(Program::openThroughDialog(TestVideos::sceneVideo()), QString());
    startSeries(SeriesAnswer{"#30-#100", "SeriesEveryScene", threshold, {}, folder});
    QVERIFY(seriesEnded());
    QCOMPARE(framesNamed(filesIn(folder)), frames);
}

void TestExportSeries::dialogRefusesWhatItCannotUseAndRemembers()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    const QString folder = m_dir->filePath(QStringLiteral("kept"));
    MessageBoxes boxes; // a dialog that took a mistake would start a series that fails
    QStringList problems;
    answerModal([&](QWidget *dialog) {
        auto *range = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesRange"));
        auto *names = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesName"));
        auto *problem = dialog->findChild<QLabel *>(QStringLiteral("SeriesProblem"));
        auto *threshold = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesThreshold"));
        auto *scenes = dialog->findChild<QRadioButton *>(QStringLiteral("SeriesEveryScene"));
        QVERIFY(range && names && problem && threshold && scenes);
        // The threshold is asked for the scenes alone.
        QVERIFY(!threshold->isEnabled());
        QCOMPARE(threshold->text(), QStringLiteral("0.3"));
        QTest::mouseClick(scenes, Qt::LeftButton, {}, QPoint(5, scenes->height() / 2));
        QVERIFY(threshold->isEnabled());
        // Each mistake is told in the dialog, which stays open.
        for (const auto &[field, text] : {std::pair{range, QStringLiteral("#9-#2")}, std::pair{range, QStringLiteral("1:75-")},
                                          std::pair{threshold, QStringLiteral("0")}, std::pair{threshold, QStringLiteral("1.5")},
                                          std::pair{names, QStringLiteral("{name}.{ext}")}}) {
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            problems << problem->text();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Program::pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(allModalsAnswered());
    QCOMPARE(problems, (QStringList{"Range: the range '#9-#2' ends before it starts.",
                                    "Range: '1:75' is not a time: minutes and seconds go up to 59.",
                                    "Threshold: '0' is not a scene score from 0.01 to 1.",
                                    "Threshold: '1.5' is not a scene score from 0.01 to 1.",
                                    "Names: the name must hold {frame} or {time}, so that every frame gets a file of its own."}));
    QCOMPARE(boxes.texts(), QStringList());

    // Series run: their choices are offered the next time.
    startSeries(SeriesAnswer{"#0-#3", "SeriesEveryNth", 3, "WebP picture, lossless (*.webp)", folder});
    QVERIFY(seriesEnded());
    QCOMPARE(framesNamed(filesIn(folder)), (QList<int>{0, 3}));
    const QString scenesFolder = m_dir->filePath(QStringLiteral("kept scenes"));
    startSeries(SeriesAnswer{"#0-#3", "SeriesEveryScene", 0.5, {}, scenesFolder});
    QVERIFY(seriesEnded());
    QCOMPARE(framesNamed(filesIn(scenesFolder)), QList<int>{0});
    answerModal([&](QWidget *dialog) {
        auto *threshold = dialog->findChild<QLineEdit *>(QStringLiteral("SeriesThreshold"));
        QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("SeriesEveryScene"))->isChecked());
        QCOMPARE(threshold->text(), QStringLiteral("0.5"));
        QVERIFY(threshold->isEnabled());
        auto *nth = dialog->findChild<QRadioButton *>(QStringLiteral("SeriesEveryNth"));
        QTest::mouseClick(nth, Qt::LeftButton, {}, QPoint(5, nth->height() / 2));
        QVERIFY(!threshold->isEnabled());
        QCOMPARE(dialog->findChild<QSpinBox *>(QStringLiteral("SeriesNth"))->value(), 3);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("SeriesFormat"))->currentText(), QStringLiteral("WebP picture, lossless (*.webp)"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("SeriesFolder"))->text(), scenesFolder);
        // Without marks, the whole file.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("SeriesRange"))->text(), QString());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Program::pressKey(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(allModalsAnswered());
}

void TestExportSeries::cancelThenResume()
{
    // 300 frames of the long colour video, each its own colour.
    const SeriesAnswer answer{"#0-#299", "SeriesEveryFrame", 0, "PNG picture (*.png)", m_dir->filePath(QStringLiteral("long"))};
    QCOMPARE(Program::openThroughDialog(TestVideos::longColourVideo()), QString());
    startSeries(answer);
    QVERIFY(progressDialog());
    auto *text = progressDialog()->findChild<QLabel *>(QStringLiteral("SeriesProgressText"));
    auto *picture = progressDialog()->findChild<QLabel *>(QStringLiteral("SeriesProgressPicture"));
    QVERIFY(waitUntil([&] { return filesIn(answer.folder).size() >= 5 && !picture->pixmap().isNull(); }, 60000, 20));
    QVERIFY2(text->text().contains(QLatin1String("of 300 frames done")) && text->text().contains(QLatin1String("left")),
             qPrintable(text->text()));
    // The window goes on working beside it.
    const qint64 shown = Program::device().framePositionBlocking().frame;
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(Program::device().framePositionBlocking().frame, shown + 1);

    QTest::mouseClick(progressDialog()->findChild<QPushButton *>(QStringLiteral("SeriesCancel")), Qt::LeftButton);
    QVERIFY(seriesEnded());
    const QStringList first = filesIn(answer.folder);
    QVERIFY2(first.size() >= 5 && first.size() < 300, qPrintable(QString::number(first.size())));
    // Whole files only, each the frame it is named for.
    const QList<int> named = framesNamed(first);
    for (qsizetype i = 0; i < first.size(); ++i) {
        QCOMPARE(named[i], int(i));
        const QImage written(QDir(answer.folder).filePath(first[i]));
        QCOMPARE(TestVideos::frameShown(written.scaled(200, 200)), named[i] % TestVideos::ColourCycle);
    }
    const QDateTime firstWritten = modified(QDir(answer.folder).filePath(first.first()));

    // Again into the same folder: asked once; Stop leaves everything.
    SeenDialog asked;
    startSeries(answer, recordAndPress(asked, QStringLiteral("Stop")));
    QVERIFY(seriesEnded());
    QVERIFY(allModalsAnswered());
    QCOMPARE(asked.text, QStringLiteral("%1 of the 300 files of this series are already in the folder.").arg(first.size()));
    QCOMPARE(filesIn(answer.folder), first);

    // Skip existing: the rest is written, the files there are left alone.
    startSeries(answer, pressButton(QStringLiteral("Skip existing")));
    QVERIFY(seriesEnded());
    QVERIFY(allModalsAnswered());
    QCOMPARE(filesIn(answer.folder).size(), 300);
    QCOMPARE(modified(QDir(answer.folder).filePath(first.first())), firstWritten);
}

void TestExportSeries::unwritableFileStopsTheSeries()
{
    // A folder where the third file of the series goes.
    const QString folder = m_dir->filePath(QStringLiteral("blocked"));
    const QString blocked = QStringLiteral("export clip_00-00-00.560_f14.png");
    QVERIFY(QDir().mkpath(QDir(folder).filePath(blocked)));
    QCOMPARE(Program::openThroughDialog(TestVideos::patternClip()), QString());
    MessageBoxes boxes;
    startSeries(SeriesAnswer{"", "SeriesEveryNth", 7, "PNG picture (*.png)", folder}, pressButton(QStringLiteral("Replace")));
    QVERIFY(seriesEnded());
    QVERIFY(allModalsAnswered());
    const QString path = QDir(folder).filePath(blocked);
    QTRY_COMPARE(boxes.errors(),
                 QStringList{QStringLiteral("Cannot create file %1: Is a directory.\n2 of the 8 frames are in %2; the "
                                            "series stopped there.")
                                 .arg(path, folder)});
    QCOMPARE(filesIn(folder), (QStringList{"export clip_00-00-00.000_f0.png", "export clip_00-00-00.280_f7.png"}));
    // The window goes on: the next series works.
    startSeries(SeriesAnswer{"#1-#2", "SeriesEveryFrame", 0, "PNG picture (*.png)", folder});
    QVERIFY(seriesEnded());
    QCOMPARE(filesIn(folder).size(), 4);
}

void TestExportSeries::windowClosedWhileExporting()
{
    const SeriesAnswer answer{"#0-#299", "SeriesEveryFrame", 0, "PNG picture (*.png)", m_dir->filePath(QStringLiteral("closed"))};
    QCOMPARE(Program::openThroughDialog(TestVideos::longColourVideo()), QString());
    startSeries(answer);
    QVERIFY(waitUntil([&] { return filesIn(answer.folder).size() >= 2; }, 60000, 20));
    // The series ends with the window: the frame being written is finished
    // or not written at all.
    Program::stop();
    const QStringList written = filesIn(answer.folder);
    QVERIFY(written.size() < 300);
    for (const QString &name : written)
        QVERIFY2(!QImage(QDir(answer.folder).filePath(name)).isNull(), qPrintable(name));
    Program::start();
}

void TestExportSeries::longSeriesMemoryStaysBoundedAndIsGivenBack()
{
    // 240 frames of 640 x 480: kept, they would take 220 MB in the program
    // and half that as decoded pictures in the engine process.
    constexpr int Frames = 240;
    const QString video = TestVideos::make(QStringLiteral("series memory.mp4"),
                                           {"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=640x480:r=25:d=%1").arg(Frames / 25.0),
                                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p"});
    const QString folder = m_dir->filePath(QStringLiteral("memory"));
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(waitUntil([] { return !Program::device().framePositionBlocking().indexing; }, 60000, 20));
    // A short series first loads what any series loads once (the progress
    // dialog's fonts, the picture writer's tables).
    startSeries(SeriesAnswer{"#0-#4", "SeriesEveryFrame", 0, "JPEG picture (*.jpg *.jpeg)", m_dir->filePath(QStringLiteral("first"))});
    QVERIFY(seriesEnded());
    QVERIFY(waitUntil([] { return exportEnginePid() == 0; }, 10000, 20));
    const HeapMemory before = heapMemoryKib();

    MessageBoxes boxes;
    startSeries(SeriesAnswer{QStringLiteral("#0-#%1").arg(Frames - 1), "SeriesEveryFrame", 0, "JPEG picture (*.jpg *.jpeg)", folder});
    // The engine process's resident memory, as the kernel counts it, and the
    // memory the program has allocated and not freed (its resident memory
    // also holds what the allocator keeps for reuse), while the frames are
    // written.
    QList<MemorySample> samples;
    pid_t engine = 0;
    QVERIFY(waitUntil([&] {
        if (!progressDialog())
            return true;
        const pid_t running = exportEnginePid();
        if (running && engine && running != engine)
            qWarning("the series' engine process changed from %d to %d", int(engine), int(running));
        if (running)
            engine = running;
        MemorySample sample;
        sample.done = filesIn(folder).size();
        sample.engineResident = running ? residentKib(running) : -1;
        sample.programInUse = heapInUseKib();
        samples << sample;
        return false;
    }, 300000, 20));
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(filesIn(folder).size(), Frames);

    // After the first frames (the decoder's and the allocator's pools are
    // made), against the end.
    const MemorySample early = largestBetween(samples, Frames / 8, Frames / 4);
    const MemorySample late = largestBetween(samples, Frames * 3 / 4, Frames);
    const QString seen = QStringLiteral("engine process resident %1 KiB after %2 frames, %3 KiB after %4; program in use "
                                        "%5 KiB before, %6 and %7 KiB then")
                             .arg(early.engineResident).arg(Frames / 4).arg(late.engineResident).arg(late.done)
                             .arg(before.inUse).arg(early.programInUse).arg(late.programInUse);
    qInfo("%s", qPrintable(seen));
    QVERIFY2(early.engineResident > 0 && late.engineResident > 0, qPrintable(seen));
    QVERIFY2(late.engineResident - early.engineResident < SeriesGrowthKib, qPrintable(seen));
    QVERIFY2(late.programInUse - early.programInUse < SeriesGrowthKib, qPrintable(seen));

    // Over: the engine process has ended and the program holds what it held.
    QVERIFY(waitUntil([engine] { return !childRuns(engine); }, 10000, 20));
    const HeapMemory after = heapMemoryKib();
    qInfo("program in use %lld KiB before the series, %lld KiB after; resident %lld KiB before, %lld KiB after",
          before.inUse, after.inUse, before.resident, after.resident);
    QVERIFY2(after.inUse - before.inUse < GivenBackKib,
             qPrintable(QStringLiteral("in use %1 KiB -> %2 KiB").arg(before.inUse).arg(after.inUse)));
}

VIDOMIRA_TEST_MAIN(TestExportSeries)
#include "test_export_series.moc"
