// SPDX-License-Identifier: GPL-2.0-or-later
// Capture and save, driven through the real main window: the video area's
// pixels go into the preview exactly as shown, and from there into a plain
// bitmap file that a failed save never damages.
//
// Built twice: once as it is and once run with QT_SCALE_FACTOR=2, where every
// pixel the user sees is a block of 2 x 2 device pixels and the capture must
// still cover the whole video area at 200 x 200.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"
#include "tests/support/privileges.h"
#include "tests/unwritable_place.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// What the save dialog offered when it came up.
struct Offered
{
    QString file;          // the file name it proposed, in full
    QStringList filters;   // the entries of its file type list
    QString defaultSuffix;
};

// Answers a file dialog the way a user does: notes what it offers (when
// offered is given), clicks into the name box, types path over what is there
// and presses Enter; with an empty path it takes the offered name.
ModalAnswer typeName(const QString &path, Offered *offered = nullptr)
{
    return [offered, path](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, "expected a file dialog");
        if (offered) {
            offered->file = files->selectedFiles().value(0);
            offered->filters.clear();
            if (auto *types = files->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < types->count(); ++i)
                    offered->filters << types->itemText(i);
            offered->defaultSuffix = files->defaultSuffix();
        }
        QVERIFY2(typeFileName(files, path), "the file dialog did not take the name");
    };
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 u32(const QByteArray &bytes, int at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8
        | quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
}

// What is wrong with a saved file as a 200 x 200 standard bitmap (the file
// header, the 40-byte information header, 24 bits, uncompressed, bottom row
// first), or an empty string.
QString bitmapProblem(const QByteArray &bmp)
{
    const quint32 rowBytes = 600; // 200 pixels of 3 bytes: no padding needed
    if (bmp.size() < 54)
        return QStringLiteral("only %1 bytes").arg(bmp.size());
    QStringList problems;
    auto expect = [&](const char *field, quint32 got, quint32 want) {
        if (got != want)
            problems << QStringLiteral("%1 is %2, expected %3").arg(field).arg(got).arg(want);
    };
    expect("magic", u32(bmp, 0) & 0xffff, 'B' | 'M' << 8);
    expect("file size", u32(bmp, 2), quint32(bmp.size()));
    expect("pixel offset", u32(bmp, 10), 54);
    expect("information header size", u32(bmp, 14), 40);
    expect("width", u32(bmp, 18), 200);
    expect("height (positive: bottom-up)", u32(bmp, 22), 200);
    expect("planes and bits", u32(bmp, 26), 1 | 24 << 16);
    expect("compression", u32(bmp, 30), 0);
    expect("data size", quint32(bmp.size()), 54 + rowBytes * 200);
    return problems.join(QStringLiteral("; "));
}

// The pixels of a saved file, read straight from its rows.
QImage bitmapPixels(const QByteArray &bmp)
{
    if (bmp.size() < 54 + 600 * 200)
        return QImage();
    QImage picture(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y) {
        const char *row = bmp.constData() + 54 + (199 - y) * 600;
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(quint8(row[x * 3 + 2]), quint8(row[x * 3 + 1]), quint8(row[x * 3])));
    }
    return picture;
}

// Where a 200 x 200 picture differs from what the screen shows, given in
// device pixels (a scaled screen has ratio x ratio device pixels for each
// pixel the user sees, all equal), or an empty string when it is the same
// pixel for pixel.
QString differenceFromScreen(const QImage &picture, const QImage &screen)
{
    const int ratio = screen.width() / 200;
    if (picture.size() != QSize(200, 200) || ratio < 1 || screen.size() != QSize(200, 200) * ratio)
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(picture.width()).arg(picture.height()).arg(screen.width()).arg(screen.height());
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != picture.pixel(x / ratio, y / ratio))
                return QStringLiteral("screen pixel %1,%2 is %3, the picture has %4")
                    .arg(x).arg(y).arg(screen.pixel(x, y), 8, 16)
                    .arg(picture.pixel(x / ratio, y / ratio), 8, 16);
    return QString();
}

// The pixels of a picture that do not show the given frame of the colour video.
int pixelsNotOfFrame(const QImage &picture, int frame)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += TestVideos::frameOfColour(picture.pixelColor(x, y)) != frame;
    return count;
}

int pixelsNotOfColour(const QImage &picture, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += (picture.pixel(x, y) & 0xffffff) != (colour & 0xffffff);
    return count;
}

