// SPDX-License-Identifier: GPL-2.0-or-later
// Opening media files with "&buka" and playing them with the media-player
// bar, on real videos and the real media engine.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "program/desktop/platform_error.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

using Mode = MediaDevice::Mode;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<MediaButton> enabledButtons()
{
    QList<MediaButton> on;
    for (int i = 0; i < MediaButtonCount; ++i) {
        if (Form1->MediaPlayer1()->button(MediaButton(i))->isEnabled())
            on << MediaButton(i);
    }
    return on;
}

int frameShown()
{
    return TestVideos::frameShown(Program::videoArea());
}

} // namespace

class TestOpenAndPlay : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup() { Program::stop(); }

    void openShowsFirstFrameStretchedAndDoesNotPlay();
    void openKeepsDialogSettings();
    void transport_data();
    void transport();
    void playGoesOnFromAKeptFrame();
    void backAfterPlayingShowsFramesPlayed_data();
    void backAfterPlayingShowsFramesPlayed();
    void playAdvancesAndRunsToTheEnd();
    void buttonsFollowTheMode();
    void openFailures_data();
    void openFailures();
    void folderIsRefusedByTheDevice();
    void secondOpenReplacesFirst();
    void soundOnlyFile();
    void decodingThreadsFollowThePictures_data();
    void decodingThreadsFollowThePictures();
};

void TestOpenAndPlay::openShowsFirstFrameStretchedAndDoesNotPlay()
{
    // Before any file: the whole bar is off and the area shows the background.
    QVERIFY(enabledButtons().isEmpty());
    const QColor background = Form1->palette().color(QPalette::Window);
    QCOMPARE(Program::videoArea().pixelColor(100, 100), background);
    QVERIFY(!Form1->Button3()->isEnabled());

    QCOMPARE(Program::openThroughDialog(TestVideos::quartersVideo()), QString());
    QVERIFY(Form1->Button3()->isEnabled());
    QVERIFY(!Form1->Button4()->isEnabled());

    // A 320 x 240 picture fills exactly the 200 x 200 area: each quarter
    // reaches the area's corners, and nothing is drawn outside it.
    const QImage area = Program::videoArea();
    QCOMPARE(area.size(), QSize(200, 200));
    auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24
               && qAbs(a.blue() - b.blue()) < 24;
    };
    QVERIFY(near(area.pixelColor(0, 0), Qt::red));
    QVERIFY(near(area.pixelColor(199, 0), Qt::green));
    QVERIFY(near(area.pixelColor(0, 199), Qt::blue));
    QVERIFY(near(area.pixelColor(199, 199), Qt::white));
    QVERIFY(near(area.pixelColor(90, 90), Qt::red));
    QVERIFY(near(area.pixelColor(110, 110), Qt::white));
    const QImage window = Form1->grab().toImage();
    QCOMPARE(window.pixelColor(9, 9), background);
    QCOMPARE(window.pixelColor(210, 210), background);

    // Nothing plays until Play is pressed.
    QCOMPARE(Program::device().mode(), Mode::Stopped);
    QTest::qWait(200);
    QCOMPARE(Program::device().positionBlocking(), 0.0);
}

void TestOpenAndPlay::openKeepsDialogSettings()
{
    // The dialog lists AVI files first, adds "avi" to a typed name without an
    // extension, lets a missing name through to the device, and starts from
    // the last chosen path next time; a cancel keeps it.
    QString filters, suffix, firstSelected, secondSelected;
    answerModal([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        auto *types = files->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < types->count(); ++i)
            filters += (i ? "|" : "") + types->itemText(i);
        suffix = files->defaultSuffix();
        firstSelected = files->selectedFiles().value(0);
        chooseFile(QDir(TestVideos::folder()).filePath("typed-without-extension"))(dialog);
    });
    QString error;
    answerModal([&](QWidget *box) { error = qobject_cast<QMessageBox *>(box)->text(); QTest::keyClick(box, Qt::Key_Return); });
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());
    QCOMPARE(filters, QStringLiteral("File video (*.avi)|All File"));
    QCOMPARE(suffix, QStringLiteral("avi"));
    const QString typed = QDir(TestVideos::folder()).filePath("typed-without-extension.avi");
    QVERIFY2(error.contains(typed), qPrintable(error));
    QCOMPARE(Form1->OpenDialog1().fileName(), typed);

    answerModals({[&](QWidget *dialog) {
        secondSelected = qobject_cast<QFileDialog *>(dialog)->selectedFiles().value(0);
        QTest::keyClick(dialog, Qt::Key_Escape);
    }});
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    QCOMPARE(secondSelected, typed);
    QCOMPARE(Form1->OpenDialog1().fileName(), typed);
}

