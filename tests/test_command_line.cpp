// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: `vidomira FILE` starts with FILE open as if chosen with
// "&buka" (the first frame shown, or the error box with the reason), --help
// and --version answer without a display, a mistake is told and ends with
// exit code 2; and the window system chosen under Wayland, and told when
// there is none.

#include "program/app/command_line.h"
#include "program/media/media_device.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QPushButton>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../vidomira");
}

// An environment with no window system at all.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Runs a program to its end: its exit code (-1 when it did not end or
// crashed), what it printed on standard output and on standard error.
int run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        QString *out, QString *err)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        *err = program + QStringLiteral(" did not end: ") + process.errorString();
        return -1;
    }
    *out = QString::fromLocal8Bit(process.readAllStandardOutput());
    *err = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Runs an X client of the display to its end, for at most `limit` ms; what
// it printed (nothing when it did not end in time).
QByteArray xClient(const QString &display, const QString &program, const QStringList &arguments,
                   int limit = 30000)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(limit)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

// An X server of the test's own, on a display number it picks itself, that
// has been seen to answer a client. It never resets: by default an X server
// resets when its last client leaves, and a client connecting meanwhile is
// turned away, so the test's own clients (the check here, xdotool polling
// for the window) could turn the program away as it starts. A display the
// server reports may still not be usable (a server of someone else's on the
// same number, or the server ending just after it took the number): such a
// server is kept running, so the next one takes another number, and another
// is started; what went wrong with each is kept for the failure message.
class XServer
{
public:
    XServer()
    {
        const QByteArray expected = "1024 768";
        for (int attempt = 0; attempt < 3 && m_display.isEmpty(); ++attempt) {
            auto server = std::make_unique<QProcess>();
            server->start(QStringLiteral(XVFB_EXECUTABLE),
                          {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
            if (!server->waitForStarted()) {
                m_trouble += QStringLiteral("Xvfb did not start: ") + server->errorString() + u'\n';
                return;
            }
            QByteArray number;
            while (!number.endsWith('\n') && server->waitForReadyRead(20000))
                number += server->readAllStandardOutput();
            const QString display =
                number.endsWith('\n') ? QStringLiteral(":") + QString::fromLatin1(number.trimmed()) : QString();
            const QByteArray answer =
                display.isEmpty() ? QByteArray()
                                  : xClient(display, QStringLiteral(XDOTOOL_EXECUTABLE), {"getdisplaygeometry"}, 10000)
                                        .trimmed();
            if (answer == expected)
                m_display = display;
            else
                m_trouble += QStringLiteral("display \"%1\" answered \"%2\", not \"%3\"; Xvfb said: %4\n")
                                 .arg(display, QString::fromLatin1(answer), QString::fromLatin1(expected),
                                      QString::fromLocal8Bit(server->readAllStandardError()));
            m_servers.push_back(std::move(server));
        }
    }
    ~XServer()
    {
        for (auto &server : m_servers) {
            server->terminate();
            if (!server->waitForFinished(10000))
                server->kill();
            server->waitForFinished();
        }
    }
    // ":N", or empty when no server could be used.
    QString display() const { return m_display; }
    // What went wrong with the servers tried before (or instead of) it.
    QString trouble() const { return m_trouble; }

private:
    std::vector<std::unique_ptr<QProcess>> m_servers;
    QString m_display;
    QString m_trouble;
};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init() { Program::start(); }
    void cleanup()
    {
        clearModalAnswers();
        Program::stop();
    }

    void helpVersionAndMistakes_data();
    void helpVersionAndMistakes();
    void noWindowSystemIsTold_data();
    void noWindowSystemIsTold();
    void programStartsWithTheFileShown();
    void fileOpensAsIfChosen_data();
    void fileOpensAsIfChosen();
    void x11ChosenUnderWayland_data();
    void x11ChosenUnderWayland();
};

void TestCommandLine::helpVersionAndMistakes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed");   // on standard output
    QTest::addColumn<QStringList>("complaint"); // on standard error

    const QStringList help{"Usage:", "[FILE]", "-h, --help", "-v, --version", "buka"};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QStringList{};
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QStringList{};
    QTest::newRow("--help with a file") << QStringList{"--help", "clip.avi"} << 0 << help << QStringList{};
    const QStringList version{QStringLiteral("vidomira " VIDOMIRA_VERSION "\n")};
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QStringList{};
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QStringList{};
    QTest::newRow("Qt's own options let through")
        << QStringList{"-platform", "offscreen", "-style=Fusion", "-reverse", "--version"} << 0 << version
        << QStringList{};
    QTest::newRow("unknown option")
        << QStringList{"--frame-rate", "clip.avi"} << 2 << QStringList{}
        << QStringList{"vidomira: Unknown option 'frame-rate'.", "Try 'vidomira --help'"};
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << QStringList{} << QStringList{"Unknown option 'x'."};
    QTest::newRow("two files")
        << QStringList{"a.avi", "b.avi"} << 2 << QStringList{}
        << QStringList{"vidomira: one FILE at a time: 2 were given.", "Try 'vidomira --help'"};
    QTest::newRow("empty name")
        << QStringList{""} << 2 << QStringList{} << QStringList{"the FILE given is an empty name"};
}

