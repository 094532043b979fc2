// SPDX-License-Identifier: GPL-2.0-or-later
// The media engine reaches nothing but the file the user chose: a playlist,
// an edit list or a text file naming a network address or another file is
// refused without the address being contacted or the other file being
// opened, and a user's own engine set-up (configuration, key bindings,
// scripts, remembered positions) is never loaded.

#include "program/media/media_device.h"
#include "tests/hostile/child_program.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/test_videos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMetaEnum>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int WatchdogMs = 60000;

// Records every opening of a file or folder inside the watched folders, by
// any process, from its creation on.
class OpenWatch
{
public:
    explicit OpenWatch(const QStringList &folders)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &folder : folders) {
            const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
            if (wd >= 0)
                m_folders.insert(wd, folder);
        }
    }
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool watching() const { return m_fd >= 0 && !m_folders.isEmpty(); }

    // The paths opened since the last call.
    QStringList opened()
    {
        QStringList paths;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QString folder = m_folders.value(event->wd);
                paths << (event->len ? folder + u'/' + QFile::decodeName(event->name) : folder);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return paths;
    }

private:
    int m_fd;
    QMap<int, QString> m_folders;
};

QStringList foldersUnder(const QString &root)
{
    QStringList folders{root};
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders;
}

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(text) == text.size(), qPrintable(path));
}

// The threads of this process that run an engine script: the engine names
// each after the kind of script it runs.
int scriptThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + "/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().contains("script"))
            ++count;
    }
    return count;
}

// In a child whose HOME, XDG_CONFIG_HOME and MPV_HOME hold a hostile engine
// set-up: opens the colour video, waits, then steps once, and reports what
// the video area showed.
int openWithHostileHome(const QString &video)
{
    Program::start();
    const QString error = Program::openThroughDialog(video);
    Child::report(QStringLiteral("error"), error);
    Child::report(QStringLiteral("first-frame"), QString::number(TestVideos::frameShown(Program::videoArea())));
    // A configuration that starts playback by itself would have moved on.
    QTest::qWait(400);
    Child::report(QStringLiteral("mode"),
                  QString::fromLatin1(QMetaEnum::fromType<MediaDevice::Mode>().valueToKey(int(Program::device().mode()))));
    Child::report(QStringLiteral("frame-after-wait"), QString::number(TestVideos::frameShown(Program::videoArea())));
    Child::report(QStringLiteral("step-settled"), Program::press(MediaButton::Step) ? "1" : "0");
    Child::report(QStringLiteral("frame-after-step"), QString::number(TestVideos::frameShown(Program::videoArea())));
    Child::report(QStringLiteral("script-threads"), QString::number(scriptThreads()));
    Program::stop();
    return 0;
}

void registerScenarios()
{
    Child::add(QStringLiteral("hostile-home"), openWithHostileHome);
}

} // namespace

class TestEngineLockdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { Program::start(); }
    void cleanup() { Program::stop(); }

    void watchersSeeWhatTheyWatch();
    void referencesAreNotFollowed_data();
    void referencesAreNotFollowed();
    void userEngineSetUpIsIgnored();

private:
    QTemporaryDir m_root;
    QString m_chosenFolder; // where the files the user opens live
    QString m_otherFolder;  // what they name, which must stay untouched
    QString m_otherVideo;
    Listener m_listener;
    QString url(const QString &name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_listener.port()).arg(name);
    }
};

void TestEngineLockdown::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_chosenFolder = m_root.filePath("chosen");
    m_otherFolder = m_root.filePath("other");
    QVERIFY(QDir().mkpath(m_chosenFolder));
    QVERIFY(QDir().mkpath(m_otherFolder));
    m_otherVideo = m_otherFolder + "/other.avi";
    QVERIFY(QFile::copy(TestVideos::colourVideo(), m_otherVideo));
    QVERIFY(m_listener.port() > 0);
}

// The two witnesses used below do see what they are meant to see: a
// connection to the listener, and a file opened in the other folder.
void TestEngineLockdown::watchersSeeWhatTheyWatch()
{
    const int before = m_listener.count();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(m_listener.port()));
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(m_listener.count(), before + 1);
    ::close(client);

    OpenWatch watch({m_otherFolder});
    QVERIFY(watch.watching());
    QFile other(m_otherVideo);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(watch.opened(), QStringList{m_otherVideo});
}

void TestEngineLockdown::referencesAreNotFollowed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const QByteArray other = QFile::encodeName(m_otherVideo);
    const QByteArray http = url("video.avi").toUtf8();
    QTest::newRow("m3u naming a URL") << "list.m3u" << "#EXTM3U\n#EXTINF:1,video\n" + http + "\n";
    QTest::newRow("m3u naming a file") << "files.m3u" << "#EXTM3U\n" + other + "\n";
    QTest::newRow("bare list naming both") << "bare.m3u" << other + "\n" + http + "\n";
    QTest::newRow("pls naming a URL")
        << "list.pls" << "[playlist]\nFile1=" + http + "\nTitle1=video\nNumberOfEntries=1\nVersion=2\n";
    QTest::newRow("pls naming a file") << "files.pls" << "[playlist]\nFile1=" + other + "\nNumberOfEntries=1\n";
    QTest::newRow("mpv EDL naming a file") << "cut.edl" << "# mpv EDL v0\n" + other + ",0,0.5\n";
    QTest::newRow("mpv EDL naming a URL") << "net.edl" << "# mpv EDL v0\n" + http + ",0,0.5\n";
    QTest::newRow("HLS list naming a URL")
        << "stream.m3u8"
        << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + url("part0.ts").toUtf8()
               + "\n#EXT-X-ENDLIST\n";
    QTest::newRow("ffconcat naming a file") << "joined.ffconcat" << "ffconcat version 1.0\nfile '" + other + "'\n";
    QTest::newRow("cue sheet naming a file")
        << "disc.cue" << "FILE \"" + other + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    QTest::newRow("text naming a URL") << "address.txt" << http + "\n";
    QTest::newRow("text naming a file") << "path.txt" << other + "\n";
    QTest::newRow("playlist named like a video") << "list.avi" << "#EXTM3U\n" + http + "\n" + other + "\n";
    QTest::newRow("EDL named like a video") << "cut.avi" << "# mpv EDL v0\n" + other + ",0,0.5\n";
}

