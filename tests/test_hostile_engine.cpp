// SPDX-License-Identifier: GPL-2.0-or-later
// The program trusts its engine process no further than it must: an engine
// that answers the handshake and then says what makes sense message by
// message but not as a conversation (frames for slots it was not given,
// positions going backwards, the end reached twice, a flood of frames, a
// stream of "working" and nothing else, a packet cut short as it closes,
// descriptors with its messages) gets the error box or is taken for what it
// says, through the real main window. Never a crash, a hang, or descriptors
// or memory kept.
//
// The engine here is the fake one (tests/support/fake_engine.cpp), put
// beside this test's executable under the engine's name, where the program
// looks for its engine first; it says what the test wrote for it.

#include "program/desktop/error_box.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/fake_engine_script.h"
#include "tests/support/process_status.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QToolButton>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace EngineMessages;
using FakeEngine::Script;

namespace {

// The engine given up as hung takes 5 s; an open that never ends, 30 s.
constexpr int BoxTimeoutMs = 45000;

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

QString stoppedText(const QString &path, const QString &cause)
{
    return errorBoxText(QStringLiteral("The media engine stopped while showing %1: %2")
                            .arg(QFileInfo(path).absoluteFilePath(), cause));
}

// A slot's pixels of one colour, as the engine draws them (blue, green, red,
// a byte that carries nothing).
std::string pixels(QRgb colour)
{
    return {char(qBlue(colour)), char(qGreen(colour)), char(qRed(colour)), '\0'};
}

} // namespace

class TestHostileEngine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_script.open());
        qputenv(FakeEngine::ScriptVariable, QFile::encodeName(m_script.fileName()));
        Program::start();
    }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
        m_script.remove();
        qunsetenv(FakeEngine::ScriptVariable);
    }

    void wrongConversationIsSurvived_data();
    void wrongConversationIsSurvived();

private:
    void write(const std::string &script)
    {
        m_script.resize(0);
        m_script.seek(0);
        m_script.write(script.data(), qint64(script.size()));
        m_script.flush();
    }

    QTemporaryFile m_script;
};

void TestHostileEngine::wrongConversationIsSurvived_data()
{
    QTest::addColumn<QByteArray>("script");
    // What the user does once the file is open: "play", or nothing.
    QTest::addColumn<QString>("then");
    // The cause in the error box, empty when none comes and the file stays
    // open; "refused" when the open itself is refused.
    QTest::addColumn<QString>("cause");
    const auto row = [](const char *name, const Script &script, const QString &then, const QString &cause) {
        QTest::newRow(name) << QByteArray::fromStdString(script.data()) << then << cause;
    };
    const QString none;
    const QString makesNoSense = QStringLiteral("it sent a message that makes no sense");
    const QRgb red = qRgb(0xc0, 0x30, 0x20);

    // Pictures in slots the program never let it have, none given back:
    // they are shown all the same, the last one stays.
    Script unasked = FakeEngine::opening();
    unasked.fillSlot(3, pixels(red));
    for (const std::uint32_t slot : {3u, 3u, 2u, 1u, 2u, 3u, 3u, 3u})
        unasked.fillSlot(slot, pixels(red)).send(FakeEngine::frame(slot, 0.04));
    row("frames for slots it was not given", unasked, none, none);

    Script backwards = FakeEngine::opening();
    for (const double position : {3.0, 2.0, 1.0, 0.0, 0.5, 0.0})
        backwards.send(FakeEngine::frame(0, position));
    backwards.send(FakeEngine::packet(Type::Noticed, Noticed{4.0, 25.0, 1.0}));
    backwards.send(FakeEngine::packet(Type::Noticed, Noticed{4.0, 25.0, 0.2}));
    row("positions going backwards", backwards, none, none);

    Script twice = FakeEngine::opening();
    twice.send(FakeEngine::flag(Type::EndReachedChanged, true)).send(FakeEngine::flag(Type::EndReachedChanged, true));
    twice.send(FakeEngine::flag(Type::PausedChanged, true)).send(FakeEngine::flag(Type::PausedChanged, true));
    twice.send(FakeEngine::packet(Type::Restarted)).send(FakeEngine::packet(Type::Restarted));
    twice.send(FakeEngine::packet(Type::Failed)).send(FakeEngine::packet(Type::Failed));
    row("end reached twice", twice, none, none);

    Script flood = FakeEngine::opening();
    flood.repeat(20000, FakeEngine::frame(1, 0.04));
    flood.repeat(20000, FakeEngine::packet(Type::Noticed, Noticed{4.0, 25.0, 0.04}));
    row("flood of frames", flood, none, none);

    Script times = FakeEngine::opening();
    times.send(FakeEngine::flag(Type::FrameTimesEnd, true)); // none asked for, none sent
    Answer unaskedAnswer;
    unaskedAnswer.question = std::uint32_t(Question::Position);
    times.send(FakeEngine::packet(Type::Answer, unaskedAnswer)); // none asked
    row("answers to nothing asked", times, none, none);

    // Frame times in packets of none (found by fuzzing: the program copied
    // none from them into memory it did not have yet).
    Script noTimes = FakeEngine::opening();
    noTimes.send(FakeEngine::packet(Type::FrameTimes, FrameTimes{0, 0}));
    noTimes.send(FakeEngine::packet(Type::FrameTimes, FrameTimes{0, 0}));
    noTimes.send(FakeEngine::flag(Type::FrameTimesEnd, true));
    row("frame times in packets of none", noTimes, none, none);

    // Working, it says, and nothing more: while opening, and when asked.
    Script aliveOpening;
    aliveOpening.await(Type::UseFile).await(Type::Open).aliveFor(120000);
    row("alive only while opening", aliveOpening, none, QStringLiteral("it did not finish opening the file"));
    Script aliveAsked = FakeEngine::opening();
    aliveAsked.aliveFor(120000);
    row("alive only when asked", aliveAsked, QStringLiteral("play"), QStringLiteral("it stopped answering"));

    // A packet's header says more than came, and the engine goes.
    Script cut = FakeEngine::opening();
    cut.send(FakeEngine::packet(Type::Noticed, std::string(12, '\0'), sizeof(Noticed))).close();
    row("closing its end mid-packet", cut, none, makesNoSense);
    Script cutOpening;
    cutOpening.await(Type::UseFile).await(Type::Open).send(FakeEngine::opened().substr(0, 20)).close();
    row("closing its end mid-packet while opening", cutOpening, none, makesNoSense);
    Script gone = FakeEngine::opening();
    gone.close();
    row("closing its end after the open", gone, none, QStringLiteral("it ended unexpectedly (exit status 0)"));

    // Descriptors go with no message from the engine; the program takes
    // none of them.
    Script files = FakeEngine::opening();
    for (int i = 0; i < 50; ++i)
        files.sendWithFiles(FakeEngine::packet(Type::Alive)).sendWithFiles(FakeEngine::frame(0, 0.0));
    row("descriptors where none are expected", files, none, none);
    Script filesOpening;
    filesOpening.await(Type::UseFile).await(Type::Open);
    for (int i = 0; i < 50; ++i)
        filesOpening.sendWithFiles(FakeEngine::packet(Type::Alive));
    filesOpening.sendWithFiles(FakeEngine::frame(0, 0.0)).sendWithFiles(FakeEngine::opened());
    row("descriptors while opening", filesOpening, none, none);
}

