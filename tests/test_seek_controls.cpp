// SPDX-License-Identifier: GPL-2.0-or-later
// The controls that find a frame, worked as a user works them: the seek
// bar, the seek keys, the mouse wheel over the video area and the "Go to"
// dialog land exactly on the frame asked for; the readout under the bar and
// the label under the preview name the frame shown and the frame captured.
// Frames are read back from the pixels of a video whose every frame shows
// its own number (tests/support/test_videos.h).

#include "program/widgets/position_readout.h"
#include "program/widgets/seek_bar.h"
#include "program/desktop/error_box.h"
#include "program/main_window/go_to_target.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>

namespace {

constexpr int Fps = TestVideos::NumberedFps;
constexpr int Last = TestVideos::NumberedFrames - 1;

int frameShown()
{
    return TestVideos::numberShown(Program::videoArea());
}

// What the readout says for frame n of the numbered video, its index read.
QString readoutFor(int frame, double seconds, int frames)
{
    return QStringLiteral("%1   %2 / %3").arg(positionTime(seconds)).arg(frame).arg(frames);
}

// Opens a video and waits until its frame index is read.
void openIndexed(const QString &path)
{
    QCOMPARE(Program::openThroughDialog(path), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!Program::device().framePositionBlocking().indexing, 20000);
}

// One thing a user does: a key (with Shift), the wheel over the video area,
// or Ctrl+G answered with a text.
struct Act
{
    enum Kind { Key, ShiftKey, WheelDown, WheelUp, GoTo } kind;
    Qt::Key key = Qt::Key_unknown;
    QString text;
};
Act key(Qt::Key k) { return {Act::Key, k, {}}; }
Act shift(Qt::Key k) { return {Act::ShiftKey, k, {}}; }
Act goTo(const QString &text) { return {Act::GoTo, Qt::Key_unknown, text}; }
const Act wheelDown{Act::WheelDown, Qt::Key_unknown, {}};
const Act wheelUp{Act::WheelUp, Qt::Key_unknown, {}};

void turnWheel(int delta)
{
    QWidget *area = Form1->findChild<QWidget *>(QStringLiteral("VideoArea"));
    const QPointF at(100, 100);
    QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
}

// Keys go to the active window; a dialog that just closed may have left
// none active on the offscreen platform, where no window manager hands the
// activation back.
void activateMainWindow()
{
    if (QApplication::activeWindow() == Form1)
        return;
    Form1->activateWindow();
    if (!QTest::qWaitForWindowActive(Form1))
        qWarning("the main window did not become active");
}

void perform(const Act &act, QWidget *focus)
{
    if (act.kind != Act::WheelDown && act.kind != Act::WheelUp)
        activateMainWindow();
    switch (act.kind) {
    case Act::Key: QTest::keyClick(focus, act.key); break;
    case Act::ShiftKey: QTest::keyClick(focus, act.key, Qt::ShiftModifier); break;
    case Act::WheelDown: turnWheel(-120); break;
    case Act::WheelUp: turnWheel(120); break;
    case Act::GoTo:
        answerModal(typeAndAccept(act.text));
        QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Act)

class TestSeekControls : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        Program::stop();
        QVERIFY(allModalsAnswered());
    }

    void newControlsKeepOutOfTheWay();
    void readoutText_data();
    void readoutText();
    void keysWheelAndGoTo_data();
    void keysWheelAndGoTo();
    void heldKeysGoWhereLastSent_data();
    void heldKeysGoWhereLastSent();
    void seekBarClicksAndDrags();
    void readoutFollowsTheFrame_data();
    void readoutFollowsTheFrame();
    void goToRefusesTextItCannotRead_data();
    void goToRefusesTextItCannotRead();
    void transportGoesOnFromTheFrameSought();
    void capturedFrameLabel();
    void soundOnlyFile();
    void nothingWithoutAFile();
};

