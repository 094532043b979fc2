// SPDX-License-Identifier: GPL-2.0-or-later
// The loudness of the sound, set as a user sets it on the real main window:
// keys 9 and 0, M, and the mouse wheel with Ctrl over the video area. The
// level is read back from the engine process of the open file, which says
// what its core plays at; it is shown for a moment in the readout, kept
// within its bounds, and remembered between runs.

#include "program/media/media_device.h"
#include "program/widgets/position_readout.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QLabel>
#include <QSettings>
#include <QWheelEvent>

namespace {

QString soundClip()
{
    return TestVideos::make("sound clip.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f",
                                               "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4",
                                               "-c:a", "flac"});
}

QSettings settings()
{
    return QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira"));
}

// Turns the mouse wheel over the middle of the video area by delta (120 a
// notch, up positive), given to the widget a user's pointer is over there.
void turnWheel(int delta, Qt::KeyboardModifiers modifiers)
{
    const QPoint middle = Form1->videoArea().center();
    QWidget *under = Form1->childAt(middle);
    QVERIFY(under);
    const QPointF at = under->mapFrom(Form1, QPointF(middle));
    QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
}

// Whether the engine of the open file says it plays at volume, muted or not.
bool engineAt(double volume, bool muted)
{
    return waitUntil([volume, muted] {
        const auto sound = Program::device().engineSound();
        return sound && sound->volume == volume && bool(sound->muted) == muted;
    }, 10000);
}

QString engineSays()
{
    const auto sound = Program::device().engineSound();
    return sound ? QStringLiteral("the engine plays at %1, muted %2").arg(sound->volume).arg(sound->muted)
                 : QStringLiteral("the engine has said nothing");
}

QString readout()
{
    return Form1->PositionLabel1()->text();
}

} // namespace

class TestSoundLevel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        settings().clear();
    }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void keysAndWheelSetTheEnginesLevel();
    void levelSetWithNoFileOpenAppliesWhenItOpens();
    void keptWithinItsBounds_data();
    void keptWithinItsBounds();
};

void TestSoundLevel::keysAndWheelSetTheEnginesLevel()
{
    Program::start();
    QCOMPARE(Program::openThroughDialog(soundClip()), QString());
    // Full loudness until the user sets another.
    QVERIFY2(engineAt(100, false), qPrintable(engineSays()));
    QTRY_VERIFY_WITH_TIMEOUT(!Program::device().framePositionBlocking().indexing, 20000);
    const QString position = readout();
    QVERIFY(position.startsWith(QStringLiteral("00:00:00.000")));

    Program::pressKey(Qt::Key_9);
    Program::pressKey(Qt::Key_9);
    QVERIFY2(engineAt(90, false), qPrintable(engineSays()));
    QCOMPARE(readout(), QStringLiteral("Volume 90 %"));
    Program::pressKey(Qt::Key_0);
    QVERIFY2(engineAt(95, false), qPrintable(engineSays()));
    Program::pressKey(Qt::Key_M);
    QVERIFY2(engineAt(95, true), qPrintable(engineSays()));
    QCOMPARE(readout(), QStringLiteral("Volume 95 % \u00b7 muted"));

    // The wheel with Ctrl sets the level and leaves the frame shown alone;
    // a half notch waits for the other half.
    turnWheel(-2 * 120, Qt::ControlModifier);
    QVERIFY2(engineAt(85, true), qPrintable(engineSays()));
    turnWheel(60, Qt::ControlModifier);
    turnWheel(60, Qt::ControlModifier);
    QVERIFY2(engineAt(90, true), qPrintable(engineSays()));
    QCOMPARE(Program::device().framePositionBlocking().frame, 0);
    Program::pressKey(Qt::Key_M);
    QVERIFY2(engineAt(90, false), qPrintable(engineSays()));

    // The readout names the frame again a moment later; without Ctrl the
    // wheel steps as before.
    QTRY_COMPARE_WITH_TIMEOUT(readout(), position, 10000);
    turnWheel(-120, Qt::NoModifier);
    QVERIFY(Program::waitSettled());
    QCOMPARE(Program::device().framePositionBlocking().frame, 1);
    QCOMPARE(settings().value("sound/volume").toInt(), 90);
    QCOMPARE(settings().value("sound/muted").toBool(), false);
}

// With no file open the keys set the level, the readout shows it, and the
// next run and the file it opens start at it.
void TestSoundLevel::levelSetWithNoFileOpenAppliesWhenItOpens()
{
    Program::start();
    for (int i = 0; i < 3; ++i)
        Program::pressKey(Qt::Key_9);
    Program::pressKey(Qt::Key_M);
    QCOMPARE(readout(), QStringLiteral("Volume 85 % \u00b7 muted"));
    QTRY_COMPARE_WITH_TIMEOUT(readout(), QString(), 10000);
    QCOMPARE(Program::openThroughDialog(soundClip()), QString());
    QVERIFY2(engineAt(85, true), qPrintable(engineSays()));

    Program::stop();
    Program::start();
    QCOMPARE(Program::openThroughDialog(soundClip()), QString());
    QVERIFY2(engineAt(85, true), qPrintable(engineSays()));
    Program::pressKey(Qt::Key_0);
    QVERIFY2(engineAt(90, true), qPrintable(engineSays()));
}

void TestSoundLevel::keptWithinItsBounds_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("volume");
    QTest::newRow("down stops at 0") << QVariant(10) << int(Qt::Key_9) << 3 << 0;
    QTest::newRow("up stops at 100") << QVariant(90) << int(Qt::Key_0) << 3 << 100;
    QTest::newRow("stored above 100") << QVariant(500) << int(Qt::Key_9) << 1 << 95;
    QTest::newRow("stored below 0") << QVariant(-20) << int(Qt::Key_0) << 1 << 5;
    QTest::newRow("stored nonsense") << QVariant("loud") << int(Qt::Key_9) << 1 << 95;
}

void TestSoundLevel::keptWithinItsBounds()
{
    QFETCH(QVariant, stored);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, volume);
    settings().setValue("sound/volume", stored);
    Program::start();
    for (int i = 0; i < presses; ++i)
        Program::pressKey(Qt::Key(key));
    QCOMPARE(settings().value("sound/volume").toInt(), volume);
    QCOMPARE(Program::openThroughDialog(soundClip()), QString());
    QVERIFY2(engineAt(volume, false), qPrintable(engineSays()));
}

VIDOMIRA_TEST_MAIN(TestSoundLevel)
#include "test_sound_level.moc"
