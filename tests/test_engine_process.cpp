// SPDX-License-Identifier: GPL-2.0-or-later
// The media engine runs in a process of its own: when that process crashes,
// is killed or hangs, whatever the program was doing with it, the program
// says so in its error box, closes the device as after a failed open, keeps
// the preview, and the next open starts afresh. Nothing of a process is left
// behind, and a message from it that makes no sense is refused.

#include "protocol/engine_messages.h"
#include "program/desktop/error_box.h"
#include "program/media/engine_child.h"
#include "program/media/frame_slots_reader.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <thread>
#include <tuple>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Waiting for an error box: the engine given up as hung takes 5 s or so.
constexpr int BoxTimeoutMs = 30000;

// Whether process pid has the media file at path open where the engine
// reads it.
bool holdsFile(pid_t pid, const QByteArray &path)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%d", int(pid), EngineMessages::MediaFd);
    char target[4096];
    const ssize_t got = ::readlink(link, target, sizeof target);
    return got > 0 && QByteArray(target, got) == path;
}

// A process's descriptors and what each is ("socket:[N]", a path...).
QMap<int, QString> descriptors(pid_t pid)
{
    QMap<int, QString> found;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &name : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        found.insert(name.toInt(), QFile::symLinkTarget(folder + QLatin1Char('/') + name));
    return found;
}

// Whether every thread of process pid runs under the sandbox's filter; the
// first that does not is named in why.
bool confined(pid_t pid, QString *why = nullptr)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList names = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : names) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly) || !status.readAll().contains("Seccomp:\t2")) {
            if (why)
                *why = QStringLiteral("thread %1 of %2 is not confined").arg(task).arg(pid);
            return false;
        }
    }
    return !names.isEmpty();
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int frameSlotMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count("vidomira-frames"));
}

// The error box's text, as it shows the message (with a full stop where one
// is due).
QString stoppedText(const QString &path, const QString &cause)
{
    return errorBoxText(QStringLiteral("The media engine stopped while showing %1: %2")
                            .arg(QFileInfo(path).absoluteFilePath(), cause));
}

bool barAllOff()
{
    for (int i = 0; i < MediaButtonCount; ++i) {
        if (Form1->MediaPlayer1()->button(MediaButton(i))->isEnabled())
            return false;
    }
    return true;
}

QByteArray packet(EngineMessages::Type type, const QByteArray &payload, int sizeOff = 0)
{
    EngineMessages::Header header{std::uint32_t(payload.size() + sizeOff), std::uint32_t(type)};
    return QByteArray(reinterpret_cast<const char *>(&header), sizeof header) + payload;
}

template<typename T>
QByteArray bytes(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

class TestEngineProcess : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void engineThatDiesIsAnErrorNotACrash_data();
    void engineThatDiesIsAnErrorNotACrash();
    void engineIsReadiedWhileTheFileIsChosen_data();
    void engineIsReadiedWhileTheFileIsChosen();
    void hungEngineIsGivenUp();
    void programHeldUpKeepsItsEngine();
    void engineLeftWhileStartingEndsCleanly();
    void engineThatCannotDrawRefusesTheFile();
    void engineHeldUpIsKeptUntilHung_data();
    void engineHeldUpIsKeptUntilHung();
    void messageThatMakesNoSenseStopsTheEngine_data();
    void messageThatMakesNoSenseStopsTheEngine();
    void nothingIsLeftBehind();
    void malformedMessagesAreRefused_data();
    void malformedMessagesAreRefused();
};

void TestEngineProcess::engineThatDiesIsAnErrorNotACrash_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("cause");
    const struct
    {
        int signal;
        const char *name;
        const char *cause;
    } signals_[] = {
        {SIGSEGV, "SIGSEGV", "it crashed (segmentation fault)"},
        {SIGABRT, "SIGABRT", "it crashed (aborted)"},
        {SIGKILL, "SIGKILL", "it was killed"},
    };
    for (const auto &signal : signals_) {
        for (const char *when : {"opening", "playing", "stepping", "paused"})
            QTest::addRow("%s while %s", signal.name, when) << signal.signal << QString::fromLatin1(when)
                                                              << QString::fromLatin1(signal.cause);
    }
}

