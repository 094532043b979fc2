// SPDX-License-Identifier: GPL-2.0-or-later
// `vidomira export`, run as a user runs it, with no display: the table of
// good and bad command lines (exit status, message, the frames written);
// the files are those the window's Export frame writes for the same frame,
// byte for byte (the real window driven, and its export path for every
// format); Ctrl+C mid-batch leaves whole files only and a rerun with
// --skip-existing finishes the batch; an engine process that crashes ends
// its file with the reason and the next file is done; the README's GNU
// parallel command.

#include "program/desktop/picture_writer.h"
#include "program/export/export_names.h"
#include "program/media/frame_exporter.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "tests/support/driving_kit.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

// The program is looked for one folder above the test's own, so the build must keep that layout.
// The application object has to exist by the time this is called, since the path comes from it.
QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../vidomira");
}

// An environment with no window system at all.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: the test itself may run under a platform plugin chosen there, and
    // a child that inherited the choice could start where a plain shell with no display would not.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// What one finished run left behind. The default status matches no row's expected exit status, so
// a run that timed out fails the first comparison made on it.
struct Ran
{
    int status = -1; // -1: it crashed or did not end
    QString out;
    QString err;
};

// Runs the program to its end and collects both streams, which QProcess buffers while waiting, so
// a chatty run does not block on a full pipe. An empty folder leaves the child in the test's own
// working directory.
Ran runExport(const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(programPath(), QStringList{QStringLiteral("export")} + arguments);
    Ran ran;
    if (!process.waitForFinished(120000)) {
        // The second wait reaps the killed child before the QProcess is destroyed. The status
        // stays -1 and the message takes the place of the program's own output.
        process.kill();
        process.waitForFinished();
        ran.err = QStringLiteral("it did not end");
        return ran;
    }
    ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is folded into -1 here.
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ran;
}

// The --json lines.
QList<QJsonObject> jsonLines(const QString &out)
{
    QList<QJsonObject> lines;
    // The newline that ends the output would otherwise give one empty piece more. A line that is
    // not a JSON object still adds an empty object, so it counts as a line and is caught later,
    // when its path loads no picture.
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        lines << QJsonDocument::fromJson(line.toUtf8()).object();
    return lines;
}

// The frame numbers in the order they were reported, joined for comparison with a row's text:
// lines for frames 3 and 10 give "3,10", and one sheet line with the frames 5, 15, 25 and 35 gives
// "5,15,25,35". No lines give an empty string, which is what rows that write nothing expect.
QString framesOf(const QList<QJsonObject> &lines)
{
    QStringList frames;
    for (const QJsonObject &line : lines) {
        if (line.contains(QStringLiteral("frames"))) { // a contact sheet's
            for (const QJsonValue frame : line.value(QStringLiteral("frames")).toArray())
                frames << QString::number(frame.toInteger());
        } else {
            frames << QString::number(line.value(QStringLiteral("frame")).toInteger());
        }
    }
    return frames.join(u',');
}

// A file that cannot be opened and an empty file both give an empty array. Two missing files would
// therefore compare equal, so callers check that the bytes are not empty before comparing them.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are listed as well, so that a temporary file left under a dotted name shows up in
// the counts. The list is sorted by name, so a list compared with it must be in that order; a
// folder that does not exist gives an empty list.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The engine process a running vidomira started, or -1.
pid_t childOf(qint64 pid)
{
    // Both %1 are replaced by the one argument: the main thread's task has the same number as the
    // process. The kernel lists children by the thread that started them, so this finds those
    // started from the main thread.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    // Splitting an empty text gives one empty entry, not an empty list, which is why the first
    // entry is tested for being empty. With several children the first one listed is taken.
    const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
    return pids.value(0).isEmpty() ? -1 : pid_t(pids.value(0).toInt());
}

} // namespace

// Qt Test calls a slot's _data function first and then runs the slot once for each row it added.
// The class has no fields: the slots write into temporary folders of their own, so one test's
// files do not count in another's.
class TestExportCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void commandLines_data();
    void commandLines();
    void sameFileAsTheWindowsExportFrame();
    void sameFilesAsTheWindowsExport_data();
    void sameFilesAsTheWindowsExport();
    void interruptedThenResumed_data();
    void interruptedThenResumed();
    void engineCrashEndsOnlyItsFile();
    void gnuParallelFansOut();
};

