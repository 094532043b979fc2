// SPDX-License-Identifier: GPL-2.0-or-later
// Seeks to a time, by some seconds and to a frame land exactly on the frame
// asked for, and the position of the frame shown says which frame it is, on
// a video whose every frame shows its own number in its pixels (a 4 x 4 grid
// of black and white blocks, the number in binary), with a constant and
// with a variable frame rate. Step, Back and Play go on from the frame a
// seek shows. The "Go to" text is read as a time or a frame number.

#include "program/main_window/go_to_target.h"
#include "program/app/window_references.h"
#include "program/main_window/main_window.h"
#include "program/media/media_device.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <csignal>

namespace {

constexpr int Fps = TestVideos::NumberedFps;
constexpr int Frames = TestVideos::NumberedFrames;
constexpr int VfrFrames = TestVideos::NumberedVfrFrames;

QString numberedVideo() { return TestVideos::numberedVideo(); }
QString variableRateVideo() { return TestVideos::numberedVariableRateVideo(); }
double vfrTimeOf(int frame) { return TestVideos::numberedVfrTimeOf(frame); }
using TestVideos::numberShown;

int frameShown()
{
    return numberShown(Program::videoArea());
}

// A step of a table row: what is asked of the device, with its argument.
struct Move
{
    enum Kind { To, By, Frame, Step, Back } kind;
    double value = 0.0;
};

void carryOut(const QList<Move> &moves)
{
    MediaDevice &device = Program::device();
    for (const Move &move : moves) {
        switch (move.kind) {
        case Move::To: device.seekTo(move.value); break;
        case Move::By: device.seekBy(move.value); break;
        case Move::Frame: device.goToFrame(qint64(move.value)); break;
        case Move::Step: device.stepForward(); break;
        case Move::Back: device.stepBack(); break;
        }
    }
}

// Opens a numbered video and waits until its frame index is read (its few
// thousand packets take a fraction of a second).
void openIndexed(const QString &path)
{
    QCOMPARE(Program::openThroughDialog(path), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!Program::device().framePositionBlocking().indexing, 20000);
    QVERIFY(Program::device().framePositionBlocking().exact);
}

// Opens the numbered video as openIndexed() does, with the engine in one of
// its test modes (VIDOMIRA_ENGINE_TEST, read in engine/main.cpp).
void openIndexedInTestMode(const char *mode)
{
    qputenv("VIDOMIRA_ENGINE_TEST", mode);
    openIndexed(numberedVideo());
    qunsetenv("VIDOMIRA_ENGINE_TEST");
}

// What is stopped for a while as a video plays, as a busy machine would.
enum class Hold { Nothing, Program, Engine };

void holdUp(Hold hold, int ms)
{
    if (hold == Hold::Program) {
        QThread::msleep(ms);
        return;
    }
    const pid_t engine = enginePid();
    QVERIFY(engine > 0);
    ::kill(engine, SIGSTOP);
    QThread::msleep(ms);
    ::kill(engine, SIGCONT);
}

} // namespace

Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(Hold)

class TestSeekAndPosition : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        Program::stop();
        QVERIFY(allModalsAnswered());
    }

    void seeksLandOnTheFrame_data();
    void seeksLandOnTheFrame();
    void positionAfterOpening_data();
    void positionAfterOpening();
    void playAfterSeekGoesOnFromTheFrameShown();
    void readoutFollowsThePictureWhilePlaying_data();
    void readoutFollowsThePictureWhilePlaying();
    void captureWhilePlayingNamesTheFrameCaptured();
    void pauseNamesThePictureAfterPicturesLeftOut();
    void stepsLandWhenPicturesAtRestAreUnsure();
    void soundOnlySeeksTheSound();
    void goToText_data();
    void goToText();
};