void TestEngineProcess::engineThatDiesIsAnErrorNotACrash()
{
    QFETCH(int, signal);
    QFETCH(QString, moment);
    QFETCH(QString, cause);
    const QString video = TestVideos::longColourVideo();
    const QString other = TestVideos::colourVideo();

    // A first file opened and captured: the preview the user keeps.
    QCOMPARE(Program::openThroughDialog(other), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    const QImage preview = Form1->Image1()->picture();
    QVERIFY(!preview.isNull());

    MessageBoxes boxes;
    if (moment == QLatin1String("opening")) {
        // Killed as soon as it has the file, while the program waits for it
        // to open it. (A process started ahead of the open, killed before it
        // is given the file, is only replaced: the user never asked for it.)
        std::atomic<bool> done{false};
        const pid_t shown = enginePid(); // the process of the file shown until then
        const QByteArray wanted = QFile::encodeName(QFileInfo(video).canonicalFilePath());
        std::thread killer([&done, signal, shown, wanted] {
            while (!done) {
                for (const ChildProcess &child : childProcesses()) {
                    if (child.state != 'Z' && child.name == "vidomira-engine" && child.pid != shown
                        && holdsFile(child.pid, wanted)) {
                        ::kill(child.pid, signal);
                        return;
                    }
                }
                ::usleep(200);
            }
        });
        QString seen = Program::openThroughDialog(video);
        done = true;
        killer.join();
        // The open failed, or, where the process got that far first, the
        // file opened and its process stopped right after.
        if (seen.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.errors().isEmpty(), BoxTimeoutMs);
        else
            QCOMPARE(seen, stoppedText(video, cause));
        // One box, whichever came first: the open's refusal or the word that
        // the process stopped, never both.
        QCOMPARE(boxes.errors(), QStringList{stoppedText(video, cause)});
    } else {
        QCOMPARE(Program::openThroughDialog(video), QString());
        const pid_t engine = enginePid();
        QVERIFY(engine > 0);
        QVERIFY(Program::press(MediaButton::Play));
        if (moment == QLatin1String("paused"))
            QVERIFY(Program::press(MediaButton::Pause));
        if (moment == QLatin1String("stepping")) {
            QVERIFY(Program::press(MediaButton::Pause));
            // Held still while the step is asked for, so it is in hand when
            // the signal comes.
            ::kill(engine, SIGSTOP);
            QTest::mouseClick(Form1->MediaPlayer1()->button(MediaButton::Step), Qt::LeftButton);
            QVERIFY(!Program::device().isSettled());
            ::kill(engine, signal);
            ::kill(engine, SIGCONT);
        } else {
            ::kill(engine, signal);
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.errors(), QStringList{stoppedText(video, cause)}, BoxTimeoutMs);
    }

    // Closed as after a failed open; the preview, and the capture button,
    // stay; the program goes on.
    QVERIFY(!Program::device().isOpen());
    QVERIFY(barAllOff());
    QVERIFY(Form1->Button3()->isEnabled());
    QCOMPARE(Form1->Image1()->picture(), preview);
    QCOMPARE(enginePid(), 0);
    QVERIFY(childProcesses().isEmpty());

    // The next open starts a process of its own.
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::device().isOpen());
    QVERIFY(enginePid() > 0);
    QVERIFY(Program::press(MediaButton::Step));
    QVERIFY(!Program::videoArea().isNull());
    QCOMPARE(boxes.errors().size(), 1);
}

// The open command starts the engine process while the user chooses the
// file; the open hands the file to it. Not taken (the dialog cancelled), it
// goes; ended before it has the file, a new one takes its place unseen.
void TestEngineProcess::engineIsReadiedWhileTheFileIsChosen_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("taken") << QString();
    QTest::newRow("killed before it has the file") << QStringLiteral("kill");
    QTest::newRow("dialog cancelled") << QStringLiteral("cancel");
}