// Each row is a command line with what it must lead to. The expected statuses are 0 when
// everything asked for was written, 2 when the command line itself is refused, 1 when a file could
// not be read as a video, and 3 when a file was readable but lacked a frame or range asked for.
void TestExportCommandLine::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");   // on standard error (standard output for --help)
    QTest::addColumn<QString>("frames"); // the frames written, in order, from --json

    const QString video = TestVideos::colourVideo(); // 40 frames, 50 a second
    const QString notVideo = TestVideos::writeFile(QStringLiteral("notes.avi"), "not a video at all\n");
    const QString scenes = TestVideos::sceneVideo(); // cuts at 40, 70, 90 and 110

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--skip-existing" << "";
    QTest::newRow("nothing chosen: the first frame") << QStringList{video} << 0 << "" << "0";
    // Both ends of a range count, and the step is taken from its start: 20-35/5 gives 20, 25, 30
    // and 35.
    QTest::newRow("frames, a range and every 5th of one")
        << QStringList{"--frames", "3,10-12,20-35/5", video} << 0 << "" << "3,10,11,12,20,25,30,35";
    // A range is cut at the last frame, 39, and the run succeeds. A single number past the end is
    // an error instead, as the row for frame 40 further down shows.
    QTest::newRow("a range past the end stops at the last frame")
        << QStringList{"--frames", "36-1000", video} << 0 << "" << "36,37,38,39";
    // At 50 frames a second a frame lasts 0.02 s, so 0.1 s is frame 5 and 0.5 s is frame 25. Frame
    // 25 is still shown at 0.519 s, as it lasts until 0.52 s, and a frame chosen twice is written
    // once.
    QTest::newRow("times: the frame shown at each")
        << QStringList{"--times", "0.1,0:00.5,0:00:00.519", video} << 0 << "" << "5,25";
    QTest::newRow("every 10 frames") << QStringList{"--every", "10", video} << 0 << "" << "0,10,20,30";
    // 0.3 s is 15 frames of 0.02 s, hence 0, 15 and 30; the next would be 45, past the last frame.
    QTest::newRow("every 0.3 s") << QStringList{"--every", "0.3s", video} << 0 << "" << "0,15,30";
    // The 40 frames fall into four parts of 10, and the frame halfway through each is taken: 5,
    // 15, 25 and 35.
    QTest::newRow("count: the middle of each part") << QStringList{"--count", "4", video} << 0 << "" << "5,15,25,35";
    QTest::newRow("range of frames with every")
        << QStringList{"--range", "#10-#22", "--every", "5", video} << 0 << "" << "10,15,20";
    // The result fits a range of frames 10 to 20 with both ends counted, 11 frames in two parts:
    // 10 + 11/4 is 12.75 and 10 + 33/4 is 18.25, rounded down to 12 and 18. The sheet over #10-#19
    // below has 10 frames and so gives 12 and 17.
    QTest::newRow("range of times with count")
        << QStringList{"--range", "0.2-0.4", "--count", "2", video} << 0 << "" << "12,18";
    // 0.7 s is frame 35. With a range and no way of choosing within it, the first frame of the
    // range is exported, just as the first frame of the file is when nothing is given.
    QTest::newRow("range open at its end") << QStringList{"--range", "0:00.7-", video} << 0 << "" << "35";
    // Raw streams, whose packets carry no times, with B-frames: frames
    // counted as ffmpeg's decoder hands them out.
    const QStringList bFrames{"-bf", "2", "-g", "10"};
    // Encoded from the colour video at high quality, so the number each picture shows can still be
    // read back. That is how a frame miscounted in a raw stream would be noticed.
    const QString h264 = TestVideos::make(QStringLiteral("colours.h264"),
                                          QStringList{"-i", video, "-c:v", "libx264", "-qp", "10"} + bFrames
                                              + QStringList{"-f", "h264"});
    const QString m1v = TestVideos::make(QStringLiteral("colours.m1v"),
                                         QStringList{"-i", video, "-c:v", "mpeg1video", "-q:v", "2"} + bFrames
                                             + QStringList{"-f", "mpeg1video"});
    const QString m2v = TestVideos::make(QStringLiteral("colours.m2v"),
                                         QStringList{"-i", video, "-c:v", "mpeg2video", "-q:v", "2"} + bFrames
                                             + QStringList{"-f", "mpeg2video"});
    QTest::newRow("raw H.264") << QStringList{"--frames", "0,13,39", h264} << 0 << "" << "0,13,39";
    // Frame numbers alone are exported with no frame times read first; an
    // MP4 file's packets are read only as far as each frame.
    const QString mp4 = TestVideos::make(QStringLiteral("colours_b.mp4"),
                                         QStringList{"-i", video, "-c:v", "libx264", "-qp", "10"} + bFrames);
    // The frames come out in the order they were asked for, not sorted, although 5 lies before 30
    // in the file.
    QTest::newRow("MP4 with B-frames, frames out of order") << QStringList{"--frames", "30,5,39", mp4} << 0 << ""
                                                            << "30,5,39";
    QTest::newRow("bare MPEG-1 video") << QStringList{"--frames", "0,13,39", m1v} << 0 << "" << "0,13,39";
    QTest::newRow("bare MPEG-2 video") << QStringList{"--frames", "0,13,39", m2v} << 0 << "" << "0,13,39";

    // The rows from here to the threshold without scenes must be refused with status 2 before
    // anything is written. The expected text is a fragment of the message, mostly the option with
    // the value it objects to.
    QTest::newRow("no file") << QStringList{"--count", "3"} << 2 << "no FILE given" << "";
    QTest::newRow("unknown option") << QStringList{"--bogus", video} << 2 << "Unknown option 'bogus'" << "";
    QTest::newRow("two ways to choose") << QStringList{"--frames", "1", "--count", "3", video} << 2
                                        << "give one of them" << "";
    QTest::newRow("option given twice") << QStringList{"--width", "10", "--width", "20", video} << 2
                                        << "--width is given more than once" << "";
    QTest::newRow("range backwards") << QStringList{"--frames", "9-2", video} << 2
                                     << "--frames: the range '9-2' ends before it starts" << "";
    QTest::newRow("step 0") << QStringList{"--frames", "1-9/0", video} << 2 << "--frames: in '1-9/0'" << "";
    // 75 cannot be the seconds once minutes are given before a colon.
    QTest::newRow("not a time") << QStringList{"--times", "1:75", video} << 2 << "--times: '1:75'" << "";
    QTest::newRow("every nothing") << QStringList{"--every", "0s", video} << 2 << "--every: '0s'" << "";
    QTest::newRow("count 0") << QStringList{"--count", "0", video} << 2 << "--count: '0'" << "";
    QTest::newRow("range with no dash") << QStringList{"--range", "#5", video} << 2 << "--range: '#5'" << "";
    QTest::newRow("unknown format") << QStringList{"--format", "gif", video} << 2 << "--format: 'gif'" << "";
    // No format is named in this row, so the default, PNG, is what the quality is refused for.
    QTest::newRow("quality for png") << QStringList{"--quality", "50", video} << 2 << "--quality is for --format jpg"
                                     << "";
    QTest::newRow("width 0") << QStringList{"--width", "0", video} << 2 << "--width: '0'" << "";
    QTest::newRow("unknown field") << QStringList{"--name", "{nam}_{frame}.png", video} << 2
                                   << "--name: {nam} is no field" << "";
    // With neither field, every frame of a video would get the same file name.
    QTest::newRow("name that tells no frame apart") << QStringList{"--name", "{name}.{ext}", video} << 2
                                                    << "--name: the name must hold {frame} or {time}" << "";
    QTest::newRow("name with a folder") << QStringList{"--name", "a/{frame}.png", video} << 2 << "--name: a name holds no /"
                                        << "";
    QTest::newRow("sheet: zero tiles") << QStringList{"--sheet", "0x0", video} << 2
                                       << "--sheet: a sheet has 1 to 20 columns and 1 to 20 rows, not 0 x 0" << "";
    QTest::newRow("sheet: huge") << QStringList{"--sheet", "300x300", video} << 2 << "not 300 x 300" << "";
    QTest::newRow("sheet: not a shape") << QStringList{"--sheet", "4by5", video} << 2
                                        << "--sheet: '4by5' is not columns x rows, such as 4x5" << "";
    QTest::newRow("sheet: too narrow") << QStringList{"--sheet", "4x5", "--width", "100", video} << 2
                                       << "--width: '100' is not a width in pixels from 200 to 16384 for a sheet" << "";
    QTest::newRow("sheet and count") << QStringList{"--sheet", "4x5", "--count", "3", video} << 2 << "give one of them"
                                     << "";
    QTest::newRow("threshold 0") << QStringList{"--scenes", "--threshold", "0", scenes} << 2
                                 << "--threshold: '0' is not a scene score from 0.01 to 1." << "";
    QTest::newRow("threshold above 1") << QStringList{"--scenes", "--threshold", "1.5", scenes} << 2
                                       << "--threshold: '1.5' is not a scene score" << "";
    QTest::newRow("threshold without scenes") << QStringList{"--threshold", "0.3", scenes} << 2
                                              << "--threshold is for --scenes" << "";
    QTest::newRow("scenes: the first frame of each") << QStringList{"--scenes", scenes} << 0 << "" << "0,40,70,90,110";
    // The range opens inside the scene that began at 40, so its own first frame, 50, stands for
    // that scene. The cuts at 70 and 90 lie inside the range and the one at 110 does not.
    QTest::newRow("scenes of a range") << QStringList{"--scenes", "--range", "#50-#100", scenes} << 0 << ""
                                       << "50,70,90";
    // No cut in this video counts at the highest threshold, which leaves the first frame alone.
    QTest::newRow("scenes with a high threshold: one") << QStringList{"--scenes", "--threshold", "1", scenes} << 0 << ""
                                                       << "0";
    // A sheet chooses its frames as a count of its tiles would: 2x2 gives the same four frames as
    // the row with a count of 4. They are reported on one line, since one file is written.
    QTest::newRow("sheet of the whole file") << QStringList{"--sheet", "2x2", "--width", "400", video} << 0 << ""
                                             << "5,15,25,35";
    QTest::newRow("sheet of a range") << QStringList{"--sheet", "2x1", "--range", "#10-#19", video} << 0 << ""
                                      << "12,17";
    // A template without {frame} or {time} is accepted for a sheet, of which there is one for the
    // video. The single tile shows the middle of 40 frames, frame 20.
    QTest::newRow("sheet named by a template")
        << QStringList{"--sheet", "1x1", "--name", "{name}-contact.{ext}", "--format", "jpg", video} << 0 << "" << "20";

    QTest::newRow("missing file") << QStringList{"/nonexistent/clip.mp4"} << 1
                                  << "The file /nonexistent/clip.mp4 cannot be read: No such file or directory" << "";
    QTest::newRow("not a video") << QStringList{notVideo} << 1
                                 << QStringLiteral("No frame can be exported from %1: it holds no video").arg(notVideo)
                                 << "";
    // The same message is expected when frame numbers are listed, a case that does not read the
    // frame times first.
    QTest::newRow("not a video, frames listed") << QStringList{"--frames", "3", notVideo} << 1
                                                << QStringLiteral("No frame can be exported from %1: it holds no video")
                                                       .arg(notVideo)
                                                << "";
    // Frames are numbered from 0, so 40 is the first that does not exist. It costs the run its
    // clean status but not the frames asked before and after it.
    QTest::newRow("a frame past the end, the others written")
        << QStringList{"--frames", "2,40,7", video} << 3 << "Frame 40 cannot be exported: colours.avi has 40 frames"
        << "2,7";
    // Without # the numbers are seconds, and 5 s lies far past the end of a video that lasts 0.8
    // s.
    QTest::newRow("range past the end") << QStringList{"--range", "5-9", video} << 3 << "no frame of it falls in the range"
                                        << "";
    // A file that fails does not stop the ones after it, yet its status, 1, is the one the whole
    // run ends with.
    QTest::newRow("one file unreadable, the next written")
        << QStringList{"--frames", "4", notVideo, video} << 1 << "No frame can be exported from" << "4";
}

