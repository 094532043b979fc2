// SPDX-License-Identifier: GPL-2.0-or-later
// The media engine's sandbox, seen from inside the process that runs it: a
// connection, a new socket, a file opened for writing or reading, a program
// started, a process forked or another process signalled all fail with the
// filter's error and reach nothing; and the engine still opens every kind of
// file from its descriptor, steps, plays to the end and seeks, each frame
// compared with the frame ffmpeg decodes, and plays the sound to the output
// it opened before it entered the sandbox.

#include "engine/sandbox.h"
#include "program/media/engine_child.h"
#include "tests/real_world/real_world_corpus.h"
#include "tests/real_world/reference_frames.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The engine's process, whose test mode probes its sandbox from inside, and
// a harness that plays files through the engine inside the same sandbox.
QString engineProgram() { return EngineChild::executable(); }
const QString SandboxedProgram = QStringLiteral(ENGINE_SANDBOX_HARNESS);
constexpr int WatchdogMs = 120000;
// The frames the player steps on from the first before playing.
constexpr int Steps = 3;
// The sound output the engine opens before it enters the sandbox: ALSA's
// null device, which every system with ALSA has, sound server or not. An
// output opened inside the sandbox could only be the engine's null output.
const QString SoundOutput = QStringLiteral("alsa/null");
const QString SoundDriver = QStringLiteral("alsa");
// The mean difference, in levels, up to which a frame drawn counts as the
// frame ffmpeg decodes (see test_real_world_media.cpp); neighbouring
// frames of these files differ by 60 levels and more.
constexpr double CloseLevels = 20.0;

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QMap<QString, QString> findings; // its "<prefix>key=value" lines
    QString errors;
    QString describe() const
    {
        return QStringLiteral("finished %1, exit code %2, findings %3, standard error: %4")
            .arg(finished)
            .arg(exitCode)
            .arg(QStringList(findings.keys()).join(u','), errors.right(2000));
    }
};

Run runSandboxed(const QStringList &arguments, const QString &program = SandboxedProgram)
{
    QProcess process;
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted() || !process.waitForFinished(WatchdogMs)) {
        process.kill();
        process.waitForFinished();
        run.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(':'), equals = line.indexOf('=');
        if (colon > 0 && equals > colon)
            run.findings.insert(QString::fromUtf8(line.mid(colon + 1, equals - colon - 1)),
                                QString::fromUtf8(line.mid(equals + 1)));
    }
    return run;
}

QImage pictureOf(const Run &run, const QString &key)
{
    return QImage::fromData(QByteArray::fromBase64(run.findings.value(key).toLatin1()), "PNG");
}

// The reference frame a picture shows: the closest one, or -1 when none is
// close enough.
int frameShown(const QImage &picture, const QList<QImage> &frames, double *closest)
{
    int best = -1;
    *closest = 255.0;
    for (int i = 0; i < frames.size(); ++i) {
        const double here = ReferenceFrames::difference(picture, frames[i]);
        if (here < *closest) {
            *closest = here;
            best = i;
        }
    }
    return *closest <= CloseLevels ? best : -1;
}

QString shapeFile(const QString &name)
{
    for (const RealWorldCorpus::Shape &shape : RealWorldCorpus::shapes()) {
        if (shape.name == name)
            return RealWorldCorpus::make(shape);
    }
    qFatal("no shape %s", qPrintable(name));
}

} // namespace

using FileMaker = std::function<QString()>;
Q_DECLARE_METATYPE(FileMaker)

class TestEngineSandbox : public QObject
{
    Q_OBJECT

private slots:
    void forbiddenCallsFailAndReachNothing();
    void mediaPlaysInside_data();
    void mediaPlaysInside();
};