// Under the video area and the preview, outside the video area; the seek
// bar is off while no file is open; the tooltips name the keys.
void TestSeekControls::newControlsKeepOutOfTheWay()
{
    QCOMPARE(Form1->SeekBar1()->geometry(), QRect(10, 214, 200, 20));
    QCOMPARE(Form1->PositionLabel1()->geometry(), QRect(10, 238, 200, 20));
    QCOMPARE(Form1->CaptureLabel1()->geometry(), QRect(328, 212, 200, 16));
    for (QWidget *control : {static_cast<QWidget *>(Form1->SeekBar1()), static_cast<QWidget *>(Form1->PositionLabel1()),
                             static_cast<QWidget *>(Form1->CaptureLabel1())})
        QVERIFY(!control->geometry().intersects(Form1->videoArea()));
    QVERIFY(!Form1->SeekBar1()->isEnabled());
    QCOMPARE(Form1->PositionLabel1()->text(), QString());
    QCOMPARE(Form1->CaptureLabel1()->text(), QString());
    const QString tip = Form1->SeekBar1()->toolTip();
    for (const char *name : {"Right", "Left", "Shift+Right", "Shift+Left", "Page Down", "Page Up", "Ctrl+G", "wheel"})
        QVERIFY2(tip.contains(QLatin1String(name)), name);
    QVERIFY(Form1->PositionLabel1()->toolTip().contains(QLatin1String("Ctrl+G")));
}

void TestSeekControls::readoutText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<bool>("indexing");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QString>("captured");
    QTest::newRow("issue's example") << 83.04 << qint64(2076) << qint64(90000) << false
                                     << "00:01:23.040   2076 / 90000" << "frame 2076 \u00b7 00:01:23.040";
    QTest::newRow("first frame") << 0.0 << qint64(0) << qint64(10) << false << "00:00:00.000   0 / 10"
                                 << "frame 0 \u00b7 00:00:00.000";
    QTest::newRow("hours, ms rounded") << 3723.4566 << qint64(93086) << qint64(100000) << false
                                       << "01:02:03.457   93086 / 100000" << "frame 93086 \u00b7 01:02:03.457";
    QTest::newRow("index being read") << 1.5 << qint64(45) << qint64(300) << true
                                      << "00:00:01.500   45 / indexing\u2026" << "frame 45 \u00b7 00:00:01.500";
    QTest::newRow("no pictures") << 0.75 << qint64(-1) << qint64(0) << false << "00:00:00.750" << "";
}

void TestSeekControls::readoutText()
{
    QFETCH(double, seconds);
    QFETCH(qint64, frame);
    QFETCH(qint64, frames);
    QFETCH(bool, indexing);
    QFETCH(QString, readout);
    QFETCH(QString, captured);
    MediaDevice::FramePosition at;
    at.seconds = seconds;
    at.frame = frame;
    at.frameCount = frames;
    at.indexing = indexing;
    at.exact = !indexing;
    QCOMPARE(positionReadout(at, true), readout);
    QCOMPARE(positionReadout(at, false), QString());
    QCOMPARE(::capturedFrameLabel(at), captured);
}