void TestOpenAndPlay::transport_data()
{
    QTest::addColumn<QList<MediaButton>>("presses");
    QTest::addColumn<int>("frame");
    using B = MediaButton;
    QTest::newRow("step") << QList<B>{B::Step} << 1;
    QTest::newRow("step x3") << QList<B>{B::Step, B::Step, B::Step} << 3;
    QTest::newRow("step past a key frame") << QList<B>(12, B::Step) << 12;
    QTest::newRow("step then back") << QList<B>{B::Step, B::Step, B::Back} << 1;
    QTest::newRow("back over a key frame") << (QList<B>(11, B::Step) << B::Back << B::Back) << 9;
    QTest::newRow("back at the start") << QList<B>{B::Back} << 0;
    QTest::newRow("next") << QList<B>{B::Next} << TestVideos::ColourFrames - 1;
    QTest::newRow("next then back") << QList<B>{B::Next, B::Back} << TestVideos::ColourFrames - 2;
    QTest::newRow("next then prev") << QList<B>{B::Next, B::Prev} << 0;
    QTest::newRow("step then prev") << QList<B>{B::Step, B::Step, B::Prev} << 0;
    // Back and Step move along the frames shown before, and past them.
    QTest::newRow("steps, backs over kept frames")
        << (QList<B>(5, B::Step) << B::Back << B::Back << B::Back) << 2;
    QTest::newRow("kept frames both ways")
        << (QList<B>(5, B::Step) << B::Back << B::Back << B::Step << B::Back << B::Back << B::Step) << 3;
    QTest::newRow("past the kept frames")
        << (QList<B>{B::Next, B::Back, B::Back, B::Back, B::Step, B::Step, B::Back, B::Back, B::Back, B::Back})
        << TestVideos::ColourFrames - 6;
    QTest::newRow("next after kept frames")
        << (QList<B>(3, B::Step) << B::Back << B::Next) << TestVideos::ColourFrames - 1;
    QTest::newRow("prev after kept frames")
        << (QList<B>(3, B::Step) << B::Back << B::Prev << B::Step) << 1;
    QTest::newRow("step on from a kept frame")
        << (QList<B>(3, B::Step) << B::Back << B::Back << B::Step << B::Step << B::Step << B::Step) << 5;
}

void TestOpenAndPlay::transport()
{
    QFETCH(QList<MediaButton>, presses);
    QFETCH(int, frame);
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QCOMPARE(frameShown(), 0);
    // The clicks come quickly one after the other; the bar carries each out
    // in turn.
    for (MediaButton button : presses)
        QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), frame);
}

// Play after moving back along the kept frames goes on from the frame shown.
void TestOpenAndPlay::playGoesOnFromAKeptFrame()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    for (int i = 0; i < 8; ++i)
        QVERIFY(Program::press(MediaButton::Step));
    for (int i = 0; i < 4; ++i)
        QVERIFY(Program::press(MediaButton::Back));
    QCOMPARE(frameShown(), 4);
    QList<int> shown;
    connect(&Program::device(), &MediaDevice::frameChanged, this, [&] {
        const QImage frame = Program::device().frame();
        if (!frame.isNull())
            shown << TestVideos::frameShown(frame);
    });
    QVERIFY(Program::press(MediaButton::Play));
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 3, 10000);
    QVERIFY(Program::press(MediaButton::Pause));
    disconnect(&Program::device(), &MediaDevice::frameChanged, this, nullptr);
    shown.removeAll(4);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), 5);
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown[i] == shown[i - 1] || shown[i] == shown[i - 1] + 1, "frames out of order");
}

void TestOpenAndPlay::backAfterPlayingShowsFramesPlayed_data()
{
    QTest::addColumn<MediaButton>("ending");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("video");
    // Whole rounds of the colours played before the button.
    QTest::addColumn<int>("rounds");
    // Ended by a button while the end of the video is far away.
    const QString longVideo = TestVideos::longColourVideo();
    QTest::newRow("pause") << MediaButton::Pause << Mode::Paused << longVideo << 0;
    QTest::newRow("stop") << MediaButton::Stop << Mode::Stopped << longVideo << 0;
    // Back while playing pauses and goes one frame back at once.
    QTest::newRow("back") << MediaButton::Back << Mode::Paused << longVideo << 0;
    QTest::newRow("played to the end") << MediaButton::Play << Mode::Stopped << TestVideos::colourVideo() << 0;
    // Over twice as many frames played as are kept (50): the newest are
    // kept, drawn into the memory of those let go.
    QTest::newRow("pause after more frames than are kept")
        << MediaButton::Pause << Mode::Paused << longVideo << 2;
}

