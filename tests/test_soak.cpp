// SPDX-License-Identifier: GPL-2.0-or-later
// Long use and the ways the program ends while it works.
//
// soak: cycles of open, play, step, capture, save, About and "I know" in one
// process, with its resident memory and open file descriptors before and
// after. Every run, the everyday one of 25 cycles included, checks that no
// error comes up, that the descriptors held stay as they were and that the
// memory allocated and in use grew by less than InUseGrowthKib; with
// VIDOMIRA_SOAK_CYCLES=500 (`make soak`) it also checks that resident memory
// grew by less than 5 %. Beside the resident memory it prints the
// allocator's memory in use and the memory it keeps freed, which tell memory
// still held by the program from memory only kept for reuse.
//
// The endings run the program as its start-up does, in a child process, and
// end it while a video plays or while a file is being opened: it must end
// with exit code 0, neither crashing nor hanging.

#include "program/about_window/about_window.h"
#include "program/app/end_on_signal.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "tests/hostile/child_program.h"
#include "tests/support/driving_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

constexpr int WatchdogMs = 60000;

// How much the memory allocated and in use may grow over the counted cycles:
// less than a frame (160 KiB) a cycle over the everyday 25, more than what
// the allocator's and the libraries' own bookkeeping moves by.
constexpr qint64 InUseGrowthKib = 2048;

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

// What each open descriptor refers to, for a failure message.
QString descriptorTargets()
{
    QStringList targets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        targets << fd + u'=' + QFile::symLinkTarget(fds.filePath(fd));
    return targets.join(QLatin1String(", "));
}

void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// How the child ends the program.
enum class Ending { CloseBox, ExitCommand, EndSignal, EndSignalDuringOpen };

// In a child: the program as its start-up runs it, its event loop included,
// ended the given way. Reports "ended" once the event loop has returned.
int runAndEnd(const QString &argument)
{
    const QStringList words = argument.split(u'|');
    const auto ending = Ending(words.value(0).toInt());
    const QString video = words.value(1);

    Program::start();
    QObject::connect(Form1, &TForm1::closed, qApp, &QCoreApplication::quit);
    closeOnEndSignal(Form1);
    QTimer::singleShot(0, Form1, [ending, video] {
        if (ending == Ending::EndSignalDuringOpen) {
            // The signal comes while the large picture is being decoded.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(::getpid(), SIGTERM);
            }).detach();
        }
        const QString error = Program::openThroughDialog(video);
        Child::report(QStringLiteral("open-error"), error);
        if (ending == Ending::EndSignalDuringOpen || !Form1 || !Form1->isVisible())
            return;
        Child::report(QStringLiteral("play-settled"), Program::press(MediaButton::Play) ? "1" : "0");
        Child::report(QStringLiteral("mode"), Program::device().mode() == MediaDevice::Mode::Playing
                                                  ? QStringLiteral("playing") : QStringLiteral("other"));
        switch (ending) {
        case Ending::CloseBox:
            Form1->close();
            break;
        case Ending::ExitCommand:
            answerModals({pressButton(QStringLiteral("&Yes")), pressButton(QStringLiteral("OK"))});
            click(Form1->Button5());
            break;
        case Ending::EndSignal:
            ::kill(::getpid(), SIGTERM);
            break;
        case Ending::EndSignalDuringOpen:
            break;
        }
    });
    const int code = QApplication::exec();
    Program::stop();
    Child::report(QStringLiteral("ended"), QString::number(code));
    return code;
}

void registerScenarios()
{
    Child::add(QStringLiteral("run-and-end"), runAndEnd);
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { Program::start(); }
    void cleanup() { Program::stop(); }

    void soak();
    void manyOpensInQuickSuccession();
    void endings_data();
    void endings();

private:
    QTemporaryDir m_sound;
    QTemporaryDir m_saved;
};

void TestSoak::initTestCase()
{
    // "I know" plays its sound on a sound card that plays nothing.
    QVERIFY(m_sound.isValid() && m_saved.isValid());
    QFile config(m_sound.filePath("null.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("pcm.!default { type null }\n");
    config.close();
    qputenv("CANBERRA_DRIVER", "alsa");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config.fileName()));
}

