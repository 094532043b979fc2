// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged and lying media files, opened through the real open command of the
// real main window, then played and stepped: the program never crashes or
// hangs, and each file either plays or is refused in the error box with a
// reason that names it. Each file runs in a child process of this test, so a
// crash or a hang is seen as such, file by file.
//
// By default a slice of the corpus runs (40 files that between them meet
// every kind of damage). With VIDOMIRA_FUZZ_ALL=1 in the environment the
// whole corpus runs (`make fuzz`).

#include "tests/hostile/child_program.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// How long one file may take from the program's start to its end in the
// child, open, play, three rows of transport clicks and capture included.
// A file that takes longer counts as a hang, and so does one that the open
// command gave up on as taking too long.
constexpr int WatchdogMs = 20000;
constexpr int SliceSize = 40;
// The peak memory a child may reach with a 8000 x 8000 video. A decoded
// 8000 x 8000 frame is 96 MB; the engine holds a few of them. AddressSanitizer
// keeps up to 256 MB of freed memory in quarantine besides.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 HugeFrameRssLimitKib = 1536 * 1024;
#else
constexpr qint64 HugeFrameRssLimitKib = 1024 * 1024;
#endif

struct Tally
{
    int played = 0;
    int refused = 0;
    int folders = 0;
    int crashes = 0;
    int hangs = 0;
    int other = 0;
};

void registerScenarios()
{
    Child::add(QStringLiteral("open"), Child::openAndExercise);
}

// Patches the width and height of a small rawvideo AVI's picture format and
// main header so that they claim size x size.
QByteArray claimSize(QByteArray avi, quint32 size)
{
    auto patch = [&](const char *fourcc, int widthAt, int heightAt) {
        const int chunk = avi.indexOf(fourcc);
        if (chunk < 0)
            return false;
        for (int at : {widthAt, heightAt}) {
            for (int i = 0; i < 4; ++i)
                avi[chunk + 8 + at + i] = char((size >> (8 * i)) & 0xff);
        }
        return true;
    };
    if (!patch("avih", 32, 36) || !patch("strf", 4, 8))
        return {};
    return avi;
}

} // namespace

class TestHostileMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void corpus_data();
    void corpus();
    void hugeFrames_data();
    void hugeFrames();

private:
    QTemporaryDir m_corpus;
    QMap<QString, QString> m_kinds; // file name -> kind of damage
    Tally m_tally;
    QMap<QString, int> m_reasons; // error box texts, the path taken out
};

void TestHostileMedia::initTestCase()
{
    QVERIFY(m_corpus.isValid());
    const bool all = qEnvironmentVariableIntValue("VIDOMIRA_FUZZ_ALL") != 0;
    QStringList arguments{QStringLiteral(HOSTILE_CORPUS_SCRIPT), m_corpus.path() + "/files",
                          QStringLiteral("--ffmpeg"), QStringLiteral(FFMPEG_EXECUTABLE)};
    if (!all)
        arguments << QStringLiteral("--slice") << QString::number(SliceSize);
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(PYTHON3_EXECUTABLE), arguments);
    QVERIFY(script.waitForFinished(300000));
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
             script.readAll().constData());

    QFile manifest(m_corpus.path() + "/files/MANIFEST.tsv");
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!manifest.atEnd()) {
        const QStringList fields = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (fields.size() >= 2)
            m_kinds.insert(fields[0], fields[1]);
    }
    QVERIFY(m_kinds.size() >= (all ? 300 : SliceSize));
}

void TestHostileMedia::cleanupTestCase()
{
    const int run = m_tally.played + m_tally.refused + m_tally.folders + m_tally.crashes + m_tally.hangs
                    + m_tally.other;
    qInfo("%d files: %d played, %d refused with a reason, %d folders entered by the dialog, "
          "%d crashes, %d hangs, %d other",
          run, m_tally.played, m_tally.refused, m_tally.folders,
          m_tally.crashes, m_tally.hangs, m_tally.other);
    for (auto it = m_reasons.begin(); it != m_reasons.end(); ++it)
        qInfo("%4d x %s", it.value(), qPrintable(it.key()));
}

void TestHostileMedia::corpus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it)
        QTest::newRow(qPrintable(it.key())) << m_corpus.path() + "/files/" + it.key() << it.value();
}