// The frames just played are kept: Back after playing stops shows them at
// once, each exactly one frame back, and Play goes on from the one shown.
void TestOpenAndPlay::backAfterPlayingShowsFramesPlayed()
{
    QFETCH(MediaButton, ending);
    QFETCH(Mode, mode);
    QFETCH(QString, video);
    QFETCH(int, rounds);
    MediaDevice &device = Program::device();
    // The frame the engine stands on, numbered as the colours number them.
    const auto engineFrame = [&] {
        return qRound(device.positionBlocking() * TestVideos::ColourFps) % TestVideos::ColourCycle;
    };
    QToolButton *back = Form1->MediaPlayer1()->button(MediaButton::Back);
    // A busy machine can make the engine drop frames while playing. Nothing
    // is kept then and Back asks the engine, which must land on the same
    // frame; playing is tried again until a run keeps its frames.
    int shown = -1;
    for (int attempt = 1;; ++attempt) {
        QCOMPARE(Program::openThroughDialog(video), QString());
        QVERIFY(Program::press(MediaButton::Play));
        if (ending == MediaButton::Play) {
            QTRY_COMPARE_WITH_TIMEOUT(device.mode(), Mode::Stopped, 10000);
        } else {
            // Well before the colours come round again, so the frames
            // counted back from here do not wrap.
            QTRY_VERIFY_WITH_TIMEOUT(device.positionBlocking() * TestVideos::ColourFps
                                             >= rounds * TestVideos::ColourCycle
                                         && frameShown() >= 12 && frameShown() < 32,
                                     10000);
            QVERIFY(Program::press(ending));
        }
        QCOMPARE(device.mode(), mode);
        // The frame playing stopped on (before the Back), where the engine
        // stood.
        shown = frameShown() + (ending == MediaButton::Back);
        if (ending != MediaButton::Back)
            QCOMPARE(engineFrame(), shown);
        QTest::mouseClick(back, Qt::LeftButton);
        const bool atOnce = device.isSettled();
        QVERIFY(Program::waitSettled());
        const int expected = shown - 1 - (ending == MediaButton::Back);
        QCOMPARE(frameShown(), expected);
        QCOMPARE(engineFrame(), expected);
        if (atOnce)
            break;
        QVERIFY2(attempt < 5, "every run dropped frames");
    }
    for (int backs = 2 + (ending == MediaButton::Back); backs <= 10; ++backs) {
        QTest::mouseClick(back, Qt::LeftButton);
        // Shown at once: no waiting for the engine.
        QVERIFY(device.isSettled());
        QCOMPARE(frameShown(), shown - backs);
        QCOMPARE(engineFrame(), shown - backs);
    }
    const int from = shown - 10;
    // Capture takes the kept frame shown.
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(TestVideos::frameShown(Form1->Image1()->picture()), from);

    // Step goes forward along them too, and Play goes on from the frame shown.
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(frameShown(), from + 1);
    QList<int> played;
    connect(&device, &MediaDevice::frameChanged, this, [&] {
        if (!device.frame().isNull())
            played << TestVideos::frameShown(device.frame());
    });
    QVERIFY(Program::press(MediaButton::Play));
    QTRY_VERIFY_WITH_TIMEOUT(played.size() >= 3, 10000);
    QVERIFY(Program::press(MediaButton::Pause));
    disconnect(&device, &MediaDevice::frameChanged, this, nullptr);
    played.removeAll(from + 1);
    QVERIFY(!played.isEmpty());
    QCOMPARE(played.first(), from + 2);
    for (int i = 1; i < played.size(); ++i)
        QVERIFY2(played[i] == played[i - 1] || played[i] == played[i - 1] + 1, "frames out of order");
    // Step right after pausing goes on to the next frame, and the frames of
    // this second run are kept as well.
    const int paused = frameShown();
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(frameShown(), paused + 1);
    QVERIFY(Program::press(MediaButton::Back));
    QVERIFY(Program::press(MediaButton::Back));
    QCOMPARE(frameShown(), paused - 1);
}