bool near(QRgb got, QRgb want)
{
    return qAbs(qRed(got) - qRed(want)) <= 24 && qAbs(qGreen(got) - qGreen(want)) <= 24
        && qAbs(qBlue(got) - qBlue(want)) <= 24;
}

} // namespace

class TestCaptureAndSave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captureShowsTheSteppedFrame_data();
    void captureShowsTheSteppedFrame();
    void repeatedCapturesReplaceThePreview();
    void captureWhilePlayingTakesTheFrameShown();
    void captureWithoutAPictureGivesTheBackground_data();
    void captureWithoutAPictureGivesTheBackground();
    void captureCoversTheWholeVideoArea();

    void savingAgainReplacesTheKeptFile();
    void failedSaveLosesNothing_data();
    void failedSaveLosesNothing();

private:
    void openColourVideoAt(int frame);
    void clickCapture();
    QStringList clickAndAnswer(QAbstractButton *button, ModalAnswer answer);
    QStringList clickOpen(const QString &path);
    QStringList clickSave(ModalAnswer answer);

    // A fresh folder for each test's saved files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCaptureAndSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Program::start();
    // The scaled run must really be scaled, or it proves nothing.
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        QCOMPARE(Form1->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
}

void TestCaptureAndSave::cleanup()
{
    Program::stop();
    QVERIFY(allModalsAnswered());
}

void TestCaptureAndSave::openColourVideoAt(int frame)
{
    QCOMPARE(clickOpen(TestVideos::colourVideo()), QStringList());
    for (int i = 0; i < frame; ++i)
        QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(TestVideos::frameShown(Program::videoArea()), frame);
}

void TestCaptureAndSave::clickCapture()
{
    QVERIFY(Form1->Button3()->isEnabled());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
}

// Clicks a button, answers the dialog it brings up, and returns the message
// boxes that came up meanwhile.
QStringList TestCaptureAndSave::clickAndAnswer(QAbstractButton *button, ModalAnswer answer)
{
    answerModal(std::move(answer));
    MessageBoxes boxes;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!allModalsAnswered())
        return QStringList{"no dialog came up"};
    return boxes.seen();
}

QStringList TestCaptureAndSave::clickOpen(const QString &path)
{
    QStringList boxes = clickAndAnswer(Form1->Button2(), typeName(path));
    if (!Program::waitSettled())
        boxes << "the media device did not settle after opening " + path;
    return boxes;
}

QStringList TestCaptureAndSave::clickSave(ModalAnswer answer)
{
    return clickAndAnswer(Form1->Button4(), std::move(answer));
}

void TestCaptureAndSave::captureShowsTheSteppedFrame_data()
{
    QTest::addColumn<int>("frame");
    QTest::newRow("first frame") << 0;
    QTest::newRow("frame 7") << 7;
    QTest::newRow("frame 26") << 26;
}