void TestSeekAndPosition::seeksLandOnTheFrame_data()
{
    QTest::addColumn<bool>("variableRate");
    QTest::addColumn<QList<Move>>("moves");
    QTest::addColumn<int>("frame");
    const int last = Frames - 1;
    auto row = [](const char *name, bool vfr, QList<Move> moves, int frame) {
        QTest::newRow(name) << vfr << moves << frame;
    };
    // A time finds the frame shown at it: the last one starting at or before it.
    row("to 12.345", false, {{Move::To, 12.345}}, 1234);
    row("to 12.34, a frame's own time", false, {{Move::To, 12.34}}, 1234);
    row("to 12.349", false, {{Move::To, 12.349}}, 1234);
    row("to 0", false, {{Move::To, 0.0}}, 0);
    row("to -3: the first frame", false, {{Move::To, -3.0}}, 0);
    row("to 119.995: the last frame", false, {{Move::To, 119.995}}, last);
    row("to 1000: the last frame", false, {{Move::To, 1000.0}}, last);
    row("frame 2076", false, {{Move::Frame, 2076}}, 2076);
    row("frame 1", false, {{Move::Frame, 1}}, 1);
    row("frame 11998", false, {{Move::Frame, last - 1}}, last - 1);
    row("frame 50000: the last", false, {{Move::Frame, 50000}}, last);
    row("frame -5: the first", false, {{Move::Frame, -5}}, 0);
    row("to 30, by +5, -1, +60", false, {{Move::To, 30.0}, {Move::By, 5.0}, {Move::By, -1.0}, {Move::By, 60.0}}, 9400);
    row("by -5 at the start", false, {{Move::By, -5.0}}, 0);
    row("to 118, by +5: the last", false, {{Move::To, 118.0}, {Move::By, 5.0}}, last);
    row("last, by -60", false, {{Move::To, 1000.0}, {Move::By, -60.0}}, last - 6000);
    // Step, Back and seeks go on from the frame shown.
    row("frame 2076, step, step, back", false, {{Move::Frame, 2076}, {Move::Step}, {Move::Step}, {Move::Back}}, 2077);
    row("frame 2076, back", false, {{Move::Frame, 2076}, {Move::Back}}, 2075);
    row("step x3, to 50, back: a new run", false,
        {{Move::Step}, {Move::Step}, {Move::Step}, {Move::To, 50.0}, {Move::Back}}, 4999);
    row("to 50, step x2, by +1", false, {{Move::To, 50.0}, {Move::Step}, {Move::Step}, {Move::By, 1.0}}, 5102);
    row("step, step, back along the kept frames, by +1", false,
        {{Move::Step}, {Move::Step}, {Move::Back}, {Move::By, 1.0}}, 101);
    row("to 60, to 20, back, back, step", false,
        {{Move::To, 60.0}, {Move::To, 20.0}, {Move::Back}, {Move::Back}, {Move::Step}}, 1999);
    // Frames that last 1/60 and 2/60 of a second in turn.
    row("vfr: to 10", true, {{Move::To, 10.0}}, 400);
    row("vfr: to 10.01, inside frame 400", true, {{Move::To, 10.01}}, 400);
    row("vfr: to 10.02, inside frame 401", true, {{Move::To, 10.02}}, 401);
    row("vfr: to 10.05", true, {{Move::To, 10.05}}, 402);
    row("vfr: frame 777", true, {{Move::Frame, 777}}, 777);
    row("vfr: to 10, by +1", true, {{Move::To, 10.0}, {Move::By, 1.0}}, 440);
    row("vfr: frame 777, back, back", true, {{Move::Frame, 777}, {Move::Back}, {Move::Back}}, 775);
    row("vfr: frame 100000: the last", true, {{Move::Frame, 100000}}, VfrFrames - 1);
}