void TestSoak::soak()
{
    const int cycles = qEnvironmentVariableIsSet("VIDOMIRA_SOAK_CYCLES")
                           ? qEnvironmentVariableIntValue("VIDOMIRA_SOAK_CYCLES") : 25;
    // The first cycles load what stays loaded (fonts, the sound context, the
    // allocator's pools); they are not counted.
    const int warmUp = std::max(5, cycles / 10);
    // The engine's threads open and close descriptors of their own as they
    // come and go, so the descriptors the program holds for good are the
    // fewest seen over a run of cycles.
    constexpr int Window = 10;
    const QStringList videos{TestVideos::colourVideo(), TestVideos::quartersVideo()};
    const QString saved = m_saved.filePath("frame.bmp");
    MessageBoxes errors;
    HeapMemory before;
    QList<int> descriptors;

    for (int cycle = 0; cycle < warmUp + cycles; ++cycle) {
        if (cycle == warmUp)
            before = heapMemoryKib();
        QCOMPARE(Program::openThroughDialog(videos[cycle % 2]), QString());
        QVERIFY(Program::press(MediaButton::Play));
        QTest::qWait(20);
        QVERIFY(Program::press(MediaButton::Pause));
        QVERIFY(Program::press(MediaButton::Step));
        QVERIFY(Program::press(MediaButton::Back));
        click(Form1->Button3()); // capture
        answerModal(chooseFile(saved));
        click(Form1->Button4()); // simpen
        QVERIFY(allModalsAnswered());
        click(Form1->Button1()); // About
        QVERIFY(Form2->isVisible());
        click(Form2->Button1()); // I know
        QVERIFY(Form1->isVisible() && !Form2->isVisible());
        QCoreApplication::processEvents(); // as the program's event loop would, between clicks
        QVERIFY2(errors.seen().isEmpty(), qPrintable(QString::number(cycle) + ": " + errors.seen().join(" | ")));
        if (cycle >= warmUp)
            descriptors << openDescriptors();
    }
    QCOMPARE(QFileInfo(saved).size(), qint64(54 + 200 * 200 * 3));

    const HeapMemory after = heapMemoryKib();
    const qint64 rssBefore = before.resident;
    const qint64 rssAfter = after.resident;
    const int window = std::min<int>(Window, descriptors.size());
    const int fdsBefore = *std::min_element(descriptors.begin(), descriptors.begin() + window);
    const int fdsAfter = *std::min_element(descriptors.end() - window, descriptors.end());
    qInfo("%d cycles: resident memory %lld KiB before, %lld KiB after (%+.1f %%); "
          "allocated and in use %lld KiB before, %lld KiB after; freed and kept by the allocator %lld KiB "
          "before, %lld KiB after; open file descriptors %d before, %d after (%d at most)",
          cycles, rssBefore, rssAfter, 100.0 * double(rssAfter - rssBefore) / double(rssBefore), before.inUse,
          after.inUse, before.keptFree, after.keptFree, fdsBefore, fdsAfter,
          *std::max_element(descriptors.begin(), descriptors.end()));
    QVERIFY2(fdsAfter <= fdsBefore, qPrintable(QStringLiteral("%1 -> %2; open now: %3")
                                                   .arg(fdsBefore).arg(fdsAfter).arg(descriptorTargets())));
    QVERIFY2(after.inUse - before.inUse < InUseGrowthKib,
             qPrintable(QStringLiteral("in use %1 KiB -> %2 KiB").arg(before.inUse).arg(after.inUse)));
    // A few cycles say little about memory; a long soak does.
    if (cycles >= 200)
        QVERIFY2(rssAfter < rssBefore * 105 / 100, qPrintable(QString::number(rssAfter - rssBefore)));
}

void TestSoak::manyOpensInQuickSuccession()
{
    const QStringList files{TestVideos::colourVideo(), TestVideos::quartersVideo(), TestVideos::soundOnly()};
    for (int i = 0; i < 50; ++i)
        QCOMPARE(Program::openThroughDialog(files[i % files.size()]), QString());
    // The last one opened (the quarters) is the one open, and the program
    // goes on as before.
    QVERIFY(Program::device().isOpen());
    QVERIFY(Program::device().hasVideo());
    QCOMPARE(Program::device().mode(), MediaDevice::Mode::Stopped);
    QCOMPARE(Program::openThroughDialog(files[0]), QString());
    QCOMPARE(TestVideos::frameShown(Program::videoArea()), 0);
}

void TestSoak::endings_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<QString>("video");
    // Playing, with the end of the video far away.
    const QString colours = TestVideos::longColourVideo();
    QTest::newRow("close box while playing") << int(Ending::CloseBox) << colours;
    QTest::newRow("keluar while playing") << int(Ending::ExitCommand) << colours;
    QTest::newRow("end signal while playing") << int(Ending::EndSignal) << colours;
    QTest::newRow("end signal while opening")
        << int(Ending::EndSignalDuringOpen)
        << TestVideos::make("large.mkv", {"-f", "lavfi", "-i", "testsrc=s=7680x4320:r=5:d=0.4",
                                          "-c:v", "libx264", "-preset", "ultrafast"});
}

void TestSoak::endings()
{
    QFETCH(int, ending);
    QFETCH(QString, video);
    const Child::Outcome run = Child::run(QStringLiteral("run-and-end"),
                                          QString::number(ending) + u'|' + video, WatchdogMs);
    QVERIFY2(run.cleanExit(), qPrintable(run.describe()));
    QCOMPARE(run.value("ended"), QStringLiteral("0"));
    if (Ending(ending) != Ending::EndSignalDuringOpen) {
        QCOMPARE(run.value("open-error"), QString());
        QCOMPARE(run.value("mode"), QStringLiteral("playing"));
    }
}

VIDOMIRA_TEST_MAIN_WITH_CHILDREN(TestSoak, registerScenarios)
#include "test_soak.moc"