void TestSeekControls::keysWheelAndGoTo_data()
{
    QTest::addColumn<QList<Act>>("acts");
    QTest::addColumn<int>("frame");
    auto row = [](const char *name, QList<Act> acts, int frame) { QTest::newRow(name) << acts << frame; };
    row("Right: 5 s", {key(Qt::Key_Right)}, 5 * Fps);
    row("Right Right Left", {key(Qt::Key_Right), key(Qt::Key_Right), key(Qt::Key_Left)}, 5 * Fps);
    row("Shift+Right: 1 s", {shift(Qt::Key_Right)}, Fps);
    row("Right, Shift+Left", {key(Qt::Key_Right), shift(Qt::Key_Left)}, 4 * Fps);
    row("Page Down: 60 s", {key(Qt::Key_PageDown)}, 60 * Fps);
    row("Page Down, Page Up, Shift+Right", {key(Qt::Key_PageDown), key(Qt::Key_PageUp), shift(Qt::Key_Right)}, Fps);
    row("Left at the start: the first frame", {key(Qt::Key_Left)}, 0);
    row("Page Down x3: the last frame", {key(Qt::Key_PageDown), key(Qt::Key_PageDown), key(Qt::Key_PageDown)}, Last);
    row("wheel down x3, up", {wheelDown, wheelDown, wheelDown, wheelUp}, 2);
    row("Right, wheel up", {key(Qt::Key_Right), wheelUp}, 5 * Fps - 1);
    row("go to 1:23.04", {goTo("1:23.04")}, 8304);
    row("go to 83.04", {goTo("83.04")}, 8304);
    row("go to 0:01:23.040", {goTo("0:01:23.040")}, 8304);
    row("go to #2076", {goTo("#2076")}, 2076);
    row("go to #2076, Shift+Right, wheel down", {goTo("#2076"), shift(Qt::Key_Right), wheelDown}, 2177);
    row("go to #50000: the last frame", {goTo("#50000")}, Last);
    row("go to 1:59.995, Right: the last frame", {goTo("1:59.995"), key(Qt::Key_Right)}, Last);
    row("go to 1:00:00: the last frame", {goTo("1:00:00")}, Last);
}

// Each row is done twice: with the keyboard focus on a command button, and
// on a button of the media-player bar (arrow keys would move the focus).
void TestSeekControls::keysWheelAndGoTo()
{
    QFETCH(QList<Act>, acts);
    QFETCH(int, frame);
    for (QWidget *focus : {static_cast<QWidget *>(Form1->Button1()),
                           static_cast<QWidget *>(Form1->MediaPlayer1()->button(MediaButton::Play))}) {
        openIndexed(TestVideos::numberedVideo());
        if (QTest::currentTestFailed())
            return;
        activateMainWindow();
        focus->setFocus();
        for (const Act &act : acts) {
            perform(act, focus);
            QVERIFY(Program::waitSettled());
            QVERIFY(allModalsAnswered());
        }
        QCOMPARE(frameShown(), frame);
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Paused);
        QCOMPARE(Form1->PositionLabel1()->text(), readoutFor(frame, double(frame) / Fps, Last + 1));
        // The keys left the focus where it was.
        activateMainWindow();
        QCOMPARE(QApplication::focusWidget(), focus);
    }
}

void TestSeekControls::heldKeysGoWhereLastSent_data()
{
    QTest::addColumn<QList<Act>>("acts");
    QTest::addColumn<int>("frame");
    auto row = [](const char *name, QList<Act> acts, int frame) { QTest::newRow(name) << acts << frame; };
    row("Right held", QList<Act>(10, key(Qt::Key_Right)), 50 * Fps);
    row("Right held past the end", QList<Act>(30, key(Qt::Key_Right)), Last);
    row("Page Down, Left held", QList<Act>{key(Qt::Key_PageDown)} + QList<Act>(8, key(Qt::Key_Left)), 20 * Fps);
    row("Right held, then Left", QList<Act>(6, key(Qt::Key_Right)) + QList<Act>{key(Qt::Key_Left)}, 25 * Fps);
    row("Right held past the end, then Left", QList<Act>(30, key(Qt::Key_Right)) + QList<Act>{key(Qt::Key_Left)},
        Last - 5 * Fps);
    row("Right held, then go to", QList<Act>(6, key(Qt::Key_Right)) + QList<Act>{goTo("#777")}, 777);
}

// Keys sent faster than frames are found (a key held down repeats) land
// where they add up to, without showing every stop on the way.
void TestSeekControls::heldKeysGoWhereLastSent()
{
    QFETCH(QList<Act>, acts);
    QFETCH(int, frame);
    openIndexed(TestVideos::numberedVideo());
    if (QTest::currentTestFailed())
        return;
    QWidget *focus = Form1->Button1();
    activateMainWindow();
    focus->setFocus();
    QSignalSpy shown(&Program::device(), &MediaDevice::frameChanged);
    for (const Act &act : acts)
        perform(act, focus);
    QVERIFY(Program::waitSettled());
    QVERIFY(allModalsAnswered());
    QCOMPARE(frameShown(), frame);
    QCOMPARE(Form1->PositionLabel1()->text(), readoutFor(frame, double(frame) / Fps, Last + 1));
    QVERIFY2(shown.count() < acts.size() / 2 + 2, qPrintable(QStringLiteral("%1 frames shown").arg(shown.count())));
}