void TestSeekAndPosition::seeksLandOnTheFrame()
{
    QFETCH(bool, variableRate);
    QFETCH(QList<Move>, moves);
    QFETCH(int, frame);
    openIndexed(variableRate ? variableRateVideo() : numberedVideo());
    if (QTest::currentTestFailed())
        return;
    MediaDevice &device = Program::device();

    carryOut(moves);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), frame);
    QCOMPARE(device.mode(), MediaDevice::Mode::Paused);
    const MediaDevice::FramePosition at = device.framePositionBlocking();
    QCOMPARE(at.frame, qint64(frame));
    QVERIFY(at.exact);
    QCOMPARE(at.frameCount, qint64(variableRate ? VfrFrames : Frames));
    const double time = variableRate ? vfrTimeOf(frame) : double(frame) / Fps;
    QVERIFY2(qAbs(at.seconds - time) < 0.0005, qPrintable(QString::number(at.seconds, 'f', 6)));
}

void TestSeekAndPosition::positionAfterOpening_data()
{
    QTest::addColumn<bool>("variableRate");
    QTest::addColumn<double>("duration");
    QTest::newRow("constant rate") << false << double(Frames) / Fps;
    QTest::newRow("variable rate") << true << vfrTimeOf(VfrFrames);
}

// The position follows the frame shown from the first frame on: stepping,
// back along the kept frames, Next and Prev.
void TestSeekAndPosition::positionAfterOpening()
{
    QFETCH(bool, variableRate);
    QFETCH(double, duration);
    const QString path = variableRate ? variableRateVideo() : numberedVideo();
    openIndexed(path);
    if (QTest::currentTestFailed())
        return;
    MediaDevice &device = Program::device();
    QVERIFY(qAbs(device.framePositionBlocking().duration - duration) < 0.05);

    const QList<std::function<void()>> moves{
        [] {},
        [&] { device.stepForward(); device.stepForward(); device.stepForward(); },
        [&] { device.stepBack(); },
        [&] { device.toEnd(); },
        [&] { device.stepBack(); device.stepBack(); },
        [&] { device.stepForward(); },
        [&] { device.toStart(); },
    };
    for (const auto &move : moves) {
        move();
        QVERIFY(Program::waitSettled());
        const int shown = frameShown();
        QVERIFY(shown >= 0);
        QCOMPARE(device.framePositionBlocking().frame, qint64(shown));
    }
}

void TestSeekAndPosition::playAfterSeekGoesOnFromTheFrameShown()
{
    openIndexed(numberedVideo());
    if (QTest::currentTestFailed())
        return;
    MediaDevice &device = Program::device();
    device.goToFrame(2076);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 2076);

    QSignalSpy frames(&device, &MediaDevice::frameChanged);
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 10, 30000);
    device.pause();
    QVERIFY(Program::waitSettled());
    const int paused = frameShown();
    QVERIFY2(paused > 2076 && paused < 2076 + 20 * Fps, qPrintable(QString::number(paused)));
    QCOMPARE(device.framePositionBlocking().frame, qint64(paused));

    // Back along the frames played, then a seek from there.
    device.stepBack();
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), paused - 1);
    QCOMPARE(device.framePositionBlocking().frame, qint64(paused - 1));
    device.seekBy(-1.0);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), paused - 1 - Fps);

    // A seek while playing lands paused on the frame asked for.
    device.play();
    device.seekTo(3.0);
    QVERIFY(Program::waitSettled());
    QCOMPARE(device.mode(), MediaDevice::Mode::Paused);
    QCOMPARE(frameShown(), 300);
}

void TestSeekAndPosition::readoutFollowsThePictureWhilePlaying_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<int>("holdMs");
    QTest::newRow("100 frames a second") << numberedVideo() << Hold::Nothing << 0;
    QTest::newRow("60 and 30 frames a second in turn") << variableRateVideo() << Hold::Nothing << 0;
    // The program too busy to take every frame: the engine draws on without
    // it, leaves frames out and hands over the newest one.
    QTest::newRow("the program held up") << numberedVideo() << Hold::Program << 150;
    // The engine stopped for a few frames' time, as on a busy machine: it
    // draws late, with the next frame taken in hand already, and leaves
    // frames out to catch up.
    QTest::newRow("the engine held up") << numberedVideo() << Hold::Engine << 60;
    // Long enough for the engine's video output to give up on the frame it
    // waits to have drawn; it then plays on from the stop without leaving
    // frames out.
    QTest::newRow("the engine held up long") << numberedVideo() << Hold::Engine << 300;
}

