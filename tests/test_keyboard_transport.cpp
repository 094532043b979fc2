// SPDX-License-Identifier: GPL-2.0-or-later
// The media-player bar's keys in the main window: P, ".", ",", Home and End
// press Play or Pause, Step, Back, Prev and Next from wherever the keyboard
// focus is, exactly as clicks on those buttons do, and not while the button
// is disabled.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using Mode = MediaDevice::Mode;

namespace {

int frameShown()
{
    return TestVideos::frameShown(Program::videoArea());
}

// A key as the user types it, to the control that has the focus.
void type(QWidget *focus, Qt::Key key)
{
    QTest::keyClick(focus, key);
}

} // namespace

class TestKeyboardTransport : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        Program::stop();
        QVERIFY(allModalsAnswered());
    }

    void keysMoveLikeTheirButtons_data();
    void keysMoveLikeTheirButtons();
    void playPauseKey();
    void keysDoNothingWhileTheirButtonIsOff();
};

void TestKeyboardTransport::keysMoveLikeTheirButtons_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QList<MediaButton>>("buttons");
    QTest::addColumn<int>("frame");
    using B = MediaButton;
    QTest::newRow(".") << QList<Qt::Key>{Qt::Key_Period} << QList<B>{B::Step} << 1;
    QTest::newRow(". x3 ,") << QList<Qt::Key>{Qt::Key_Period, Qt::Key_Period, Qt::Key_Period, Qt::Key_Comma}
                            << QList<B>{B::Step, B::Step, B::Step, B::Back} << 2;
    QTest::newRow(", at the start") << QList<Qt::Key>{Qt::Key_Comma} << QList<B>{B::Back} << 0;
    QTest::newRow("End") << QList<Qt::Key>{Qt::Key_End} << QList<B>{B::Next} << TestVideos::ColourFrames - 1;
    QTest::newRow("End ,") << QList<Qt::Key>{Qt::Key_End, Qt::Key_Comma} << QList<B>{B::Next, B::Back}
                           << TestVideos::ColourFrames - 2;
    QTest::newRow(". . , End: Next after Back") << QList<Qt::Key>{Qt::Key_Period, Qt::Key_Period, Qt::Key_Comma, Qt::Key_End}
                              << QList<B>{B::Step, B::Step, B::Back, B::Next} << TestVideos::ColourFrames - 1;
    QTest::newRow(". . Home") << QList<Qt::Key>{Qt::Key_Period, Qt::Key_Period, Qt::Key_Home}
                              << QList<B>{B::Step, B::Step, B::Prev} << 0;
}

void TestKeyboardTransport::keysMoveLikeTheirButtons()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QList<MediaButton>, buttons);
    QFETCH(int, frame);
    MediaPlayerBar *bar = Form1->MediaPlayer1();

    // The buttons, clicked.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    for (MediaButton button : buttons)
        QTest::mouseClick(bar->button(button), Qt::LeftButton);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), frame);
    const Mode clickedMode = Program::device().mode();

    // The keys, typed quickly one after the other, with the focus on a
    // command button; then again with it on a button of the bar.
    for (QWidget *focus : {static_cast<QWidget *>(Form1->Button1()),
                           static_cast<QWidget *>(bar->button(MediaButton::Play))}) {
        QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
        for (Qt::Key key : keys)
            type(focus, key);
        QVERIFY(Program::waitSettled());
        QCOMPARE(frameShown(), frame);
        QCOMPARE(Program::device().mode(), clickedMode);
    }

    // Each button's tooltip names its key.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString keyName = QKeySequence(keys[i]).toString();
        QVERIFY2(bar->button(buttons[i])->toolTip().contains(QStringLiteral("key ") + keyName),
                 qPrintable(bar->button(buttons[i])->toolTip()));
    }
}