void TestEngineSandbox::forbiddenCallsFailAndReachNothing()
{
    Listener listener;
    QVERIFY(listener.port() > 0);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString written = folder.filePath(QStringLiteral("written-from-the-sandbox"));

    const Run run = runSandboxed({QStringLiteral("--sandbox-probe"), QString::number(listener.port()), written},
                                 engineProgram());
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(run.findings.value(QStringLiteral("sandboxed")), QStringLiteral("1"));
    const QString forbidden = QString::number(EngineSandbox::ForbiddenErrno);
    for (const char *attempt : {"connect", "socket", "open-write", "open-read", "execve", "fork", "kill-parent",
                                "earlier-thread-socket"}) {
        QVERIFY2(run.findings.contains(QLatin1String(attempt)), attempt);
        QVERIFY2(run.findings.value(QLatin1String(attempt)) == forbidden,
                 qPrintable(QStringLiteral("%1 gave errno %2").arg(QLatin1String(attempt),
                                                                   run.findings.value(QLatin1String(attempt)))));
    }
    // The filter is no blanket refusal: threads still start.
    QCOMPARE(run.findings.value(QStringLiteral("thread")), QStringLiteral("0"));
    QCOMPARE(listener.count(), 0);
    QVERIFY(!QFile::exists(written));
}

void TestEngineSandbox::mediaPlaysInside_data()
{
    QTest::addColumn<FileMaker>("file");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("damagedStart");
    QTest::addColumn<bool>("sound");

    QTest::newRow("MPEG-4 AVI") << FileMaker(TestVideos::colourVideo) << true << false << false;
    for (const char *shape : {"H.264 B-frames edit list", "HEVC 10-bit BT.2020", "VP9 WebM", "MJPEG AVI"})
        QTest::newRow(shape) << FileMaker([shape] { return shapeFile(QLatin1String(shape)); }) << true << false
                             << false;
    QTest::newRow("audio longer") << FileMaker([] { return shapeFile(QStringLiteral("audio longer")); }) << true
                                  << false << true;
    QTest::newRow("damaged start") << FileMaker([] { return shapeFile(QStringLiteral("damaged start")); })
                                   << true << true << false;
    QTest::newRow("sound only") << FileMaker(TestVideos::soundOnly) << false << false << true;
}

void TestEngineSandbox::mediaPlaysInside()
{
    QFETCH(FileMaker, file);
    QFETCH(bool, video);
    QFETCH(bool, damagedStart);
    QFETCH(bool, sound);
    const QString path = file();

    const Run run = runSandboxed({QStringLiteral("play"), path, SoundOutput});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.describe()));
    QCOMPARE(run.findings.value(QStringLiteral("sandboxed")), QStringLiteral("1"));
    QVERIFY2(!run.findings.contains(QStringLiteral("error")), qPrintable(run.findings.value(QStringLiteral("error"))));
    QCOMPARE(run.findings.value(QStringLiteral("video")), video ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(run.findings.value(QStringLiteral("ended")), QStringLiteral("1"));
    QCOMPARE(run.findings.value(QStringLiteral("closed")), QStringLiteral("1"));
    // The sound plays to the output opened before the sandbox, from the open
    // to the end; a file without sound leaves it.
    QCOMPARE(run.findings.value(QStringLiteral("audio-before")), SoundDriver);
    const QString played = sound ? SoundDriver : QString();
    QCOMPARE(run.findings.value(QStringLiteral("audio-opened")), played);
    QCOMPARE(run.findings.value(QStringLiteral("audio-end")), played);
    if (!video)
        return;

    QString error;
    const QList<QImage> frames = ReferenceFrames::decode(path, &error);
    QVERIFY2(!frames.isEmpty(), qPrintable(error));
    // A file whose first packets are damaged starts at the first frame that
    // can be decoded; any other at the first frame.
    double closest = 0.0;
    const int first = frameShown(pictureOf(run, QStringLiteral("open")), frames, &closest);
    QVERIFY2(first >= 0, qPrintable(QStringLiteral("open: %1 levels from the closest frame").arg(closest)));
    if (!damagedStart)
        QCOMPARE(first, 0);
    const struct
    {
        const char *key;
        int frame;
    } expected[] = {{"stepped", first + Steps}, {"end", int(frames.size()) - 1}, {"start", first}};
    for (const auto &picture : expected) {
        const int shown = frameShown(pictureOf(run, QLatin1String(picture.key)), frames, &closest);
        QVERIFY2(shown == picture.frame, qPrintable(QStringLiteral("%1: frame %2 (%3 levels off) instead of %4")
                                                        .arg(QLatin1String(picture.key))
                                                        .arg(shown)
                                                        .arg(closest)
                                                        .arg(picture.frame)));
    }
}

VIDOMIRA_TEST_MAIN(TestEngineSandbox)
#include "test_engine_sandbox.moc"