void TestCaptureAndSave::captureShowsTheSteppedFrame()
{
    QFETCH(int, frame);
    openColourVideoAt(frame);
    QVERIFY(!Form1->Button4()->isEnabled());
    const QImage screen = Program::videoArea();

    clickCapture();
    const QImage preview = Form1->Image1()->picture();
    QCOMPARE(preview.size(), QSize(200, 200));
    QCOMPARE(pixelsNotOfFrame(preview, frame), 0);
    // Exactly the pixels the video area shows, through the capture bitmap,
    // and the preview box shows them as they are.
    const QString offScreen = differenceFromScreen(preview, screen);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
    QVERIFY(Form1->captureBitmap());
    QCOMPARE(Form1->captureBitmap()->convertToFormat(QImage::Format_RGB32),
             preview.convertToFormat(QImage::Format_RGB32));
    const QString inBox = differenceFromScreen(
        preview, Form1->Image1()->grab(QRect(0, 0, 200, 200)).toImage());
    QVERIFY2(inBox.isEmpty(), qPrintable(inBox));
    QVERIFY(Form1->Button4()->isEnabled());

    // Saved: a standard bitmap with the same pixels.
    const QString path = m_dir->filePath(QStringLiteral("frame%1.bmp").arg(frame));
    Offered offered;
    QCOMPARE(clickSave(typeName(path, &offered)), QStringList());
    QCOMPARE(offered.filters, QStringList{"File Bitmap (*.bmp)"});
    QCOMPARE(offered.defaultSuffix, QStringLiteral("bmp"));
    const QByteArray bmp = readFile(path);
    const QString problem = bitmapProblem(bmp);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(bitmapPixels(bmp), preview.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(Form1->Image1()->picture(), preview);
}

void TestCaptureAndSave::repeatedCapturesReplaceThePreview()
{
    openColourVideoAt(2);
    clickCapture();
    QCOMPARE(pixelsNotOfFrame(Form1->Image1()->picture(), 2), 0);

    for (int i = 0; i < 9; ++i)
        QVERIFY(Program::press(MediaButton::Step));
    const QImage screen = Program::videoArea();
    clickCapture();
    const QImage preview = Form1->Image1()->picture();
    QCOMPARE(pixelsNotOfFrame(preview, 11), 0);
    const QString difference = differenceFromScreen(preview, screen);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(Form1->captureBitmap()->convertToFormat(QImage::Format_RGB32),
             preview.convertToFormat(QImage::Format_RGB32));
}

// While a video plays, capture takes the frame the video area shows at the
// click, and the video goes on playing.
void TestCaptureAndSave::captureWhilePlayingTakesTheFrameShown()
{
    QCOMPARE(clickOpen(TestVideos::longColourVideo()), QStringList());
    QVERIFY(Program::press(MediaButton::Play));
    for (int capture = 0; capture < 3; ++capture) {
        // A frame well on from the one shown before.
        const int before = TestVideos::frameShown(Program::videoArea());
        QTRY_VERIFY_WITH_TIMEOUT(TestVideos::frameShown(Program::videoArea()) != before, 10000);
        const QImage screen = Program::videoArea();
        const int frame = TestVideos::frameShown(screen);
        QVERIFY(frame >= 0);
        clickCapture();
        const QImage preview = Form1->Image1()->picture();
        QCOMPARE(pixelsNotOfFrame(preview, frame), 0);
        const QString difference = differenceFromScreen(preview, screen);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Playing);
    }
}

void TestCaptureAndSave::captureWithoutAPictureGivesTheBackground_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("no file opened yet") << "none";
    QTest::newRow("sound-only file") << "sound";
    QTest::newRow("failed open after a video") << "failed";
}

void TestCaptureAndSave::captureWithoutAPictureGivesTheBackground()
{
    QFETCH(QString, situation);
    if (situation == "sound") {
        QCOMPARE(clickOpen(TestVideos::soundOnly()), QStringList());
    } else if (situation == "failed") {
        openColourVideoAt(5);
        const QString broken = TestVideos::writeFile("broken.avi", QByteArray(4000, 'x'));
        QCOMPARE(clickOpen(broken).size(), 1); // the error box of the failed open
    }

    const QRgb background = Form1->palette().color(Form1->backgroundRole()).rgb();
    if (situation == "none") {
        // The button is off until a file has been opened; the command itself
        // still copies whatever the video area shows.
        QVERIFY(!Form1->Button3()->isEnabled());
        Form1->capture();
    } else {
        clickCapture();
    }
    const QImage preview = Form1->Image1()->picture();
    QCOMPARE(preview.size(), QSize(200, 200));
    QCOMPARE(pixelsNotOfColour(preview, background), 0);
    QVERIFY(Form1->Button4()->isEnabled());
}

// The four coloured quarters of the video land in the four quarters of the
// capture and of the saved file: the whole area is captured, on a scaled
// screen too, and the file is 200 x 200.
void TestCaptureAndSave::captureCoversTheWholeVideoArea()
{
    QCOMPARE(clickOpen(TestVideos::quartersVideo()), QStringList());
    const QImage screen = Program::videoArea();
    QCOMPARE(screen.size(), QSize(200, 200) * Form1->devicePixelRatio());
    clickCapture();
    const QImage preview = Form1->Image1()->picture();
    const QString difference = differenceFromScreen(preview, screen);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    const QString path = m_dir->filePath("quarters.bmp");
    Offered offered;
    QCOMPARE(clickSave(typeName(path, &offered)), QStringList());
    const QByteArray bmp = readFile(path);
    const QString problem = bitmapProblem(bmp);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QImage saved = bitmapPixels(bmp);
    const struct { QPoint at; QRgb colour; } quarters[] = {
        {{50, 50}, qRgb(255, 0, 0)}, {{150, 50}, qRgb(0, 255, 0)},
        {{50, 150}, qRgb(0, 0, 255)}, {{150, 150}, qRgb(255, 255, 255)},
        {{5, 5}, qRgb(255, 0, 0)}, {{194, 194}, qRgb(255, 255, 255)},
    };
    for (const auto &quarter : quarters)
        QVERIFY2(near(saved.pixel(quarter.at), quarter.colour),
                 qPrintable(QStringLiteral("pixel %1,%2 is %3")
                                .arg(quarter.at.x()).arg(quarter.at.y())
                                .arg(saved.pixel(quarter.at), 8, 16)));
}