// Checks one row from the outside in: the exit status, the message, the reported lines, the number
// of files in the folder and last the pictures themselves. The status comes first because its
// failure message carries what the program said on standard error.
void TestExportCommandLine::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QString, frames);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Ran ran = runExport(QStringList{"--json", "-o", out.path()} + arguments);
    QVERIFY2(ran.status == status, qPrintable(QStringLiteral("exit %1, not %2: %3").arg(ran.status).arg(status).arg(ran.err)));
    // An empty expected text is contained in anything, so rows that expect success do not examine
    // what was said on standard error.
    QVERIFY2((status == 0 && arguments.contains("--help") ? ran.out : ran.err).contains(said), qPrintable(ran.err));
    // Help and refused command lines have no JSON lines to read. All that is left to check for
    // them is that the folder stayed empty.
    if (status == 2 || arguments.contains("--help")) {
        QVERIFY2(ran.err.contains(said) || arguments.contains("--help"), qPrintable(ran.err));
        QVERIFY(filesIn(out.path()).isEmpty());
        return;
    }
    const QList<QJsonObject> lines = jsonLines(ran.out);
    QCOMPARE(framesOf(lines), frames);
    // One file for each line reported. As hidden files are counted too, a file written but not
    // reported, or a temporary one left over, breaks the match.
    QCOMPARE(filesIn(out.path()).size(), lines.size());
    const bool sheet = arguments.contains("--sheet");
    for (const QJsonObject &line : lines) {
        const QString path = line.value(QStringLiteral("path")).toString();
        const QImage picture(path);
        QVERIFY2(!picture.isNull(), qPrintable(path));
        if (sheet) {
            // One file, as wide as asked (1280 by default), named for the
            // video, that says which frames it shows.
            const int width = arguments.contains("--width") ? arguments.at(arguments.indexOf("--width") + 1).toInt() : 1280;
            QCOMPARE(picture.width(), width);
            QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("colours")), qPrintable(path));
            if (!arguments.contains("--name"))
                QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("colours_sheet.png"));
            // The frames are listed in the PNG file's Description text, so the sheet written as
            // JPEG skips this check.
            if (path.endsWith(QStringLiteral(".png")))
                QVERIFY2(picture.text(QStringLiteral("Description")).endsWith(QStringLiteral("frames ") + frames),
                         qPrintable(picture.text(QStringLiteral("Description"))));
            continue;
        }
        // The video's own size. Rows that pass --width with success are sheets and have left the
        // loop by now.
        QCOMPARE(picture.size(), QSize(320, 240));
        // Each file is the frame it is named for: the colour video's frames
        // each show their own number; the scene video's are labelled inside.
        if (arguments.contains(TestVideos::sceneVideo()))
            QCOMPARE(picture.text(QStringLiteral("Frame")).toInt(), line.value(QStringLiteral("frame")).toInt());
        else
            QCOMPARE(TestVideos::frameShown(picture), line.value(QStringLiteral("frame")).toInt());
    }
}