void TestEngineProcess::engineIsReadiedWhileTheFileIsChosen()
{
    QFETCH(QString, meanwhile);
    const QString video = TestVideos::colourVideo();
    MessageBoxes boxes;
    pid_t readied = 0;
    QMap<int, QString> before;
    answerModal([&](QWidget *dialog) {
        // As long as a user takes at the least on an idle machine: the
        // process is ready, its sandbox entered.
        QTRY_VERIFY_WITH_TIMEOUT((readied = enginePid()) > 0 && confined(readied), BoxTimeoutMs);
        before = descriptors(readied);
        if (meanwhile == QLatin1String("kill")) {
            ::kill(readied, SIGKILL);
            QTRY_VERIFY(childProcesses().isEmpty() || childProcesses().first().state == 'Z');
        }
        if (meanwhile == QLatin1String("cancel"))
            cancelDialog()(dialog);
        else
            chooseFile(video)(dialog);
    });
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    QVERIFY(allModalsAnswered());
    QVERIFY2(readied > 0, "no engine process while the file was chosen");
    QVERIFY(Program::waitSettled());
    QCOMPARE(boxes.errors(), QStringList());
    if (meanwhile == QLatin1String("cancel")) {
        QVERIFY(!Program::device().isOpen());
        QVERIFY(childProcesses().isEmpty());
        return;
    }
    QVERIFY(Program::device().isOpen());
    QCOMPARE(TestVideos::frameShown(Program::videoArea()), 0);
    // It goes on answering once it has the file.
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(TestVideos::frameShown(Program::videoArea()), 1);
    QCOMPARE(childProcesses().size(), 1);
    if (meanwhile.isEmpty()) {
        QCOMPARE(enginePid(), readied);
        // The file went where the process reads it; what the process had
        // opened for itself (its event loop's, its sound output's) is still
        // there.
        const QMap<int, QString> after = descriptors(readied);
        const QString path = QFileInfo(video).canonicalFilePath();
        for (const int fd : {EngineMessages::MediaFd, EngineMessages::FrameTimesFd}) {
            QCOMPARE(after.value(fd), path);
            // Held until then.
            if (before.value(fd) == QLatin1String("/dev/null"))
                before.remove(fd);
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("descriptor %1 was %2, now %3")
                                    .arg(it.key()).arg(it.value(), after.value(it.key()))));
    }
    else
        QVERIFY(enginePid() != readied && enginePid() > 0);
}

// A process that stops answering while playing is given up after 5 seconds
// of silence, and ended.
void TestEngineProcess::hungEngineIsGivenUp()
{
    const QString video = TestVideos::longColourVideo();
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::press(MediaButton::Play));
    const pid_t engine = enginePid();
    QVERIFY(engine > 0);
    MessageBoxes boxes;
    ::kill(engine, SIGSTOP);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.errors(), QStringList{stoppedText(video, QStringLiteral("it stopped answering"))},
                              BoxTimeoutMs);
    QVERIFY(!Program::device().isOpen());
    QVERIFY(barAllOff());
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::device().isOpen());
}

// The program's own thread held up for longer than the engine's silence
// limit (a long export, a slow disk, a loaded machine) asks the engine
// nothing meanwhile, so the engine says nothing: that is no reason to give
// it up. Paused, then held up 7 s without handling any event; then Step.
void TestEngineProcess::programHeldUpKeepsItsEngine()
{
    const QString video = TestVideos::longColourVideo();
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::press(MediaButton::Play));
    QVERIFY(Program::press(MediaButton::Pause));
    // Answers to the pings sent before are read before the hold-up.
    QTest::qWait(1500);
    MessageBoxes boxes;
    const pid_t engine = enginePid();
    std::this_thread::sleep_for(std::chrono::seconds(7));
    // A few of the channel's pings go out and are answered.
    QTest::qWait(3500);
    QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(boxes.errors(), QStringList{});
    QVERIFY(Program::device().isOpen());
    QCOMPARE(enginePid(), engine);
}