// A click goes to the time at that point of the bar; while dragging, the
// frame under the handle is shown; letting go lands where the mouse is.
void TestSeekControls::seekBarClicksAndDrags()
{
    openIndexed(TestVideos::numberedVideo());
    if (QTest::currentTestFailed())
        return;
    SeekBar *bar = Form1->SeekBar1();
    QVERIFY(bar->isEnabled());
    QCOMPARE(bar->maximum(), (Last + 1) * 1000 / Fps);
    // The frame at the bar's time: its milliseconds over 10 at 100 frames a
    // second, the last frame at the far end.
    auto frameAtBar = [bar] { return std::min(Last, bar->sliderPosition() * Fps / 1000); };
    for (int x : {100, 30, 170, 199, 0}) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
        QVERIFY(Program::waitSettled());
        // The point clicked, as a share of the bar, gives the time.
        const double share = double(bar->sliderPosition()) / bar->maximum();
        QVERIFY2(qAbs(share - x / 200.0) < 0.06, qPrintable(QStringLiteral("%1 at x %2").arg(share).arg(x)));
        QCOMPARE(frameShown(), frameAtBar());
        QCOMPARE(Form1->PositionLabel1()->text(), readoutFor(frameAtBar(), double(frameAtBar()) / Fps, Last + 1));
    }

    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    for (int x : {80, 140}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), bar->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QVERIFY(Program::waitSettled());
        QVERIFY(bar->isSliderDown());
        QCOMPARE(frameShown(), frameAtBar());
        QVERIFY(frameAtBar() > 0);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(120, 10));
    QVERIFY(Program::waitSettled());
    QVERIFY(!bar->isSliderDown());
    QVERIFY(qAbs(double(bar->sliderPosition()) / bar->maximum() - 0.6) < 0.06);
    QCOMPARE(frameShown(), frameAtBar());
    QCOMPARE(Program::device().mode(), MediaDevice::Mode::Paused);

    // While playing, the handle follows the picture.
    const int before = bar->value();
    QVERIFY(Program::press(MediaButton::Play));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > before + 200, 20000);
    QVERIFY(Program::press(MediaButton::Pause));
    QCOMPARE(std::min(Last, bar->value() * Fps / 1000), frameShown());
}

void TestSeekControls::readoutFollowsTheFrame_data()
{
    QTest::addColumn<bool>("variableRate");
    QTest::newRow("constant rate") << false;
    QTest::newRow("variable rate") << true;
}

// What the readout says against the number the picture shows, after each
// way of moving.
void TestSeekControls::readoutFollowsTheFrame()
{
    QFETCH(bool, variableRate);
    const int frames = variableRate ? TestVideos::NumberedVfrFrames : TestVideos::NumberedFrames;
    auto timeOf = [variableRate](int frame) {
        return variableRate ? TestVideos::numberedVfrTimeOf(frame) : double(frame) / Fps;
    };
    openIndexed(variableRate ? TestVideos::numberedVariableRateVideo() : TestVideos::numberedVideo());
    if (QTest::currentTestFailed())
        return;
    QWidget *focus = Form1->Button1();
    const QList<std::function<void()>> moves{
        [] {},
        [&] { perform(key(Qt::Key_Right), focus); },
        [&] { perform(shift(Qt::Key_Right), focus); },
        [&] { QVERIFY(Program::press(MediaButton::Step)); },
        [&] { perform(wheelUp, focus); perform(wheelUp, focus); },
        [&] { perform(goTo("#777"), focus); },
        [&] { QTest::mouseClick(Form1->SeekBar1(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 10)); },
        [&] { QVERIFY(Program::press(MediaButton::Next)); },
        [&] { perform(shift(Qt::Key_Left), focus); },
    };
    for (const auto &move : moves) {
        move();
        QVERIFY(Program::waitSettled());
        const int shown = frameShown();
        QVERIFY(shown >= 0);
        QCOMPARE(Form1->PositionLabel1()->text(), readoutFor(shown, timeOf(shown), frames));
    }
}