// No display is needed to ask for help or the version, or to be told of a
// mistake: the program answers before it looks for one.
void TestCommandLine::helpVersionAndMistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, complaint);

    QString out, err;
    QCOMPARE(run(programPath(), arguments, withoutDisplay(), &out, &err), exitCode);
    for (const QString &text : printed)
        QVERIFY2(out.contains(text), qPrintable("missing \"" + text + "\" in:\n" + out));
    for (const QString &text : complaint)
        QVERIFY2(err.contains(text), qPrintable("missing \"" + text + "\" in:\n" + err));
    if (printed.isEmpty())
        QCOMPARE(out, QString());
    if (complaint.isEmpty())
        QCOMPARE(err, QString());
    if (arguments.last() == QLatin1String("--version"))
        QCOMPARE(out, printed.first());
}

void TestCommandLine::noWindowSystemIsTold_data()
{
    QTest::addColumn<QStringList>("environment"); // added to one without a display
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("told");

    QTest::newRow("no display") << QStringList{} << QStringList{}
                                << QStringList{"no display", "DISPLAY", "WAYLAND_DISPLAY", "desktop session"};
    QTest::newRow("X11 chosen, no DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList{}
                                            << QStringList{"X11", "DISPLAY is not set"};
    // Qt's Wayland plugin may be installed or not: either is told.
    QTest::newRow("Wayland chosen, none there")
        << QStringList{"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + QDir::tempPath()} << QStringList{}
        << QStringList{"Wayland", "QT_QPA_PLATFORM=xcb"};
    QTest::newRow("-platform wayland, none there")
        << QStringList{"XDG_RUNTIME_DIR=" + QDir::tempPath()} << QStringList{"-platform", "wayland"}
        << QStringList{"Wayland", "QT_QPA_PLATFORM=xcb"};
    // Only starting the platform tells these.
    QTest::newRow("an X server that is not there")
        << QStringList{"DISPLAY=:4321"} << QStringList{}
        << QStringList{"did not start", "could not connect to display :4321", "QT_QPA_PLATFORM"};
    QTest::newRow("a platform Qt does not have")
        << QStringList{"QT_QPA_PLATFORM=nonesuch"} << QStringList{}
        << QStringList{"did not start", "nonesuch"};
}

// Without a window system the program says what is missing and what to do,
// in one line of its own, and ends with the exit code its manual page gives,
// where Qt would abort.
void TestCommandLine::noWindowSystemIsTold()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, told);

    QProcessEnvironment given = withoutDisplay();
    for (const QString &variable : environment)
        given.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QString out, err;
    QCOMPARE(run(programPath(), arguments, given, &out, &err), 3);
    QCOMPARE(out, QString());
    QVERIFY2(err.startsWith(QLatin1String("vidomira: ")) && err.endsWith(u'\n') && err.count(u'\n') == 1,
             qPrintable(err));
    for (const QString &text : told)
        QVERIFY2(err.contains(text), qPrintable("missing \"" + text + "\" in:\n" + err));
}