void TestEngineLockdown::referencesAreNotFollowed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_chosenFolder + u'/' + name;
    writeText(path, content);
    const int connectionsBefore = m_listener.count();
    OpenWatch watch({m_otherFolder});
    QVERIFY(watch.watching());

    // The open command waits until the engine has loaded the file or given
    // up on it, so any connection or reading it made has happened by then.
    const QString error = Program::openThroughDialog(path);
    QCOMPARE(m_listener.count(), connectionsBefore);
    QCOMPARE(watch.opened(), QStringList());
    // A clear refusal that names the file, and nothing open.
    QVERIFY2(error.contains(name) && error.contains("not in a media format"), qPrintable(error));
    QVERIFY(!Program::device().isOpen());
    // The file itself is as it was.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestEngineLockdown::userEngineSetUpIsIgnored()
{
    // A set-up that, if loaded, would play by itself, invert the picture,
    // start half-way, write a log, open a control socket and run a script.
    const QString home = m_root.filePath("home");
    const QString config = m_root.filePath("config");
    const QString mpvHome = m_root.filePath("mpv-home");
    const QString marks = m_root.filePath("marks");
    QVERIFY(QDir().mkpath(marks));
    const QString video = m_chosenFolder + "/colours.avi";
    QFile::remove(video);
    QVERIFY(QFile::copy(TestVideos::colourVideo(), video));
    const QByteArray mpvConf = "pause=no\nvf=negate\nstart=50%\nloop-file=inf\n"
                               "log-file=" + QFile::encodeName(marks) + "/mpv.log\n"
                               "input-ipc-server=" + QFile::encodeName(marks) + "/mpv.socket\n"
                               "resume-playback=yes\nsave-position-on-quit=yes\n";
    const QByteArray script = "local f = io.open('" + QFile::encodeName(marks) + "/script-ran', 'w')\n"
                              "f:write('ran')\nf:close()\n";
    // mpv names a remembered position after the MD5 of the file's path.
    const QByteArray watchLater = "start=0.5\n";
    const QString watchLaterName =
        QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(video), QCryptographicHash::Md5)
                                .toHex()
                                .toUpper());
    const QStringList mpvFolders{config + "/mpv", home + "/.config/mpv", home + "/.mpv", mpvHome};
    for (const QString &folder : mpvFolders) {
        writeText(folder + "/mpv.conf", mpvConf);
        writeText(folder + "/config", mpvConf);
        writeText(folder + "/input.conf", "s quit\n. quit\nSPACE quit\n");
        writeText(folder + "/scripts/mark.lua", script);
        writeText(folder + "/watch_later/" + watchLaterName, watchLater);
    }
    writeText(home + "/.local/state/mpv/watch_later/" + watchLaterName, watchLater);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    env.insert("MPV_HOME", mpvHome);

    QStringList watched;
    for (const QString &folder : mpvFolders + QStringList{home + "/.local/state/mpv"})
        watched << foldersUnder(folder);
    OpenWatch watch(watched);
    QVERIFY(watch.watching());

    const Child::Outcome run = Child::run(QStringLiteral("hostile-home"), video, WatchdogMs, env);
    QVERIFY2(run.cleanExit(), qPrintable(run.describe()));
    QCOMPARE(run.value("error"), QString());
    QCOMPARE(run.value("first-frame"), QStringLiteral("0"));
    QCOMPARE(run.value("mode"), QStringLiteral("Stopped"));
    QCOMPARE(run.value("frame-after-wait"), QStringLiteral("0"));
    QCOMPARE(run.value("frame-after-step"), QStringLiteral("1"));
    // No script runs in the engine, not even the ones built into it.
    QCOMPARE(run.value("script-threads"), QStringLiteral("0"));
    QCOMPARE(watch.opened(), QStringList());
    QCOMPARE(QDir(marks).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());

    // The same set-up does take effect on an engine that is not locked down:
    // the mpv player, given it, runs the script and writes the log.
    const QString player = QStandardPaths::findExecutable("mpv");
    if (player.isEmpty())
        QSKIP("no mpv player to show that the set-up works when loaded");
    QProcess mpv;
    mpv.setProcessEnvironment(env);
    mpv.start(player, {"--vo=null", "--ao=null", "--frames=1", "--really-quiet", "--loop-file=no", video});
    QVERIFY(mpv.waitForFinished(WatchdogMs));
    QVERIFY(QFileInfo::exists(marks + "/script-ran"));
    QVERIFY(QFileInfo::exists(marks + "/mpv.log"));
    QVERIFY(!watch.opened().isEmpty());
}

VIDOMIRA_TEST_MAIN_WITH_CHILDREN(TestEngineLockdown, registerScenarios)
#include "test_engine_lockdown.moc"