void TestSeekControls::goToRefusesTextItCannotRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("words") << "one minute" << goToHint();
    QTest::newRow("empty") << "" << goToHint();
    QTest::newRow("#12.5") << "#12.5" << goToHint();
    QTest::newRow("1:75") << "1:75" << QStringLiteral("Minutes and seconds after a colon go up to 59. ") + goToHint();
}

// Text the dialog cannot read is told in the error box, and nothing moves;
// Escape leaves everything as it was too.
void TestSeekControls::goToRefusesTextItCannotRead()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    openIndexed(TestVideos::numberedVideo());
    if (QTest::currentTestFailed())
        return;
    QWidget *focus = Form1->Button1();
    perform(goTo("#321"), focus);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 321);
    const QString readout = Form1->PositionLabel1()->text();

    SeenDialog box;
    SeenDialog goToDialog;
    answerModals({[&goToDialog, text](QWidget *dialog) {
                      goToDialog.title = dialog->windowTitle();
                      typeAndAccept(text)(dialog);
                  },
                  recordAndPress(box, QStringLiteral("OK"))});
    activateMainWindow();
    QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QCOMPARE(goToDialog.title, QStringLiteral("Go to"));
    QCOMPARE(box.text, errorBoxText(error));
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 321);
    QCOMPARE(Form1->PositionLabel1()->text(), readout);

    answerModal(cancelDialog());
    activateMainWindow();
    QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 321);
}

// After a seek, Step, Back and Play go on from the frame shown, and capture
// and save take it.
void TestSeekControls::transportGoesOnFromTheFrameSought()
{
    openIndexed(TestVideos::numberedVideo());
    if (QTest::currentTestFailed())
        return;
    QWidget *focus = Form1->Button1();
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(Program::press(MediaButton::Step));
    perform(key(Qt::Key_PageDown), focus);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 6002);
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(frameShown(), 6003);
    // Back goes along the new run, not the frames stepped before the seek.
    QVERIFY(Program::press(MediaButton::Back));
    QVERIFY(Program::press(MediaButton::Back));
    QVERIFY(Program::press(MediaButton::Back));
    QCOMPARE(frameShown(), 6000);
    perform(goTo("#4000"), focus);
    QVERIFY(Program::waitSettled());
    QVERIFY(Program::press(MediaButton::Back));
    QCOMPARE(frameShown(), 3999);

    QVERIFY(Program::press(MediaButton::Play));
    QTRY_VERIFY_WITH_TIMEOUT(Program::device().framePositionBlocking().frame > 4050, 20000);
    QVERIFY(Program::press(MediaButton::Pause));
    const int paused = frameShown();
    QVERIFY2(paused > 4050 && paused < 6000, qPrintable(QString::number(paused)));
    QCOMPARE(Form1->PositionLabel1()->text(), readoutFor(paused, double(paused) / Fps, Last + 1));

    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(TestVideos::numberShown(Form1->Image1()->picture()), paused);
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("frame.bmp"));
    answerModal(chooseFile(saved));
    QTest::mouseClick(Form1->Button4(), Qt::LeftButton);
    QCOMPARE(TestVideos::numberShown(QImage(saved).convertToFormat(QImage::Format_RGB32)), paused);
}