// Exports frame 7 once by clicking through the window and once by the command, each into its own
// folder, and then compares file names and bytes.
void TestExportCommandLine::sameFileAsTheWindowsExportFrame()
{
    // The real window: frame 7 shown, the export button, the offered name
    // taken with Enter.
    const QString video = TestVideos::colourVideo();
    QTemporaryDir window, command;
    // The settings are emptied so that choices kept from an earlier export cannot change the name
    // or format, and are written out before the program starts, with the folder the dialog is to
    // offer.
    QSettings settings(QStringLiteral("vidomira"), QStringLiteral("vidomira"));
    settings.clear();
    settings.setValue(QStringLiteral("export/folder"), window.path());
    settings.sync();
    Program::start();
    // A failed check returns from the function at once, so the program is stopped by a guard that
    // runs on every way out.
    auto stop = qScopeGuard([] {
        clearModalAnswers();
        Program::stop();
    });
    QCOMPARE(Program::openThroughDialog(video), QString());
    // Steps forward one frame at a time from where the file opened. The loop would also end on a
    // frame beyond 7, which the comparison after it rules out.
    while (Program::device().framePositionBlocking().frame < 7)
        QVERIFY(Program::press(MediaButton::Step));
    QCOMPARE(Program::device().framePositionBlocking().frame, 7);
    // The answer has to be in place before the click, because a modal dialog keeps the click from
    // returning until it is closed. A failed check in here leaves only this function; the test
    // itself goes on to the check that the dialog was answered.
    answerModal([](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, "expected the export dialog");
        QLineEdit *name = fileNameField(files);
        QVERIFY(name);
        QTest::keyClick(name, Qt::Key_Return);
    });
    auto *button = Form1->findChild<QToolButton *>(QStringLiteral("ExportButton1"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 12));
    QVERIFY(allModalsAnswered());

    const Ran ran = runExport({"--frames", "7", "-o", command.path(), video});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    // Frame 7 at 0.02 s a frame is shown at 0.14 s, which gives the .140 and the f7 in the name.
    const QStringList names{QStringLiteral("colours_00-00-00.140_f7.png")};
    QCOMPARE(filesIn(window.path()), names);
    QCOMPARE(filesIn(command.path()), names);
    const QByteArray written = contents(QDir(command.path()).filePath(names.first()));
    QVERIFY(!written.isEmpty());
    QVERIFY2(written == contents(QDir(window.path()).filePath(names.first())),
             "the command's file differs from the window's");
}