void TestHostileEngine::wrongConversationIsSurvived()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, then);
    QFETCH(QString, cause);
    const QString video = TestVideos::colourVideo();

    // A first open and close, of an engine that keeps to the conversation,
    // settle what the program keeps for good.
    write(FakeEngine::opening().data());
    QCOMPARE(Program::openThroughDialog(video), QString());
    Program::device().close();
    QTRY_VERIFY(childProcesses().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    write(script.toStdString());
    const int descriptorsBefore = openDescriptors();
    const long memoryBefore = residentKib(0);
    MessageBoxes boxes;
    QString seen = Program::openThroughDialog(video);
    const bool opened = Program::device().isOpen();
    if (opened && then == QLatin1String("play"))
        QTest::mouseClick(Form1->MediaPlayer1()->button(MediaButton::Play), Qt::LeftButton);
    if (cause.isEmpty()) {
        QCOMPARE(seen, QString());
        QVERIFY(opened);
        // Whatever the engine says meanwhile is taken; the program answers.
        QVERIFY(waitUntil([] { return childProcesses().size() == 1; }, 5000));
        idleFor(1500);
        QCOMPARE(boxes.errors(), QStringList());
        QVERIFY(Program::device().isOpen());
    } else {
        if (seen.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.errors().isEmpty(), BoxTimeoutMs);
        const QStringList errors = seen.isEmpty() ? boxes.errors() : QStringList{seen};
        QCOMPARE(errors, QStringList{stoppedText(video, cause)});
        QVERIFY(!Program::device().isOpen());
    }
    if (QByteArray(QTest::currentDataTag()) == "frames for slots it was not given") {
        // The last slot's colour.
        QTRY_COMPARE(Program::videoArea().pixel(100, 100), qRgb(0xc0, 0x30, 0x20));
    }

    // Nothing of the engine is left once the device lets it go: no process,
    // no descriptor, no slots, and no memory held for what it flooded in.
    Program::device().close();
    QTRY_VERIFY(childProcesses().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(openDescriptors() <= descriptorsBefore,
             qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(openDescriptors()).arg(descriptorsBefore)));
#ifndef __SANITIZE_ADDRESS__
    // (Built with AddressSanitizer, freed memory is held back for a while,
    // and its leak check at the end stands for this.)
    QVERIFY2(residentKib(0) - memoryBefore < 64 * 1024,
             qPrintable(QStringLiteral("%1 kB more resident").arg(residentKib(0) - memoryBefore)));
#endif
}

VIDOMIRA_TEST_MAIN(TestHostileEngine)
#include "test_hostile_engine.moc"