// The label under the preview names the frame captured, and says nothing
// for a capture of the window's background.
void TestSeekControls::capturedFrameLabel()
{
    openIndexed(TestVideos::numberedVideo());
    if (QTest::currentTestFailed())
        return;
    QLabel *label = Form1->CaptureLabel1();
    QWidget *focus = Form1->Button1();
    perform(goTo("#2076"), focus);
    QVERIFY(Program::waitSettled());
    QCOMPARE(label->text(), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(TestVideos::numberShown(Form1->Image1()->picture()), 2076);
    QCOMPARE(label->text(), QStringLiteral("frame 2076 \u00b7 00:00:20.760"));

    // Moving on does not change it; the next capture does.
    perform(key(Qt::Key_Right), focus);
    QVERIFY(Program::waitSettled());
    QCOMPARE(label->text(), QStringLiteral("frame 2076 \u00b7 00:00:20.760"));
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("frame 2576 \u00b7 00:00:25.760"));

    // A file without pictures leaves the background in the video area, and
    // so does a file that would not open: no file is open then.
    QCOMPARE(Program::openThroughDialog(TestVideos::soundOnly()), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(label->text(), QString());
    QCOMPARE(Program::openThroughDialog(TestVideos::numberedVideo()), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("frame 0 \u00b7 00:00:00.000"));
    const QString notVideo = TestVideos::writeFile(QStringLiteral("not_a_video.avi"), QByteArray(4096, 'x'));
    QVERIFY(!Program::openThroughDialog(notVideo).isEmpty());
    QVERIFY(!Program::device().isOpen());
    QVERIFY(Form1->Button3()->isEnabled());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QCOMPARE(label->text(), QString());
}

// A file without pictures: the bar and the keys seek its sound, the readout
// tells its time alone, and there are no frame numbers to go to.
void TestSeekControls::soundOnlyFile()
{
    QCOMPARE(Program::openThroughDialog(TestVideos::soundOnly()), QString());
    SeekBar *bar = Form1->SeekBar1();
    QVERIFY(bar->isEnabled());
    QCOMPARE(Form1->PositionLabel1()->text(), QStringLiteral("00:00:00.000"));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QVERIFY(Program::waitSettled());
    const double clicked = bar->sliderPosition() / 1000.0;
    QVERIFY(qAbs(Program::device().framePositionBlocking().seconds - clicked) < 0.05);
    QVERIFY(qAbs(clicked - 0.5) < 0.06);
    QCOMPARE(Form1->PositionLabel1()->text().left(9), QStringLiteral("00:00:00."));

    SeenDialog box;
    answerModals({typeAndAccept(QStringLiteral("#5")), recordAndPress(box, QStringLiteral("OK"))});
    activateMainWindow();
    QTest::keyClick(Form1->Button1(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(allModalsAnswered());
    QVERIFY2(box.text.contains(QLatin1String("no pictures")), qPrintable(box.text));
    QVERIFY(Program::waitSettled());
    QVERIFY(qAbs(Program::device().framePositionBlocking().seconds - clicked) < 0.05);

    perform(key(Qt::Key_Left), Form1->Button1());
    QVERIFY(Program::waitSettled());
    QVERIFY(Program::device().framePositionBlocking().seconds < 0.05);
}

// With no file open, the keys, the wheel and the bar do nothing, and Ctrl+G
// brings up no dialog.
void TestSeekControls::nothingWithoutAFile()
{
    QWidget *focus = Form1->Button1();
    activateMainWindow();
    focus->setFocus();
    MessageBoxes boxes;
    answerModal(cancelDialog()); // taken only if a dialog comes up
    for (const Act &act : {key(Qt::Key_Right), shift(Qt::Key_Left), key(Qt::Key_PageDown), wheelDown, wheelUp})
        perform(act, focus);
    QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
    QTest::mouseClick(Form1->SeekBar1(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    idleFor(200);
    QVERIFY(!allModalsAnswered());
    clearModalAnswers();
    QCOMPARE(boxes.seen(), QStringList());
    QVERIFY(!Program::device().isOpen());
    QCOMPARE(Form1->PositionLabel1()->text(), QString());
    QCOMPARE(QApplication::focusWidget(), focus);
    // Nothing was drawn into the video area: it shows the background.
    const QImage area = Program::videoArea();
    QCOMPARE(area.pixelColor(100, 100), area.pixelColor(5, 5));
}

VIDOMIRA_TEST_MAIN(TestSeekControls)
#include "test_seek_controls.moc"