// The real program, started on an X server as a file manager starts it with
// a file, shows that file's first frame in its video area; its window's
// class is the one its desktop entry names, so docks and task bars match
// the window to the entry.
void TestCommandLine::programStartsWithTheFileShown()
{
    XServer server;
    QVERIFY2(!server.display().isEmpty(), qPrintable("no X server could be used:\n" + server.trouble()));

    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    // The window is drawn by the program itself; no OpenGL is needed.
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {TestVideos::colourVideo()});
    QVERIFY(program.waitForStarted());

    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window = QString::fromLatin1(xClient(server.display(), QStringLiteral(XDOTOOL_EXECUTABLE),
                                               {"search", "--name", "^Vidomira$"})).section(u'\n', 0, 0))
             .isEmpty(),
        30000);
    // The window's client area as the X server shows it, and the video area
    // in it as the window's definition places it.
    const QRect VideoAreaInWindow(10, 10, 200, 200);
    const auto videoArea = [&] {
        const QByteArray dump = xClient(server.display(), QStringLiteral(XWD_EXECUTABLE),
                                        {"-silent", "-id", window});
        QProcess convert;
        convert.start(QStringLiteral(CONVERT_EXECUTABLE), {"xwd:-", "png:-"});
        convert.write(dump);
        convert.closeWriteChannel();
        convert.waitForFinished(30000);
        return QImage::fromData(convert.readAllStandardOutput(), "PNG").copy(VideoAreaInWindow);
    };
    QTRY_COMPARE_WITH_TIMEOUT(TestVideos::frameShown(videoArea()), 0, 30000);

    // WM_CLASS(STRING) = "instance", "class"
    const QString wmClass = QString::fromLatin1(
        xClient(server.display(), QStringLiteral(XPROP_EXECUTABLE), {"-id", window, "WM_CLASS"}));
    const QStringList names = wmClass.section(u'=', 1).remove(u'"').split(u',');
    QVERIFY2(names.size() == 2, qPrintable(wmClass));
    QString startupClass;
    QFile entry(QStringLiteral(SOURCE_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("StartupWMClass="))
            startupClass = QString::fromUtf8(line.mid(int(qstrlen("StartupWMClass="))));
    QVERIFY(!startupClass.isEmpty());
    QCOMPARE(names.at(1).trimmed(), startupClass);

    // Asked to end, it ends without a crash. (Its exit code is
    // test_start_and_exit's business: under the sanitizers a leak inside the
    // X11 libraries would change it here.)
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

void TestCommandLine::fileOpensAsIfChosen_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("keptPath"); // the open dialog's, afterwards
    QTest::addColumn<QString>("reason");   // in the error box; empty for none

    const QString video = TestVideos::colourVideo();
    QTest::newRow("a path relative to the current folder")
        << QFileInfo(video).fileName() << video << QString();
    QTest::newRow("a file address") << QUrl::fromLocalFile(video).toString() << video << QString();
    const QString missing = TestVideos::folder() + QStringLiteral("/gone.avi");
    QTest::newRow("missing") << missing << missing << "does not exist";
    const QString empty = TestVideos::writeFile(QStringLiteral("named-empty.avi"), {});
    QTest::newRow("empty") << empty << empty << "is empty";
    QTest::newRow("folder") << TestVideos::folder() << TestVideos::folder() << "is a folder";
    QTest::newRow("web address") << "https://example.com/clip.avi" << QString()
                                 << "Cannot open https://example.com/clip.avi: only files on this computer can be opened.";
}

// The file named on the command line goes the way of a file chosen with
// "&buka": the dialog keeps its path, and it shows its first frame or is
// refused in the error box with the reason.
void TestCommandLine::fileOpensAsIfChosen()
{
    QFETCH(QString, argument);
    QFETCH(QString, keptPath);
    QFETCH(QString, reason);

    // The program opens the file from its event loop, in the folder it was
    // started in.
    const QString startedIn = QDir::currentPath();
    const auto backHome = qScopeGuard([&] { QDir::setCurrent(startedIn); });
    QDir::setCurrent(TestVideos::folder());
    SeenDialog box;
    answerModal(recordAndPress(box, QStringLiteral("OK")));
    openFileAtStart(argument);

    if (reason.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(Form1->Button3()->isEnabled() || allModalsAnswered(), 20000);
        QVERIFY2(box.text.isEmpty(), qPrintable("error box: " + box.text));
        QVERIFY(Program::waitSettled());
        QCOMPARE(TestVideos::frameShown(Program::videoArea()), 0);
        QCOMPARE(Program::device().mode(), MediaDevice::Mode::Stopped);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(allModalsAnswered(), 20000);
        QVERIFY2(box.text.contains(reason), qPrintable("got: " + box.text));
        QVERIFY(!Form1->Button3()->isEnabled());
    }
    QCOMPARE(Form1->OpenDialog1().fileName(), keptPath);
}

void TestCommandLine::x11ChosenUnderWayland_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("platformGiven");
    QTest::addColumn<QByteArray>("chosen");

    QTest::newRow("Wayland with XWayland") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << false
                                           << QByteArray("xcb");
    QTest::newRow("Wayland session with XWayland")
        << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"} << false << QByteArray("xcb");
    QTest::newRow("Wayland alone") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false << QByteArray();
    QTest::newRow("X11") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << false << QByteArray();
    QTest::newRow("the user's QT_QPA_PLATFORM")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"} << false
        << QByteArray();
    QTest::newRow("the user's -platform") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << true
                                          << QByteArray();
}

void TestCommandLine::x11ChosenUnderWayland()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, platformGiven);
    QFETCH(QByteArray, chosen);

    QProcessEnvironment given;
    for (const QString &variable : environment)
        given.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(chosenPlatform(given, platformGiven), chosen);
}

VIDOMIRA_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