// The options are handed to the command as they stand, and the test reads them again to set up the
// window's side: a template must be the last option, and a quality must be the 80 that the test
// sets there.
void TestExportCommandLine::sameFilesAsTheWindowsExport_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "png" << QStringList{} << "colours_00-00-00.140_f7.png";
    QTest::newRow("jpg") << "jpg" << QStringList{"--quality", "80"} << "colours_00-00-00.140_f7.jpg";
    QTest::newRow("webp") << "webp" << QStringList{} << "colours_00-00-00.140_f7.webp";
    QTest::newRow("tiff") << "tiff" << QStringList{} << "colours_00-00-00.140_f7.tiff";
    QTest::newRow("bmp") << "bmp" << QStringList{} << "colours_00-00-00.140_f7.bmp";
    // Doubled braces stand for literal ones, so {{x}} becomes {x}. {frame:06} pads the number with
    // zeros to six digits, 000007.
    QTest::newRow("own template") << "png" << QStringList{"--name", "{{x}}{name}-{frame:06}-{time}.{ext}"}
                                  << "{x}colours-000007-00-00-00.140.png";
}

// Instead of driving the window for every format, this calls the functions its export goes
// through, with the same frame and options, and compares the result with the command's file.
void TestExportCommandLine::sameFilesAsTheWindowsExport()
{
    QFETCH(QString, format);
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    const QString video = TestVideos::colourVideo();

    QTemporaryDir command, window;
    const Ran ran = runExport(QStringList{"--frames", "7", "--format", format} + options
                              + QStringList{"-o", command.path(), video});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QCOMPARE(filesIn(command.path()), QStringList{name});

    // The window's export path: the exporter, the shared names and labels,
    // the picture writer.
    FrameExporter exporter;
    exporter.setFile(video);
    const ExportedFrame exported = exporter.exportFrameBlocking(ExportRequest{7, false});
    PictureOptions pictureOptions;
    // The format is looked up by file extension, so a made-up name such as x.jpg is enough. The
    // result is dereferenced unchecked, so a row's format must be one the lookup knows.
    pictureOptions.format = *pictureFormatForName(QStringLiteral("x.") + format);
    if (options.contains("--quality"))
        pictureOptions.jpegQuality = 80;
    // Takes the template from the end of the options, where the row puts it.
    const QString nameTemplate = options.contains("--name") ? options.last() : defaultNameTemplate();
    const QString windowName = exportName(nameTemplate, video, exported.frame, exported.seconds, pictureOptions.format);
    QCOMPARE(windowName, name);
    const QString windowPath = QDir(window.path()).filePath(windowName);
    writePictureFile(exported.picture, exportLabels(video, exported.frame, exported.seconds), pictureOptions,
                     windowPath);

    const QByteArray written = contents(QDir(command.path()).filePath(name));
    QVERIFY(!written.isEmpty());
    const QByteArray windows = contents(windowPath);
    qsizetype differs = 0;
    // Counts the equal bytes at the start, for the failure message. If one file is the beginning
    // of the other, the count stops at the shorter one's length.
    while (differs < std::min(written.size(), windows.size()) && written[differs] == windows[differs])
        ++differs;
    QVERIFY2(written == windows, qPrintable(QStringLiteral("the command's file (%1 bytes) differs from the window's "
                                                           "(%2 bytes) from byte %3 on")
                                                .arg(written.size())
                                                .arg(windows.size())
                                                .arg(differs)));
    // The labels written with the picture include the video's file name, which can be found as
    // plain bytes in these formats. BMP has no place for such text.
    if (format != QLatin1String("bmp"))
        QVERIFY(written.contains("colours.avi"));
}