void TestOpenAndPlay::playAdvancesAndRunsToTheEnd()
{
    // Playing: the frames move on (a video whose end is far away).
    QCOMPARE(Program::openThroughDialog(TestVideos::longColourVideo()), QString());
    QVERIFY(Program::press(MediaButton::Play));
    QCOMPARE(Program::device().mode(), Mode::Playing);
    QTRY_VERIFY(frameShown() > 0);

    // At the end the last frame stays and the bar is stopped.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QVERIFY(Program::press(MediaButton::Play));
    QTRY_COMPARE_WITH_TIMEOUT(Program::device().mode(), Mode::Stopped, 10000);
    QCOMPARE(frameShown(), TestVideos::ColourFrames - 1);
    // Play at the end starts again from the beginning.
    QVERIFY(Program::press(MediaButton::Play));
    QVERIFY(Program::press(MediaButton::Pause));
    QVERIFY(frameShown() < TestVideos::ColourFrames - 1);
    // Step at the end rewinds too.
    QVERIFY(Program::press(MediaButton::Play));
    QTRY_COMPARE_WITH_TIMEOUT(Program::device().mode(), Mode::Stopped, 10000);
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(frameShown(), 1);
}

void TestOpenAndPlay::buttonsFollowTheMode()
{
    using B = MediaButton;
    QCOMPARE(Program::openThroughDialog(TestVideos::longColourVideo()), QString());
    const QList<B> stopped{B::Play, B::Next, B::Prev, B::Step, B::Back};
    QCOMPARE(enabledButtons(), stopped);

    QVERIFY(Program::press(B::Play));
    QCOMPARE(enabledButtons(), (QList<B>{B::Pause, B::Stop, B::Next, B::Prev, B::Step, B::Back}));
    QVERIFY(Program::press(B::Pause));
    QCOMPARE(Program::device().mode(), Mode::Paused);
    QCOMPARE(enabledButtons(), (QList<B>{B::Play, B::Pause, B::Stop, B::Next, B::Prev, B::Step, B::Back}));
    // Pause again goes on playing.
    QVERIFY(Program::press(B::Pause));
    QCOMPARE(Program::device().mode(), Mode::Playing);
    QVERIFY(Program::press(B::Stop));
    QCOMPARE(Program::device().mode(), Mode::Stopped);
    QCOMPARE(enabledButtons(), stopped);
    // Stop keeps the picture.
    QVERIFY(frameShown() >= 0);

    // A disabled button ignores clicks.
    const double before = Program::device().positionBlocking();
    QTest::mouseClick(Form1->MediaPlayer1()->button(B::Stop), Qt::LeftButton);
    QTest::mouseClick(Form1->MediaPlayer1()->button(B::Record), Qt::LeftButton);
    QCOMPARE(Program::device().positionBlocking(), before);
}

void TestOpenAndPlay::openFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    const QString dir = TestVideos::folder();
    QTest::newRow("missing") << dir + "/no-such-video.avi" << "does not exist";
    QTest::newRow("empty") << TestVideos::writeFile("empty.avi", {}) << "is empty";
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + (i >> 3) * 104729) & 0xff);
    QTest::newRow("random bytes") << TestVideos::writeFile("noise.avi", noise) << "not in a media format";
    QTest::newRow("text renamed .avi")
        << TestVideos::writeFile("letter.avi", QByteArray("Dear reader,\nthis is no video.\n").repeated(40))
        << "not in a media format";
    // Each way an open fails says what failed; none gets the engine's own
    // word for a failure it cannot name ("something happened").
    // Pictures in a kind nothing decodes: MPEG-4 pictures whose four-letter
    // codes are changed to one that neither reader maps to a decoder.
    QByteArray pictures = readAll(TestVideos::make(
        "mpeg4-pictures.avi", {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10", "-t", "1", "-c:v", "mpeg4"}));
    pictures.replace("FMP4", "ZZZZ");
    QTest::newRow("picture codec") << TestVideos::writeFile("unknown-pictures.avi", pictures)
                                   << "its pictures are coded in a kind that cannot be decoded";
    // Sound in a kind nothing decodes: a WAVE file whose format tag names no
    // known coding.
    QByteArray wave = readAll(TestVideos::make("tone.wav", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "pcm_s16le"}));
    const qsizetype format = wave.indexOf("fmt ") + 8;
    wave[format] = char(0x77);
    wave[format + 1] = char(0x77);
    QTest::newRow("sound codec") << TestVideos::writeFile("unknown-sound.wav", wave)
                                 << "its sound is coded in a kind that cannot be decoded";
    // Pictures larger than the engine decodes: test_hostile_media's table.
}

void TestOpenAndPlay::openFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // As the first open: nothing opens and capture stays off.
    const QString first = Program::openThroughDialog(path);
    QVERIFY2(first.contains(reason), qPrintable("got: " + first));
    QVERIFY(!Program::device().isOpen());
    QVERIFY(enabledButtons().isEmpty());
    QVERIFY(!Form1->Button3()->isEnabled());

    // After a good file, so the failure must also close it.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    const QString error = Program::openThroughDialog(path);
    QVERIFY2(error.contains(reason), qPrintable("got: " + error));
    QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
    QVERIFY(!Program::device().isOpen());
    QVERIFY(enabledButtons().isEmpty());
    QCOMPARE(Program::videoArea().pixelColor(100, 100), Form1->palette().color(QPalette::Window));
    // The capture button keeps the state it had, and the program goes on.
    QVERIFY(Form1->Button3()->isEnabled());
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QCOMPARE(frameShown(), 0);
}