// Saving again offers the kept file and replaces it without a question; a
// cancelled dialog keeps it; a name without extension gets ".bmp".
void TestCaptureAndSave::savingAgainReplacesTheKeptFile()
{
    openColourVideoAt(3);
    clickCapture();
    const QString path = m_dir->filePath("again.bmp");
    Offered first;
    QCOMPARE(clickSave(typeName(path, &first)), QStringList());
    QCOMPARE(pixelsNotOfFrame(bitmapPixels(readFile(path)), 3), 0);

    for (int i = 0; i < 6; ++i)
        QVERIFY(Program::press(MediaButton::Step));
    clickCapture();
    Offered second;
    QCOMPARE(clickSave(typeName(QString(), &second)), QStringList()); // no question, no error
    QCOMPARE(second.file, path);
    const QByteArray bmp = readFile(path);
    QCOMPARE(bitmapPixels(bmp), Form1->Image1()->picture().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(pixelsNotOfFrame(bitmapPixels(bmp), 9), 0);

    answerModal(cancelDialog());
    QTest::mouseClick(Form1->Button4(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());
    QCOMPARE(readFile(path), bmp);
    Offered third;
    QCOMPARE(clickSave(typeName(m_dir->filePath("plain"), &third)), QStringList());
    QCOMPARE(third.file, path);
    QCOMPARE(readFile(m_dir->filePath("plain.bmp")), bmp);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"again.bmp", "plain.bmp"}));
}

void TestCaptureAndSave::failedSaveLosesNothing_data()
{
    QTest::addColumn<Unwritable>("kind");
    const auto row = [](const char *name, Unwritable kind) {
        if (rowInThisRun(kind))
            QTest::newRow(name) << kind;
    };
    // A folder chosen in the save dialog is opened by the dialog, not saved
    // to, so "the path is a folder" is left to the writer's own test.
    row("folder gone", Unwritable::FolderGone);
    row("parent is a file", Unwritable::ParentIsFile);
    row("read-only file", Unwritable::ReadOnlyFile);
    row("read-only folder", Unwritable::ReadOnlyFolder);
    row("no rights", Unwritable::NoRights);
    row("read-only file system", Unwritable::ReadOnlyFileSystem);
    row("full disk", Unwritable::FullDisk);
}

void TestCaptureAndSave::failedSaveLosesNothing()
{
    QFETCH(Unwritable, kind);
    QTemporaryDir dir;
    // Root has every right: for "no rights" the folder is the ordinary
    // user's, and root saves held to its permission bits.
    const bool heldToBits = kind == Unwritable::NoRights && ::geteuid() == 0;
    UnwritablePlace place(kind, dir.path(), heldToBits);
    if (!place.skipReason().isEmpty())
        QSKIP(qPrintable(place.skipReason()));
    QVERIFY2(place.setupError().isEmpty(), qPrintable(place.setupError()));

    openColourVideoAt(4);
    clickCapture();
    const QImage preview = Form1->Image1()->picture();

    Offered offered;
    std::optional<WithoutPermissionOverride> bits;
    if (heldToBits) {
        bits.emplace();
        QVERIFY(bits->active());
    }
    const QStringList boxes = clickSave(typeName(place.target(), &offered));
    bits.reset();
    place.release();
    QCOMPARE(boxes, QStringList{"VidomiraErrorBox: " + place.expectedMessage() + '.'});
    QCOMPARE(place.snapshot(), place.before());
    QCOMPARE(Form1->Image1()->picture(), preview);
    QVERIFY(Form1->Button4()->isEnabled());

    // The program goes on: the next save works.
    const QString good = m_dir->filePath("after-failure.bmp");
    QCOMPARE(clickSave(typeName(good, &offered)), QStringList());
    QCOMPARE(bitmapPixels(readFile(good)), preview.convertToFormat(QImage::Format_RGB32));
}

VIDOMIRA_TEST_MAIN(TestCaptureAndSave)
#include "test_capture_and_save.moc"