void TestExportCommandLine::interruptedThenResumed_data()
{
    QTest::addColumn<bool>("wholeGroup");
    // kill -INT to the program alone, and Ctrl+C in a terminal, which
    // reaches the engine process too.
    QTest::newRow("SIGINT to the program") << false;
    QTest::newRow("Ctrl+C to the process group") << true;
}

// Interrupts a batch of 400 frames once at least 30 have been reported, checks what it left in the
// folder, then runs the same arguments again with --skip-existing and checks that the two runs
// together make up the whole batch.
void TestExportCommandLine::interruptedThenResumed()
{
    QFETCH(bool, wholeGroup);
    const QString video = TestVideos::longColourVideo(); // 1500 frames
    constexpr int Frames = 400;
    QTemporaryDir out;
    const QStringList arguments{"--json", "--frames", QStringLiteral("0-%1").arg(Frames - 1), "-o", out.path(), video};

    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    // Runs in the child before the program starts and makes it the leader of a new process group,
    // which the processes it starts inherit. The signal can then go to the negative process
    // number, reaching that group and not the test's own.
    if (wholeGroup)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(programPath(), QStringList{"export"} + arguments);
    QVERIFY(process.waitForStarted());
    QByteArray out1;
    // A line is reported for each file, so 30 newlines mean 30 files. The loop also ends if the
    // program does, and the check after it tells the two apart.
    while (out1.count('\n') < 30 && process.state() == QProcess::Running) {
        process.waitForReadyRead(10000);
        out1 += process.readAllStandardOutput();
    }
    QVERIFY2(process.state() == QProcess::Running, "the batch ended before it could be interrupted");
    ::kill(wholeGroup ? -pid_t(process.processId()) : pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(30000));
    // Lines written between the last read and the exit are still waiting in the buffer. Without
    // them there would be fewer lines than files below.
    out1 += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number, 2, the status a shell gives for an interrupted command.
    // Here the program returns it itself, so the exit still counts as normal.
    QCOMPARE(process.exitCode(), 130);

    // Whole files only: each the frame it is named for, none half written,
    // no temporary file left.
    const QList<QJsonObject> first = jsonLines(QString::fromUtf8(out1));
    const QStringList written = filesIn(out.path());
    QVERIFY(written.size() >= 30);
    QVERIFY2(written.size() < Frames, "the batch was not interrupted");
    QCOMPARE(written.size(), first.size());
    for (const QJsonObject &line : first) {
        const QImage picture(line.value(QStringLiteral("path")).toString());
        QVERIFY(!picture.isNull());
        // The long video repeats its pictures every ColourCycle frames, so the number a picture
        // shows is the frame's number within its cycle.
        QCOMPARE(TestVideos::frameShown(picture), line.value(QStringLiteral("frame")).toInt() % TestVideos::ColourCycle);
    }

    const Ran rerun = runExport(QStringList{"--skip-existing"} + arguments);
    QVERIFY2(rerun.status == 0, qPrintable(rerun.err));
    const QList<QJsonObject> second = jsonLines(rerun.out);
    // Skipped files get a line as well, so the rerun reports all 400 frames. Had the first run
    // left 57 files, 57 lines would be marked as skipped and 343 would be new.
    QCOMPARE(second.size(), Frames);
    qsizetype skipped = 0;
    for (const QJsonObject &line : second)
        skipped += line.value(QStringLiteral("skipped")).toBool() ? 1 : 0;
    QCOMPARE(skipped, written.size());
    QCOMPARE(filesIn(out.path()).size(), Frames);
}