// A folder cannot be picked in the open dialog (it opens the folder), but
// can still reach the media device by other ways.
void TestOpenAndPlay::folderIsRefusedByTheDevice()
{
    try {
        Program::device().open(TestVideos::folder());
        QFAIL("a folder was opened");
    } catch (const PlatformError &error) {
        QVERIFY2(error.message().contains("is a folder"), qPrintable(error.message()));
    }
    QVERIFY(!Program::device().isOpen());
}

void TestOpenAndPlay::secondOpenReplacesFirst()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(frameShown(), 2);
    QCOMPARE(Program::openThroughDialog(TestVideos::quartersVideo()), QString());
    QCOMPARE(Program::device().mode(), Mode::Stopped);
    // The quarters now, not a colour frame.
    const QImage area = Program::videoArea();
    QVERIFY(area.pixelColor(20, 20).red() > 200 && area.pixelColor(20, 20).green() < 60);
    QVERIFY(area.pixelColor(180, 180).blue() > 200 && area.pixelColor(180, 180).red() > 200);
    QCOMPARE(Form1->findChildren<QWidget *>("VideoSurface").size(), 1);
}

void TestOpenAndPlay::soundOnlyFile()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::soundOnly()), QString());
    QVERIFY(Program::device().isOpen());
    QVERIFY(!Program::device().hasVideo());
    QVERIFY(Form1->Button3()->isEnabled());
    using B = MediaButton;
    QCOMPARE(enabledButtons(), (QList<B>{B::Play, B::Next, B::Prev}));
    QVERIFY(Program::press(B::Play));
    QCOMPARE(Program::device().mode(), Mode::Playing);
    QCOMPARE(Program::videoArea().pixelColor(100, 100), Form1->palette().color(QPalette::Window));
}

VIDOMIRA_TEST_MAIN(TestOpenAndPlay)
void TestOpenAndPlay::decodingThreadsFollowThePictures_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<int>("wanted");
    const auto video = [](const char *name, const char *source) {
        return TestVideos::make(QString::fromLatin1(name),
                                {"-f", "lavfi", "-i", QString::fromLatin1(source), "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    };
    // An everyday picture decodes on one thread; 1920 x 1080 at 60 frames a
    // second is five 1280 x 720 pictures at 30, a thread each as far as the
    // cores go.
    QTest::newRow("640 x 480, 25 fps") << video("threads-480p25.mp4", "testsrc2=s=640x480:r=25:d=0.2") << 1;
    QTest::newRow("1920 x 1080, 60 fps") << video("threads-1080p60.mp4", "testsrc2=s=1920x1080:r=60:d=0.2") << 5;
}

void TestOpenAndPlay::decodingThreadsFollowThePictures()
{
    QFETCH(QString, video);
    QFETCH(int, wanted);
    const int cores = QThread::idealThreadCount();
    if (wanted > 1 && cores < 2)
        QSKIP("one core: every picture decodes on one thread");
    QCOMPARE(Program::openThroughDialog(video), QString());
    QCOMPARE(Program::device().diagnosticsBlocking().decodingThreads, qMin(wanted, cores));
    // The picture is decoded and shown.
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(!Program::device().frame().isNull());
}

#include "test_open_and_play.moc"