void TestHostileMedia::corpus()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    const Child::Outcome run = Child::run(QStringLiteral("open"), path, WatchdogMs);
    if (run.hung())
        ++m_tally.hangs;
    else if (run.finished && (run.crashed || run.exitCode != 0))
        ++m_tally.crashes;
    QVERIFY2(run.cleanExit(), qPrintable(run.describe()));
    QCOMPARE(run.value("settled"), QStringLiteral("1"));

    const QString outcome = run.value("outcome");
    if (outcome == QLatin1String("error")) {
        if (!run.value("error").contains("took too long"))
            ++m_tally.refused;
        // A reason, naming the file, never a bare code.
        const QString error = run.value("error");
        ++m_reasons[QString(error).replace(path, QLatin1String("FILE"))];
        if (error.contains("took too long"))
            ++m_tally.hangs;
        QVERIFY2(!error.contains("took too long"), qPrintable("the engine hung: " + error));
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        QVERIFY2(!error.contains("Unknown error", Qt::CaseInsensitive), qPrintable(error));
        QVERIFY2(kind != QLatin1String("seed"), qPrintable("a sound file was refused: " + error));
    } else if (outcome == QLatin1String("opened")) {
        ++m_tally.played;
        QCOMPARE(run.value("exercised"), QStringLiteral("1"));
        QVERIFY2(run.value("transport-error").isEmpty(), qPrintable(run.value("transport-error")));
        // A file that opens with pictures shows one at once: one whose
        // pictures cannot be decoded is refused instead of leaving the area
        // empty.
        if (run.value("video") == QLatin1String("1")) {
            QCOMPARE(run.value("picture"), QStringLiteral("1"));
            QCOMPARE(run.value("frame-size"), QStringLiteral("200x200"));
        }
    } else if (outcome == QLatin1String("folder-entered")) {
        // The open dialog goes into a folder typed into it, as file dialogs
        // do; nothing is opened.
        ++m_tally.folders;
        QVERIFY(QFileInfo(path).isDir());
    } else {
        ++m_tally.other;
        QFAIL(qPrintable("neither played nor refused: " + run.describe()));
    }
}

void TestHostileMedia::hugeFrames_data()
{
    // What the user sees: the picture, or the error box with this in its text.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("8000 x 8000 MPEG-4 AVI")
        << TestVideos::make("huge-mpeg4.avi",
                            {"-f", "lavfi", "-i", "color=c=blue:s=8000x8000:r=5:d=0.8",
                             "-c:v", "mpeg4", "-q:v", "31", "-g", "2"})
        << QString();
    QTest::newRow("8000 x 8000 H.264 MKV")
        << TestVideos::make("huge-h264.mkv",
                            {"-f", "lavfi", "-i", "color=c=green:s=8000x8000:r=5:d=0.8",
                             "-c:v", "libx264", "-preset", "ultrafast", "-g", "2"})
        << QString();
    // Larger than the engine decodes.
    QTest::newRow("9000 x 9000 H.264 MKV")
        << TestVideos::make("too-large-h264.mkv",
                            {"-f", "lavfi", "-i", "color=c=red:s=9000x9000:r=5:d=0.4",
                             "-c:v", "libx264", "-preset", "ultrafast"})
        << "larger than 8192 x 8192 pixels";
    // Small pictures in a file whose headers claim 8000 x 8000, and one
    // claiming the largest size the fields hold.
    const QByteArray raw = [] {
        QFile file(TestVideos::make("small-raw.avi", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=0.5",
                                                      "-c:v", "rawvideo", "-pix_fmt", "bgr24"}));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QTest::newRow("raw AVI claiming 8000 x 8000")
        << TestVideos::writeFile("claims-8000.avi", claimSize(raw, 8000)) << "has no picture that can be shown";
    QTest::newRow("raw AVI claiming 2147483647 square")
        << TestVideos::writeFile("claims-max.avi", claimSize(raw, 0x7fffffff)) << "has no picture that can be shown";
}

void TestHostileMedia::hugeFrames()
{
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QVERIFY(QFileInfo(path).size() > 0);
    const Child::Outcome run = Child::run(QStringLiteral("open"), path, WatchdogMs);
    QVERIFY2(run.cleanExit(), qPrintable(run.describe()));
    const QString outcome = run.value("outcome");
    if (refusal.isEmpty()) {
        QCOMPARE(outcome, QStringLiteral("opened"));
        QCOMPARE(run.value("picture"), QStringLiteral("1"));
        // The renderer only ever makes the 200 x 200 picture.
        QCOMPARE(run.value("frame-size"), QStringLiteral("200x200"));
    } else {
        QCOMPARE(outcome, QStringLiteral("error"));
        const QString error = run.value("error");
        QVERIFY2(error.contains(QFileInfo(path).fileName()) && error.contains(refusal), qPrintable(error));
    }
    const qint64 rss = run.value("maxrss-kib").toLongLong();
    qInfo("%s: %s, peak resident memory %lld KiB", QTest::currentDataTag(), qPrintable(outcome), rss);
    QVERIFY(rss > 0);
    QVERIFY2(rss < HugeFrameRssLimitKib, qPrintable(QString::number(rss)));
}

VIDOMIRA_TEST_MAIN_WITH_CHILDREN(TestHostileMedia, registerScenarios)
#include "test_hostile_media.moc"