// Exports three videos in one run and crashes the engine process during the second. The first and
// the last must come out complete, and the second must be reported as stopped, with the number of
// frames it got to.
void TestExportCommandLine::engineCrashEndsOnlyItsFile()
{
    const QString first = TestVideos::colourVideo();
    const QString crashing = TestVideos::longColourVideo();
    // The same frames copied under another name, so that the counts per file can tell the last
    // video from the first.
    const QString last = TestVideos::make(QStringLiteral("colours_again.avi"), {"-i", first, "-c", "copy"});
    QTemporaryDir out;

    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    // The range is cut to 40 frames in the two short videos, while the long one has all 300. That
    // leaves time to crash its engine process before it is done.
    process.start(programPath(), QStringList{"export", "--json", "--frames", "0-299", "-o", out.path(), first,
                                             crashing, last});
    QVERIFY(process.waitForStarted());
    // Once the second file's frames come out, its engine process crashes.
    QByteArray out1;
    bool killed = false;
    while (!killed && process.state() == QProcess::Running) {
        process.waitForReadyRead(10000);
        out1 += process.readAllStandardOutput();
        if (out1.contains("long_colours_00-00-00.020_f1.png")) {
            // The child is looked up only now that the second file's frames are appearing. If none
            // is found, the loop waits for more output and tries again.
            const pid_t engine = childOf(process.processId());
            killed = engine > 0 && ::kill(engine, SIGSEGV) == 0;
        }
    }
    QVERIFY2(killed, "the engine process was not found while the second file was exported");
    QVERIFY(process.waitForFinished(60000));
    out1 += process.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("The frame exporter stopped while decoding %1: it crashed").arg(crashing)),
             qPrintable(err));

    QMap<QString, int> perFile;
    for (const QJsonObject &line : jsonLines(QString::fromUtf8(out1)))
        ++perFile[line.value(QStringLiteral("file")).toString()];
    QCOMPARE(perFile.value(first), TestVideos::ColourFrames);
    QCOMPARE(perFile.value(last), TestVideos::ColourFrames);
    // Frames 0 and 1 were reported before the signal was sent, hence at least 2; fewer than 300
    // shows that the crash did cut the file short.
    QVERIFY(perFile.value(crashing) >= 2 && perFile.value(crashing) < 300);
    QVERIFY2(err.contains(QStringLiteral("%1: %2 of 300 frames written; stopped there").arg(crashing).arg(perFile.value(crashing))),
             qPrintable(err));
}