// A program that goes while its engine process is still being made (it
// quit, or its open was given up at once) leaves an engine that ends
// cleanly, not one that crashes on its way out.
void TestEngineProcess::engineLeftWhileStartingEndsCleanly()
{
    const QSize size(200, 200);
    FrameSlotsReader frames(size);
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    EngineChild child(size, pair[1], frames.descriptor());
    ::close(pair[1]);
    ::close(pair[0]);
    QCOMPARE(child.reap(false), QStringLiteral("it ended unexpectedly (exit status 0)"));
}

// An engine process whose software renderer cannot be made (its test mode)
// refuses every file in the program's words, rather than crashing; the
// program goes on.
void TestEngineProcess::engineThatCannotDrawRefusesTheFile()
{
    const QString video = TestVideos::colourVideo();
    qputenv("VIDOMIRA_ENGINE_TEST", "no-renderer");
    const QString seen = Program::openThroughDialog(video);
    qunsetenv("VIDOMIRA_ENGINE_TEST");
    QCOMPARE(seen, errorBoxText(QStringLiteral("The media engine cannot draw pictures")));
    QVERIFY(!Program::device().isOpen());
    QVERIFY(barAllOff());
    QTRY_VERIFY(childProcesses().isEmpty());
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::device().isOpen());
}

// An engine process held up for longer than the program waits for a word
// from it, as on a busy machine (its test modes: 6 s before it can say
// anything, to make its engine, or to draw each picture, as a picture of
// 4096 x 4096 can take) goes on saying it is working meanwhile, and is kept:
// the file opens and shows its first frame. The thread that says so, made
// before the sandbox is entered, is confined with the others. One whose
// start never ends is given up as hung.
void TestEngineProcess::engineHeldUpIsKeptUntilHung_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("cause"); // why it is given up; none when kept
    QTest::newRow("slow to load") << QByteArray("slow-loading") << QString();
    QTest::newRow("slow to start") << QByteArray("slow-start") << QString();
    QTest::newRow("slow to draw") << QByteArray("slow-drawing") << QString();
    QTest::newRow("hung while starting") << QByteArray("hung-start") << QStringLiteral("it stopped answering");
}

void TestEngineProcess::engineHeldUpIsKeptUntilHung()
{
    QFETCH(QByteArray, mode);
    QFETCH(QString, cause);
    const QString video = TestVideos::colourVideo();
    MessageBoxes boxes;
    qputenv("VIDOMIRA_ENGINE_TEST", mode);
    const QString seen = Program::openThroughDialog(video);
    qunsetenv("VIDOMIRA_ENGINE_TEST");
    if (!cause.isEmpty()) {
        QCOMPARE(seen, stoppedText(video, cause));
        QVERIFY(!Program::device().isOpen());
        QVERIFY(childProcesses().isEmpty());
        QCOMPARE(Program::openThroughDialog(video), QString());
        QVERIFY(Program::device().isOpen());
        return;
    }
    QCOMPARE(seen, QString());
    QVERIFY(Program::device().isOpen());
    QCOMPARE(TestVideos::frameShown(Program::videoArea()), 0);
    QCOMPARE(boxes.errors(), QStringList());
    QString why;
    QVERIFY2(confined(enginePid(), &why), qPrintable(why));
}

// A message that makes no sense, sent on the engine process's own end of
// the socket while it plays, is the process failing: the same box, the
// device closed, the process ended.
void TestEngineProcess::messageThatMakesNoSenseStopsTheEngine_data()
{
    using namespace EngineMessages;
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::newRow("unknown type") << QList<QByteArray>{packet(Type(77), {})};
    Frame badSlot{FrameSlots, std::uint32_t(Drawn::NewFrame), 0, 0, 0.0};
    QTest::newRow("frame slot out of range") << QList<QByteArray>{packet(Type::Frame, bytes(badSlot))};
    // Well formed each, but the frame times out of order.
    const double times[] = {5.0, 1.0};
    const FrameTimes head{2, 0};
    QTest::newRow("frame times out of order")
        << QList<QByteArray>{packet(Type::FrameTimes, bytes(head) + bytes(times)),
                             packet(Type::FrameTimesEnd, bytes(Flag{1, {}}))};
}