// Each picture painted while playing names its own frame, counted from the
// frame playing started at, however late the engine drew it and however
// many frames it left out.
void TestSeekAndPosition::readoutFollowsThePictureWhilePlaying()
{
    QFETCH(QString, video);
    QFETCH(Hold, hold);
    QFETCH(int, holdMs);
    openIndexed(video);
    if (QTest::currentTestFailed())
        return;
    MediaDevice &device = Program::device();
    QStringList wrong;
    int seen = 0, leftOut = 0, last = -1, uncounted = 0;
    QMetaObject::Connection watch = connect(&device, &MediaDevice::frameChanged, this, [&] {
        if (device.mode() != MediaDevice::Mode::Playing)
            return;
        ++seen;
        const int shown = frameShown();
        const qint64 said = device.framePositionBlocking().frame;
        // Counted, a picture is named exactly; once the engine could not
        // tell how many frames on a picture was (a machine too busy to keep
        // up), by the engine's position: its frame or the next.
        const bool counted = device.pictureCounted();
        uncounted += !counted;
        if (counted ? said != shown : (said < shown || said > shown + 1))
            wrong << QStringLiteral("%1 said %2%3").arg(shown).arg(said).arg(counted ? "" : " (not counted)");
        leftOut += last >= 0 && shown > last + 1;
        last = shown;
        // Every fifth frame, the program or the engine stops for a while.
        if (hold != Hold::Nothing && seen % 5 == 0)
            holdUp(hold, holdMs);
    });
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(seen >= 60, 60000);
    disconnect(watch);
    device.pause();
    QVERIFY(Program::waitSettled());
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 frames: ").arg(wrong.size()).arg(seen)
                                        + wrong.mid(0, 10).join(QStringLiteral(", "))));
    if (hold != Hold::Nothing && holdMs < 200)
        QVERIFY2(leftOut > 0, "no frame was left out");
    qInfo("%d frames, %d after frames left out, %d not counted", seen, leftOut, uncounted);
}

// A capture while playing is labelled with the frame of the picture it
// holds: the label's frame and time are the captured picture's (its number
// read from its pixels), also between frames and after the program or the
// engine was held up.
void TestSeekAndPosition::captureWhilePlayingNamesTheFrameCaptured()
{
    openIndexed(numberedVideo());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(Program::press(MediaButton::Play));
    static const QRegularExpression labelled(QStringLiteral("^frame (\\d+) \u00b7 (\\d\\d):(\\d\\d):(\\d\\d\\.\\d\\d\\d)$"));
    QStringList wrong;
    int settled = 0;
    for (int capture = 0; capture < 30; ++capture) {
        // Captures between frames, while the engine's word on its position
        // runs on ahead of the picture shown, right on one, and after the
        // program was held up while the engine went on.
        if (capture % 4 < 2) {
            QTest::qWait(capture % 2 ? 37 : 5);
        } else {
            // The first picture after the stop: the engine drew it late.
            QSignalSpy drawn(&Program::device(), &MediaDevice::frameChanged);
            holdUp(capture % 4 == 2 ? Hold::Program : Hold::Engine, capture % 4 == 2 ? 150 : 300);
            QVERIFY(drawn.wait(5000));
        }
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Playing);
        QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
        const int captured = numberShown(Form1->Image1()->picture());
        QVERIFY(captured >= 0);
        const QRegularExpressionMatch label = labelled.match(Form1->CaptureLabel1()->text());
        QVERIFY2(label.hasMatch(), qPrintable(Form1->CaptureLabel1()->text()));
        const int named = label.captured(1).toInt();
        const double time = label.captured(2).toInt() * 3600 + label.captured(3).toInt() * 60
            + label.captured(4).toDouble();
        if (named != captured || qAbs(time - double(captured) / Fps) > 0.0005)
            wrong << QStringLiteral("%1 labelled %2").arg(captured).arg(label.captured(0));
        // A capture of a picture whose number the device could not count
        // pauses on it first: play on.
        if (Program::device().mode() != MediaDevice::Mode::Playing) {
            ++settled;
            QVERIFY(Program::press(MediaButton::Play));
        }
    }
    qInfo("%d of 30 captures paused first", settled);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
}