void TestExportCommandLine::gnuParallelFansOut()
{
    // The README's one-machine command, over three files, then again with
    // --skip-existing: nothing is written twice.
    QTemporaryDir work;
    QStringList videos;
    for (const char *name : {"a.avi", "b.avi", "c.avi"}) {
        QVERIFY(QFile::copy(TestVideos::colourVideo(), QDir(work.path()).filePath(QString::fromLatin1(name))));
        videos << QString::fromLatin1(name);
    }
    QProcessEnvironment environment = withoutDisplay();
    // The program's folder goes first in PATH, so that the plain name vidomira in the command
    // finds the one just built.
    environment.insert(QStringLiteral("PATH"), QFileInfo(programPath()).absolutePath() + u':' + environment.value("PATH"));
    environment.insert(QStringLiteral("HOME"), work.path()); // parallel's own notes
    // The extra options go straight in front of --every, so they must end in a space. The shell
    // expands *.avi in the working folder, and parallel runs one export for each name, two at a
    // time, into the same output folder.
    const auto parallel = [&](const QString &extra) {
        QProcess shell;
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(work.path());
        shell.start(QStringLiteral("sh"),
                    {"-c", QStringLiteral("parallel --will-cite -j 2 vidomira export --quiet %1--every 10 -o frames {} "
                                          "::: *.avi")
                               .arg(extra)});
        shell.waitForFinished(120000);
        return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    };
    QCOMPARE(parallel({}), 0);
    const QString frames = QDir(work.path()).filePath(QStringLiteral("frames"));
    QStringList expected;
    // Every 10th of 40 frames is 0, 10, 20 and 30, shown at 0, 0.2, 0.4 and 0.6 s. The loops build
    // the 12 names in sorted order, the order in which the folder is listed.
    for (const char *name : {"a", "b", "c"})
        for (const char *at : {"00-00-00.000_f0", "00-00-00.200_f10", "00-00-00.400_f20", "00-00-00.600_f30"})
            expected << QStringLiteral("%1_%2.png").arg(QString::fromLatin1(name), QString::fromLatin1(at));
    QCOMPARE(filesIn(frames), expected);

    const QDateTime before = QFileInfo(QDir(frames).filePath(expected.first())).lastModified();
    // Lets the clock move on, so that a file written again would carry a later time than the one
    // noted.
    QTest::qWait(20);
    QCOMPARE(parallel(QStringLiteral("--skip-existing ")), 0);
    QCOMPARE(filesIn(frames), expected);
    QCOMPARE(QFileInfo(QDir(frames).filePath(expected.first())).lastModified(), before);
}

// The window test needs a full application object with widgets, which this main provides. The
// environment without a display is given to the child processes alone.
QTEST_MAIN(TestExportCommandLine)
#include "test_export_command_line.moc"