void TestEngineProcess::messageThatMakesNoSenseStopsTheEngine()
{
    QFETCH(QList<QByteArray>, packets);
    const QString video = TestVideos::longColourVideo();
    QCOMPARE(Program::openThroughDialog(video), QString());
    QVERIFY(Program::press(MediaButton::Play));
    const pid_t engine = enginePid();
    QVERIFY(engine > 0);
    // The process's end of the socket, taken from it.
    const int process = int(::syscall(SYS_pidfd_open, engine, 0));
    QVERIFY2(process >= 0, std::strerror(errno));
    const int socket = int(::syscall(SYS_pidfd_getfd, process, EngineMessages::SocketFd, 0));
    ::close(process);
    QVERIFY2(socket >= 0, std::strerror(errno));
    MessageBoxes boxes;
    for (const QByteArray &bad : packets)
        QCOMPARE(::send(socket, bad.constData(), std::size_t(bad.size()), MSG_NOSIGNAL), ssize_t(bad.size()));
    ::close(socket);
    QTRY_COMPARE_WITH_TIMEOUT(
        boxes.errors(), QStringList{stoppedText(video, QStringLiteral("it sent a message that makes no sense"))},
        BoxTimeoutMs);
    QVERIFY(!Program::device().isOpen());
    QVERIFY(barAllOff());
    QVERIFY(childProcesses().isEmpty());
}

// Many files opened and closed leave no process, zombie, shared memory or
// descriptor behind.
void TestEngineProcess::nothingIsLeftBehind()
{
    const QString video = TestVideos::colourVideo();
    MediaDevice &device = Program::device();
    // An open that fails says why.
    const auto open = [&device, &video] {
        try {
            device.open(video);
            return QString();
        } catch (const PlatformError &error) {
            return error.message();
        }
    };
    // The first open settles what the program keeps for good (the engine's
    // executable looked up, Qt's own descriptors).
    QCOMPARE(open(), QString());
    device.close();
    const int descriptors = openDescriptors();
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(open(), QString());
        QVERIFY(device.isOpen());
        QVERIFY(enginePid() > 0);
        QCOMPARE(frameSlotMappings(), 1);
        device.close();
        QVERIFY2(childProcesses().isEmpty(), qPrintable(QStringLiteral("cycle %1").arg(i)));
    }
    QCOMPARE(frameSlotMappings(), 0);
    // Qt may have let one of its own go meanwhile; none of the files', the
    // sockets' or the slots' descriptors is left.
    QVERIFY2(openDescriptors() <= descriptors,
             qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(openDescriptors()).arg(descriptors)));
}