// On a machine that cannot keep up, the engine leaves out pictures it drew
// too late to be sure which frames they were, and can be paused standing on
// such a frame while the picture before it is shown. A pause, and a capture
// while playing, still name the very picture shown; so do the captures of
// the playing that follows. The engine's test mode leaves every third
// picture out.
void TestSeekAndPosition::pauseNamesThePictureAfterPicturesLeftOut()
{
    openIndexedInTestMode("unsure-pictures");
    if (QTest::currentTestFailed())
        return;
    QStringList wrong;
    for (int round = 0; round < 20; ++round) {
        QVERIFY(Program::press(MediaButton::Play));
        // Pauses and captures land at every moment between two pictures.
        QTest::qWait(40 + (round * 7) % 30);
        if (round % 2) {
            QVERIFY(Program::press(MediaButton::Pause));
            QVERIFY(Program::waitSettled());
            const int shown = frameShown();
            const qint64 named = Program::device().framePositionBlocking().frame;
            if (shown != named)
                wrong << QStringLiteral("paused: %1 named %2").arg(shown).arg(named);
        } else {
            QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
            const int captured = numberShown(Form1->Image1()->picture());
            const QString label = Form1->CaptureLabel1()->text();
            if (!label.startsWith(QStringLiteral("frame %1 \u00b7").arg(captured)))
                wrong << QStringLiteral("captured: %1 labelled %2").arg(captured).arg(label);
            QVERIFY(Program::waitSettled());
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
}

// Pictures of a very large video take longer to draw than the engine's
// video output waits for the next one, so the engine cannot tell from its
// count of frames given up which frame such a picture is: after a step or a
// pause, every one. At rest it draws the frame it stands on again and sends
// that, named by its position: each step shows its frame, and a capture's
// label names it. The engine's test mode takes every picture drawn while
// paused, after its frame was asked about, as unsure.
void TestSeekAndPosition::stepsLandWhenPicturesAtRestAreUnsure()
{
    openIndexedInTestMode("unsure-at-rest");
    if (QTest::currentTestFailed())
        return;
    QStringList wrong;
    const auto check = [&wrong](const QString &after, int frame) {
        QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
        const int shown = frameShown();
        const int captured = numberShown(Form1->Image1()->picture());
        const QString label = Form1->CaptureLabel1()->text();
        if (shown != frame || captured != frame || !label.startsWith(QStringLiteral("frame %1 \u00b7").arg(frame)))
            wrong << QStringLiteral("%1: %2 shown, %3 captured as %4, not %5")
                         .arg(after).arg(shown).arg(captured).arg(label).arg(frame);
    };
    using B = MediaButton;
    int frame = 0;
    for (const B button : {B::Step, B::Step, B::Step, B::Back, B::Step}) {
        QVERIFY(Program::press(button));
        frame += button == B::Step ? 1 : -1;
        check(button == B::Step ? QStringLiteral("step") : QStringLiteral("back"), frame);
    }
    Program::device().goToFrame(2076);
    QVERIFY(Program::waitSettled());
    QVERIFY(Program::press(B::Step));
    check(QStringLiteral("step after a seek"), 2077);
    // A pause, then steps from the frame it rests on.
    QVERIFY(Program::press(B::Play));
    QTest::qWait(300);
    QVERIFY(Program::press(B::Pause));
    QVERIFY(Program::waitSettled());
    const int paused = frameShown();
    QCOMPARE(Program::device().framePositionBlocking().frame, qint64(paused));
    QVERIFY(Program::press(B::Step));
    check(QStringLiteral("step after a pause"), paused + 1);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
}

void TestSeekAndPosition::soundOnlySeeksTheSound()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::soundOnly()), QString());
    MediaDevice &device = Program::device();
    device.seekTo(0.5);
    QVERIFY(Program::waitSettled());
    const MediaDevice::FramePosition at = device.framePositionBlocking();
    QCOMPARE(at.frame, qint64(-1));
    QCOMPARE(at.frameCount, qint64(0));
    QVERIFY2(qAbs(at.seconds - 0.5) < 0.05, qPrintable(QString::number(at.seconds)));

    // No frames to go to; seconds on from where the sound is.
    device.goToFrame(10);
    device.seekBy(0.25);
    QVERIFY(Program::waitSettled());
    QVERIFY2(qAbs(device.framePositionBlocking().seconds - 0.75) < 0.05, qPrintable(QString::number(device.framePositionBlocking().seconds)));

    // While it plays, the readout follows the sound (no frames bring the
    // engine's position with them).
    device.seekTo(0.0);
    QVERIFY(Program::waitSettled());
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.mode() == MediaDevice::Mode::Playing && device.framePositionBlocking().seconds > 0.3, 3000);
}