// P plays while the video stands still, pauses while it plays and goes on
// while it is paused: Play where Play is on, Pause otherwise.
void TestKeyboardTransport::playPauseKey()
{
    MediaPlayerBar *bar = Form1->MediaPlayer1();
    QCOMPARE(Program::openThroughDialog(TestVideos::longColourVideo()), QString());
    QWidget *focus = Form1->Button1();

    type(focus, Qt::Key_P);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().mode(), Mode::Playing);
    QVERIFY(!bar->button(MediaButton::Play)->isEnabled());
    type(focus, Qt::Key_P);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().mode(), Mode::Paused);
    const int pausedAt = frameShown();
    QVERIFY(pausedAt >= 0);
    type(focus, Qt::Key_P);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().mode(), Mode::Playing);

    // A video runs to the end and stops there; P then starts again from the
    // start.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    type(focus, Qt::Key_P);
    QVERIFY(Program::waitSettled());
    QTRY_COMPARE_WITH_TIMEOUT(Program::device().mode(), Mode::Stopped, 10000);
    QCOMPARE(frameShown(), TestVideos::ColourFrames - 1);
    type(focus, Qt::Key_P);
    QVERIFY(Program::waitSettled());
    type(focus, Qt::Key_P);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().mode(), Mode::Paused);
    QVERIFY(frameShown() < TestVideos::ColourFrames - 1);

    QVERIFY(bar->button(MediaButton::Play)->toolTip().contains(QStringLiteral("key P")));
    QVERIFY(bar->button(MediaButton::Pause)->toolTip().contains(QStringLiteral("key P")));
}

void TestKeyboardTransport::keysDoNothingWhileTheirButtonIsOff()
{
    const QList<Qt::Key> keys{Qt::Key_P, Qt::Key_Period, Qt::Key_Comma, Qt::Key_Home, Qt::Key_End};
    // What the bar asks of the device: a key that acts asks as its button
    // does, and a key whose button is off asks nothing (the device would
    // drop some such requests by itself, which would hide a key that asks).
    MediaPlayerBar *bar = Form1->MediaPlayer1();
    QSignalSpy plays(bar, &MediaPlayerBar::play), pauses(bar, &MediaPlayerBar::pause);
    QSignalSpy steps(bar, &MediaPlayerBar::step), backs(bar, &MediaPlayerBar::back);
    QSignalSpy nexts(bar, &MediaPlayerBar::next), previous(bar, &MediaPlayerBar::previous);
    const auto asked = [&] {
        return QList<qsizetype>{plays.size(), pauses.size(), steps.size(), backs.size(), nexts.size(),
                                previous.size()};
    };
    using Asked = QList<qsizetype>; // play, pause, step, back, next, previous

    // No file: the whole bar is off, and no key brings up any window.
    for (Qt::Key key : keys)
        type(Form1->Button1(), key);
    QTest::qWait(100);
    QCOMPARE(asked(), Asked({0, 0, 0, 0, 0, 0}));
    QVERIFY(!Program::device().isOpen());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(Form1->isVisible());

    // A sound has no frames: Step and Back are off, so "." and "," leave it
    // where it is, while Home, End and P work.
    QCOMPARE(Program::openThroughDialog(TestVideos::soundOnly()), QString());
    QVERIFY(!bar->button(MediaButton::Step)->isEnabled());
    QVERIFY(!bar->button(MediaButton::Back)->isEnabled());
    type(Form1->Button1(), Qt::Key_End);
    QVERIFY(Program::waitSettled());
    const double end = Program::device().positionBlocking();
    QVERIFY(end > 0.5);
    type(Form1->Button1(), Qt::Key_Comma);
    type(Form1->Button1(), Qt::Key_Comma);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().positionBlocking(), end);
    type(Form1->Button1(), Qt::Key_Home);
    type(Form1->Button1(), Qt::Key_Period);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().positionBlocking(), 0.0);
    QCOMPARE(asked(), Asked({0, 0, 0, 0, 1, 1}));

    // A button turned off by other means keeps its key off too.
    QCOMPARE(Program::openThroughDialog(TestVideos::colourVideo()), QString());
    bar->button(MediaButton::Step)->setEnabled(false);
    type(Form1->Button1(), Qt::Key_Period);
    QVERIFY(Program::waitSettled());
    QCOMPARE(frameShown(), 0);
    QCOMPARE(Program::device().mode(), Mode::Stopped);
    QCOMPARE(asked(), Asked({0, 0, 0, 0, 1, 1}));
}

VIDOMIRA_TEST_MAIN(TestKeyboardTransport)
#include "test_keyboard_transport.moc"