void TestEngineProcess::malformedMessagesAreRefused_data()
{
    using namespace EngineMessages;
    QTest::addColumn<int>("sender");
    QTest::addColumn<QByteArray>("packet");
    // Why the check refuses the packet; empty when it is well formed. Each
    // row spoils one checked field of a message that is well formed
    // otherwise, so a row stands for its own check.
    QTest::addColumn<QByteArray>("reason");
    const int engine = int(Sender::Engine), program = int(Sender::Program);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QByteArray fine, outOfRange("value out of range"), wrongSize("wrong size");
    const auto row = [](const QString &name, int sender, const QByteArray &packet, const QByteArray &reason) {
        QTest::newRow(qPrintable(name)) << sender << packet << reason;
    };
    // Every message, well formed; then with a byte more and a byte less.
    const auto each = [&](const char *name, int sender, Type type, const QByteArray &payload) {
        row(QLatin1String(name), sender, packet(type, payload), fine);
        row(QStringLiteral("%1 a byte longer").arg(QLatin1String(name)), sender, packet(type, payload + '\0'),
            wrongSize);
        if (!payload.isEmpty())
            row(QStringLiteral("%1 a byte shorter").arg(QLatin1String(name)), sender, packet(type, payload.chopped(1)),
                wrongSize);
    };
    // A message with one field spoilt by change.
    const auto spoilt = [&](const char *name, int sender, Type type, auto payload, auto change, const QByteArray &reason) {
        change(payload);
        row(QLatin1String(name), sender, packet(type, bytes(payload)), reason);
    };

    // The packet as a whole.
    const Frame frame{1, std::uint32_t(Drawn::NewFrame), 0, 0, 0.0};
    row("shorter than a header", engine, QByteArray(5, '\0'), "shorter than a header");
    row("size larger than sent", engine, packet(Type::Frame, bytes(frame), 8), "size does not match");
    row("size smaller than sent", engine, packet(Type::Frame, bytes(frame), -4), "size does not match");
    row("too long", engine, packet(Type::FrameTimes, QByteArray(int(MostMessageBytes) - 8 + 1, '\0')), "too long");
    row("unknown type from the engine", engine, packet(Type(77), bytes(frame)), "unknown type");
    row("unknown type from the program", program, packet(Type(0), {}), "unknown type");
    row("program's type from the engine", engine, packet(Type::Release, bytes(Released{1, 0})), "unknown type");
    row("engine's type from the program", program, packet(Type::Frame, bytes(frame)), "unknown type");

    // The engine's messages.
    each("alive", engine, Type::Alive, {});
    each("restarted", engine, Type::Restarted, {});
    each("failed", engine, Type::Failed, {});
    each("use file", program, Type::UseFile, {});
    row("use file sent by the engine", engine, packet(Type::UseFile, {}), "unknown type");
    const std::pair<Type, const char *> flags[] = {
        {Type::PausedChanged, "PausedChanged"}, {Type::EndReachedChanged, "EndReachedChanged"},
        {Type::FrameTimesEnd, "FrameTimesEnd"}};
    for (const auto &[type, typeName] : flags) {
        const QString name = QLatin1String(typeName) + QStringLiteral(".value");
        each(qPrintable(name), engine, type, bytes(Flag{1, {}}));
        row(name + QStringLiteral(" out of range"), engine, packet(type, bytes(Flag{2, {}})), outOfRange);
        row(name + QStringLiteral(" far out of range"), engine, packet(type, bytes(Flag{0xff, {}})), outOfRange);
    }

    each("frame", engine, Type::Frame, bytes(frame));
    spoilt("Frame.slot", engine, Type::Frame, frame, [](Frame &f) { f.slot = FrameSlots; }, "slot out of range");
    spoilt("Frame.slot far", engine, Type::Frame, frame, [](Frame &f) { f.slot = 0xffffffffu; }, "slot out of range");
    spoilt("Frame.drawn nothing", engine, Type::Frame, frame, [](Frame &f) { f.drawn = 0; }, outOfRange);
    spoilt("Frame.drawn above", engine, Type::Frame, frame, [](Frame &f) { f.drawn = 3; }, outOfRange);
    spoilt("Frame.position", engine, Type::Frame, frame, [=](Frame &f) { f.position = infinity; }, outOfRange);

    const Opened opened{1, 1, 1, {}, 10.0, 25.0, 2.0};
    each("opened", engine, Type::Opened, bytes(opened));
    spoilt("Opened.hasVideo", engine, Type::Opened, opened, [](Opened &o) { o.hasVideo = 2; }, outOfRange);
    spoilt("Opened.paused", engine, Type::Opened, opened, [](Opened &o) { o.paused = 2; }, outOfRange);
    spoilt("Opened.atEnd", engine, Type::Opened, opened, [](Opened &o) { o.atEnd = 2; }, outOfRange);
    spoilt("Opened.duration", engine, Type::Opened, opened, [=](Opened &o) { o.duration = nan; }, outOfRange);
    spoilt("Opened.frameRate", engine, Type::Opened, opened, [=](Opened &o) { o.frameRate = infinity; }, outOfRange);
    spoilt("Opened.position", engine, Type::Opened, opened, [=](Opened &o) { o.position = -infinity; }, outOfRange);

    Refused refused{};
    refused.refusal = std::uint8_t(Refusal::Last);
    refused.nothingDecodable = 1;
    refused.soundPlays = 1;
    refused.wordsLength = sizeof refused.words;
    each("refused", engine, Type::Refused, bytes(refused));
    spoilt("Refused.refusal", engine, Type::Refused, refused,
           [](Refused &r) { r.refusal = std::uint8_t(Refusal::Last) + 1; }, outOfRange);
    spoilt("Refused.nothingDecodable", engine, Type::Refused, refused, [](Refused &r) { r.nothingDecodable = 2; },
           outOfRange);
    spoilt("Refused.soundPlays", engine, Type::Refused, refused, [](Refused &r) { r.soundPlays = 2; }, outOfRange);
    spoilt("Refused.wordsLength", engine, Type::Refused, refused,
           [](Refused &r) { r.wordsLength = sizeof r.words + 1; }, outOfRange);

    const Noticed noticed{10.0, 25.0, 2.0};
    each("noticed", engine, Type::Noticed, bytes(noticed));
    spoilt("Noticed.duration", engine, Type::Noticed, noticed, [=](Noticed &n) { n.duration = nan; }, outOfRange);
    spoilt("Noticed.frameRate", engine, Type::Noticed, noticed, [=](Noticed &n) { n.frameRate = nan; }, outOfRange);
    spoilt("Noticed.position", engine, Type::Noticed, noticed, [=](Noticed &n) { n.position = infinity; }, outOfRange);

    Answer answer;
    answer.question = std::uint32_t(Question::Counts);
    each("answer", engine, Type::Answer, bytes(answer));
    spoilt("Answer.question none", engine, Type::Answer, answer, [](Answer &a) { a.question = 0; }, outOfRange);
    spoilt("Answer.question above", engine, Type::Answer, answer,
           [](Answer &a) { a.question = std::uint32_t(Question::Counts) + 1; }, outOfRange);
    spoilt("Answer.decodingThreads", engine, Type::Answer, answer, [](Answer &a) { a.counts.decodingThreads = -2; },
           outOfRange);
    spoilt("Answer.position", engine, Type::Answer, answer, [=](Answer &a) { a.position = nan; }, outOfRange);
    spoilt("Answer.droppedFrames", engine, Type::Answer, answer, [](Answer &a) { a.droppedFrames = -2; }, outOfRange);
    spoilt("Answer.framesExpected", engine, Type::Answer, answer, [](Answer &a) { a.counts.framesExpected = -5; },
           outOfRange);
    spoilt("Answer.framesDropped", engine, Type::Answer, answer, [](Answer &a) { a.counts.framesDropped = -2; }, outOfRange);
    spoilt("Answer.decoderFramesDropped", engine, Type::Answer, answer,
           [](Answer &a) { a.counts.decoderFramesDropped = std::numeric_limits<std::int64_t>::min(); }, outOfRange);

    const auto times = [](std::uint32_t count, const QList<double> &values) {
        QByteArray payload = bytes(FrameTimes{count, 0});
        for (double value : values)
            payload += bytes(value);
        return payload;
    };
    row("frame times", engine, packet(Type::FrameTimes, times(3, {0.0, 0.04, 0.08})), fine);
    row("frame times none", engine, packet(Type::FrameTimes, times(0, {})), fine);
    row("frame times as many as may come", engine,
        packet(Type::FrameTimes, times(std::uint32_t(MostFrameTimes), QList<double>(int(MostFrameTimes), 1.0))), fine);
    row("frame times shorter than a count", engine, packet(Type::FrameTimes, bytes(std::uint32_t(0))), wrongSize);
    row("frame times fewer than counted", engine, packet(Type::FrameTimes, times(3, {0.0, 0.04})), wrongSize);
    row("frame times more than counted", engine, packet(Type::FrameTimes, times(1, {0.0, 0.04})), wrongSize);
    row("frame times more than may come", engine,
        packet(Type::FrameTimes, times(std::uint32_t(MostFrameTimes) + 1, {})), "more frame times than may come");
    row("frame times counted beyond any packet", engine, packet(Type::FrameTimes, times(0xffffffffu, {0.0})),
        "more frame times than may come");
    row("frame time not finite", engine, packet(Type::FrameTimes, times(3, {0.0, 0.04, infinity})), outOfRange);

    // The level of the sound, both ways.
    const Sound sound{MostVolume, 1, {}};
    for (const auto &[sender, typeName, type] : {std::tuple{program, "SetSound", Type::SetSound},
                                                 std::tuple{engine, "SoundSet", Type::SoundSet}}) {
        const QString name = QLatin1String(typeName);
        each(qPrintable(name), sender, type, bytes(sound));
        row(name + QStringLiteral(" silent"), sender, packet(type, bytes(Sound{0.0, 0, {}})), fine);
        spoilt(qPrintable(name + QStringLiteral(".volume below 0")), sender, type, sound,
               [](Sound &s) { s.volume = -0.5; }, outOfRange);
        spoilt(qPrintable(name + QStringLiteral(".volume above the most")), sender, type, sound,
               [](Sound &s) { s.volume = MostVolume + 0.5; }, outOfRange);
        spoilt(qPrintable(name + QStringLiteral(".volume not a number")), sender, type, sound,
               [=](Sound &s) { s.volume = nan; }, outOfRange);
        spoilt(qPrintable(name + QStringLiteral(".muted")), sender, type, sound, [](Sound &s) { s.muted = 2; },
               outOfRange);
    }
    row("sound set sent by the program", program, packet(Type::SoundSet, bytes(sound)), "unknown type");
    row("set sound sent by the engine", engine, packet(Type::SetSound, bytes(sound)), "unknown type");

    // The program's messages.
    const Open open{1, 1, {}};
    each("open", program, Type::Open, bytes(open));
    spoilt("Open.reader", program, Type::Open, open, [](Open &o) { o.reader = 2; }, outOfRange);
    spoilt("Open.lastTry", program, Type::Open, open, [](Open &o) { o.lastTry = 2; }, outOfRange);

    each("set paused", program, Type::SetPaused, bytes(Flag{0, {}}));
    row("SetPaused.value", program, packet(Type::SetPaused, bytes(Flag{2, {}})), outOfRange);
    row("SetPaused.value far", program, packet(Type::SetPaused, bytes(Flag{0x80, {}})), outOfRange);
    each("seek exactly", program, Type::SeekExactly, bytes(Number{1.5}));
    row("SeekExactly.value", program, packet(Type::SeekExactly, bytes(Number{nan})), outOfRange);
    each("seek to percent", program, Type::SeekToPercent, bytes(Number{50.0}));
    row("SeekToPercent.value", program, packet(Type::SeekToPercent, bytes(Number{infinity})), outOfRange);
    each("ask", program, Type::Ask, bytes(Ask{std::uint32_t(Question::Position), 0}));
    row("Ask.question none", program, packet(Type::Ask, bytes(Ask{0, 0})), outOfRange);
    row("Ask.question above", program, packet(Type::Ask, bytes(Ask{std::uint32_t(Question::Counts) + 1, 0})),
        outOfRange);
    each("release", program, Type::Release, bytes(Released{(1u << FrameSlots) - 1, 0}));
    row("Released.slotBits beyond the slots", program, packet(Type::Release, bytes(Released{1u << FrameSlots, 0})),
        "slot out of range");
    row("Released.slotBits none", program, packet(Type::Release, bytes(Released{0, 0})), "slot out of range");
    each("step forward", program, Type::StepForward, {});
    each("step back", program, Type::StepBack, {});
    each("ping", program, Type::Ping, {});
    each("read frame times", program, Type::ReadFrameTimes, {});
}

void TestEngineProcess::malformedMessagesAreRefused()
{
    QFETCH(int, sender);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, reason);
    const char *why = EngineMessages::check(EngineMessages::Sender(sender), packet.constData(), std::size_t(packet.size()));
    QCOMPARE(QByteArray(why), reason);
}

VIDOMIRA_TEST_MAIN(TestEngineProcess)
#include "test_engine_process.moc"