void TestSeekAndPosition::goToText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("isFrame");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<QString>("error");
    const QString hint = QStringLiteral("Type a time such as 1:23.04 or a frame number such as #2076");
    const QString sixty = QStringLiteral("Minutes and seconds after a colon go up to 59. ") + hint;
    QTest::newRow("1:23.04") << "1:23.04" << true << false << 83.04 << qint64(0) << QString();
    QTest::newRow("83.04") << "83.04" << true << false << 83.04 << qint64(0) << QString();
    QTest::newRow("0:01:23.040") << "0:01:23.040" << true << false << 83.04 << qint64(0) << QString();
    QTest::newRow("1:02:03") << "1:02:03" << true << false << 3723.0 << qint64(0) << QString();
    QTest::newRow("spaces around") << "  12.5 " << true << false << 12.5 << qint64(0) << QString();
    QTest::newRow("#2076") << "#2076" << true << true << 0.0 << qint64(2076) << QString();
    QTest::newRow(" #0 ") << " #0 " << true << true << 0.0 << qint64(0) << QString();
    QTest::newRow("empty") << "" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("spaces") << "   " << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("words") << "one minute" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("negative") << "-5" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("# alone") << "#" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("#12.5") << "#12.5" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("2076 without #") << "2076" << true << false << 2076.0 << qint64(0) << QString();
    QTest::newRow("four parts") << "1:2:3:4" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("fraction not last") << "1.5:20" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("comma") << "1,5" << false << false << 0.0 << qint64(0) << hint;
    QTest::newRow("1:75") << "1:75" << false << false << 0.0 << qint64(0) << sixty;
    QTest::newRow("1:60:00") << "1:60:00" << false << false << 0.0 << qint64(0) << sixty;
    QTest::newRow("huge frame") << "#99999999999999999999" << false << false << 0.0 << qint64(0) << hint;
}

void TestSeekAndPosition::goToText()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(bool, isFrame);
    QFETCH(double, seconds);
    QFETCH(qint64, frame);
    QFETCH(QString, error);
    QString said;
    const std::optional<GoToTarget> target = parseGoTo(text, &said);
    QCOMPARE(target.has_value(), read);
    QCOMPARE(said, error);
    if (!target)
        return;
    QCOMPARE(target->kind == GoToTarget::Kind::Frame, isFrame);
    if (isFrame)
        QCOMPARE(target->frame, frame);
    else
        QVERIFY(qAbs(target->seconds - seconds) < 1e-9);
}

VIDOMIRA_TEST_MAIN(TestSeekAndPosition)
#include "test_seek_and_position.moc"
