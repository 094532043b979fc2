// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/export_command.h"

#include "program/desktop/picture_writer.h"
#include "program/export/contact_sheet.h"
#include "program/export/export_names.h"
#include "program/export/frame_selection.h"
#include "program/export/series_export.h"
#include "program/media/frame_exporter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Set by SIGINT or SIGTERM: the series stops before its next frame.
std::atomic<bool> interrupted{false};
// The number behind the exit status 128 + signal: SIGINT (2) gives 130, SIGTERM (15) gives 143. It
// has a meaning once interrupted is true.
volatile std::sig_atomic_t interruptSignal = 0;

void onInterrupt(int signal)
{
    // Stored before the flag, so that code which sees the flag set finds the number already there.
    interruptSignal = signal;
    interrupted = true;
}

// From this call on, SIGINT and SIGTERM no longer end the process by themselves. They set the
// flag, and each long step has to look at it and return.
void catchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the engine is woken, and looks at the flag.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Writes in the encoding of the locale and flushes each time, as the progress line has no newline
// that would push it out.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// A single file ends with 0, 1, 3 or 128 + signal; runExportCommand merges these into one status
// for the whole run. 2 comes from mistake() alone, before a file is opened.
constexpr int ExitWritten = 0;
constexpr int ExitUnreadable = 1;
constexpr int ExitCommandLine = 2;
constexpr int ExitFramesFailed = 3;

// Returns the status as well as printing, so that a check can tell the error and leave in one
// statement.
int mistake(const QString &what)
{
    print(stderr, QStringLiteral("vidomira export: %1\nTry 'vidomira export --help' for more information.\n").arg(what));
    return ExitCommandLine;
}

// Filled once by readExportCommandLine, then passed unchanged to the export of each file. What
// depends on a file, such as its frame times, stays out of it.
struct ExportJob
{
    QStringList files;
    FrameRequest request;
    SeriesOptions options;
    std::optional<SheetLayout> sheet; // a contact sheet in place of frames
    bool scenes = false;              // the first frame of each scene (request.kind is Scenes)
    bool json = false;
    bool quiet = false;
};

// The defaults, limits and exit statuses quoted here are set in code elsewhere, such as the 0 to
// 100 of --quality in readExportCommandLine, so the two have to be changed together.
QString helpText()
{
    return QStringLiteral(
        "Usage: vidomira export [OPTION]... FILE...\n"
        "Writes exact frames of each video FILE as pictures, with no window and no\n"
        "display needed: the same frames, pixels, labels and names as the window's\n"
        "export. FILEs are done one after the other; one that fails does not stop the\n"
        "others.\n"
        "\n"
        "Which frames (one of; without any, the first frame of the range):\n"
        "  --frames LIST      frame numbers from 0, ranges and every N-th of a range:\n"
        "                     0,250,1000-1999/10\n"
        "  --times LIST       the frames shown at these times: 1:23.04,83.5\n"
        "  --every N | Ts     every N-th frame (--every 25) or the frame shown every T\n"
        "                     seconds (--every 10s) of the range, from its start\n"
        "  --count N          N frames evenly spaced over the range (the middle frame\n"
        "                     of each of N equal parts)\n"
        "  --scenes           the first frame of each scene of the range: the range's\n"
        "                     first, and each frame after a scene cut\n"
        "  --threshold T      with --scenes: the scene score a cut needs, 0.01 to 1\n"
        "                     (default 0.3; lower finds more cuts)\n"
        "  --sheet CxR        one contact sheet of C columns and R rows of frames\n"
        "                     evenly spaced over the range (4x5), each labelled with\n"
        "                     its time and number, under a header; --width is the\n"
        "                     sheet's (default 1280), --name's default {name}_sheet.{ext}\n"
        "  --range A-B        only this part of the file; A and B are times (1:00) or\n"
        "                     frames (#1500), either may be left out (1:00-)\n"
        "\n"
        "How they are written:\n"
        "  --format FORMAT    png (default), jpg, webp (lossless), tiff or bmp\n"
        "  --width W          scaled to W pixels wide (default: their own size)\n"
        "  --quality Q        JPEG quality, 0 to 100 (default 92)\n"
        "  --name TEMPLATE    file names, from the fields {name} (the video's name\n"
        "                     without its extension), {frame} or {frame:06} (padded),\n"
        "                     {time} (00-01-23.040) and {ext};\n"
        "                     default {name}_{time}_f{frame}.{ext}, as the window's\n"
        "  -o, --output DIR   the folder to write into (made if missing; default: the\n"
        "                     current folder)\n"
        "  --skip-existing    leave a frame whose file is already there (a rerun\n"
        "                     finishes an interrupted batch)\n"
        "\n"
        "What it tells:\n"
        "  --json             one line per file written on standard output:\n"
        "                     {\"file\":..,\"path\":..,\"frame\":..,\"time\":..,\"seconds\":..}\n"
        "                     (with \"skipped\":true for a file left as it was);\n"
        "                     for a sheet {\"file\":..,\"path\":..,\"frames\":[..]}\n"
        "  -q, --quiet        no progress bar (shown on standard error only when it is a\n"
        "                     terminal)\n"
        "  -h, --help         shows this help and ends\n"
        "\n"
        "Exit status: 0 all written; 1 a FILE could not be read; 2 a wrong command\n"
        "line; 3 some frames could not be written; 130 interrupted (Ctrl+C), the files\n"
        "finished kept and no partial file. Where several apply: 130, then 1, then 3.\n");
}

// Reads the command line into job; an exit status when it ends here.
std::optional<int> readExportCommandLine(const QStringList &arguments, ExportJob &job)
{
    QCommandLineParser parser;
    // The value name is what makes the parser expect a value after the option. Options built
    // without one, such as --json and --scenes, are plain switches.
    const auto valued = [](const QStringList &names, const QString &value) {
        return QCommandLineOption(names, QString(), value);
    };
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption frames = valued(QStringList{QStringLiteral("frames")}, QStringLiteral("LIST"));
    const QCommandLineOption times = valued(QStringList{QStringLiteral("times")}, QStringLiteral("LIST"));
    const QCommandLineOption every = valued(QStringList{QStringLiteral("every")}, QStringLiteral("N"));
    const QCommandLineOption count = valued(QStringList{QStringLiteral("count")}, QStringLiteral("N"));
    const QCommandLineOption scenes(QStringLiteral("scenes"));
    const QCommandLineOption sheet = valued(QStringList{QStringLiteral("sheet")}, QStringLiteral("CxR"));
    const QCommandLineOption threshold = valued(QStringList{QStringLiteral("threshold")}, QStringLiteral("T"));
    const QCommandLineOption range = valued(QStringList{QStringLiteral("range")}, QStringLiteral("A-B"));
    const QCommandLineOption format = valued(QStringList{QStringLiteral("format")}, QStringLiteral("FORMAT"));
    const QCommandLineOption width = valued(QStringList{QStringLiteral("width")}, QStringLiteral("W"));
    const QCommandLineOption quality = valued(QStringList{QStringLiteral("quality")}, QStringLiteral("Q"));
    const QCommandLineOption name = valued(QStringList{QStringLiteral("name")}, QStringLiteral("TEMPLATE"));
    const QCommandLineOption output = valued(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption skipExisting(QStringLiteral("skip-existing"));
    parser.addOptions({help, frames, times, every, count, scenes, sheet, threshold, range, format, width, quality, name,
                       output, json, quiet, skipExisting});
    // parse() hands an error back, where process() would print it and end the program itself; this
    // way a wrong option gets the same wording and status 2 as the other mistakes.
    if (!parser.parse(arguments))
        return mistake(parser.errorText());
    // Looked at before the checks below, so --help works without a FILE and beside options that
    // contradict each other.
    if (parser.isSet(help)) {
        print(stdout, helpText());
        return ExitWritten;
    }

    // A value option given twice is a mistake rather than a guess at which.
    for (const QCommandLineOption *option :
         {&frames, &times, &every, &count, &sheet, &threshold, &range, &format, &width, &quality, &name, &output})
        if (parser.values(*option).size() > 1)
            return mistake(QStringLiteral("--%1 is given more than once.").arg(option->names().last()));

    // Counts how many of the six ways to choose frames are given. With none, request.kind keeps
    // its default. With one, the branches below cannot overwrite each other's kind.
    int selections = 0;
    for (const QCommandLineOption *option : {&frames, &times, &every, &count, &scenes, &sheet})
        selections += parser.isSet(*option) ? 1 : 0;
    if (selections > 1)
        return mistake(QStringLiteral("--frames, --times, --every, --count, --scenes and --sheet choose the frames: "
                                      "give one of them."));
    QString why;
    FrameRequest &request = job.request;
    job.scenes = parser.isSet(scenes);
    if (job.scenes) {
        request.kind = FrameRequest::Kind::Scenes;
        request.threshold = ExportMessages::DefaultThreshold;
    }
    if (parser.isSet(threshold)) {
        // --threshold without --scenes would have no effect, so it is refused instead of being
        // ignored.
        if (!job.scenes)
            return mistake(QStringLiteral("--threshold is for --scenes: it sets the score a scene cut needs."));
        const auto score = parseThreshold(parser.value(threshold), &why);
        if (!score)
            return mistake(QStringLiteral("--threshold: %1.").arg(why));
        request.threshold = *score;
    }
    if (parser.isSet(sheet)) {
        SheetLayout layout;
        if (!parseSheetLayout(parser.value(sheet), layout, &why))
            return mistake(QStringLiteral("--sheet: %1.").arg(why));
        // Set before --width and --name are read, as both treat a sheet differently from single
        // frames.
        job.sheet = layout;
        // A default that --name replaces further down; the order of the two matters.
        job.options.nameTemplate = defaultSheetNameTemplate();
        // Evenly spaced as --count spaces them.
        request.kind = FrameRequest::Kind::Count;
        // One frame for each cell: 4x5 asks for 20. The cast comes before the multiplication, so
        // the product is worked out in 64 bits.
        request.count = qint64(layout.columns) * layout.rows;
    }
    if (parser.isSet(frames)) {
        const auto spans = parseFrameList(parser.value(frames), &why);
        if (!spans)
            return mistake(QStringLiteral("--frames: %1.").arg(why));
        request.kind = FrameRequest::Kind::Frames;
        request.frames = *spans;
    } else if (parser.isSet(times)) {
        const auto list = parseTimeList(parser.value(times), &why);
        if (!list)
            return mistake(QStringLiteral("--times: %1.").arg(why));
        request.kind = FrameRequest::Kind::Times;
        request.times = *list;
    } else if (parser.isSet(every)) {
        // The whole request is passed, since --every can mean a step in frames (25) or in seconds
        // (10s).
        if (!parseEvery(parser.value(every), request, &why))
            return mistake(QStringLiteral("--every: %1.").arg(why));
    } else if (parser.isSet(count)) {
        bool ok = false;
        const qint64 n = parser.value(count).toLongLong(&ok);
        // ok is false for text that is no number and for one too large for 64 bits, so both end
        // here along with 0 and negative counts.
        if (!ok || n < 1)
            return mistake(QStringLiteral("--count: '%1' is not a number of frames, 1 or more.").arg(parser.value(count)));
        request.kind = FrameRequest::Kind::Count;
        request.count = n;
    }
    // Goes with each way of choosing frames: it sets the limits in the request and leaves its kind
    // alone.
    if (parser.isSet(range) && !parseRange(parser.value(range), request, &why))
        return mistake(QStringLiteral("--range: %1.").arg(why));

    SeriesOptions &options = job.options;
    if (parser.isSet(format)) {
        // The lookup works on file names, so the format is made the extension of a made-up one:
        // jpg becomes x.jpg. A value with a dot of its own is refused, even if the name built from
        // it would be recognised.
        const auto chosen = pictureFormatForName(QStringLiteral("x.") + parser.value(format));
        if (!chosen || parser.value(format).contains(u'.'))
            return mistake(QStringLiteral("--format: '%1' is not one of png, jpg, webp, tiff and bmp.")
                               .arg(parser.value(format)));
        options.picture.format = *chosen;
    }
    if (parser.isSet(width)) {
        bool ok = false;
        const int w = parser.value(width).toInt(&ok);
        // A sheet needs room for its columns and labels, so its least width is larger than the
        // single pixel allowed for a frame.
        const int least = job.sheet ? LeastSheetWidth : 1;
        if (!ok || w < least || w > 16384)
            return mistake(QStringLiteral("--width: '%1' is not a width in pixels from %2 to 16384%3.")
                               .arg(parser.value(width))
                               .arg(least)
                               .arg(job.sheet ? QStringLiteral(" for a sheet") : QString()));
        // The width belongs to the whole sheet in one case and to each picture in the other, so it
        // is stored in different places.
        if (job.sheet)
            job.sheet->width = w;
        else
            options.width = w;
    }
    if (parser.isSet(quality)) {
        bool ok = false;
        const int q = parser.value(quality).toInt(&ok);
        if (!ok || q < 0 || q > 100)
            return mistake(QStringLiteral("--quality: '%1' is not a quality from 0 to 100.").arg(parser.value(quality)));
        // Needs the format chosen above, so --format has to be read first. The order on the
        // command line does not matter: --quality 80 --format jpg passes.
        if (options.picture.format != PictureFormat::Jpeg)
            return mistake(QStringLiteral("--quality is for --format jpg: the other formats keep every colour."));
        options.picture.jpegQuality = q;
    }
    if (parser.isSet(name)) {
        options.nameTemplate = parser.value(name);
        // The last argument is true for single frames and false for a sheet, whose one file is
        // held to different rules for its name.
        if (const auto problem = nameTemplateProblem(options.nameTemplate, !job.sheet))
            return mistake(QStringLiteral("--name: %1.").arg(*problem));
    }
    if (parser.isSet(output)) {
        options.folder = parser.value(output);
        // An empty folder in the options stands for the current one. Given outright, as in -o "",
        // it is more likely an unset variable in a script, so it is refused.
        if (options.folder.isEmpty())
            return mistake(QStringLiteral("-o: the folder is an empty name."));
    }
    options.skipExisting = parser.isSet(skipExisting);
    job.json = parser.isSet(json);
    job.quiet = parser.isSet(quiet);

    job.files = parser.positionalArguments();
    if (job.files.isEmpty())
        return mistake(QStringLiteral("no FILE given: name the videos to export frames from."));
    for (const QString &file : job.files)
        if (file.isEmpty())
            return mistake(QStringLiteral("a FILE given is an empty name."));
    // No status: job is complete and the export can go on.
    return std::nullopt;
}

// The progress bar on a terminal: one line, drawn over itself.
class ProgressBar
{
public:
    explicit ProgressBar(bool shown)
        : m_shown(shown) {}

    // Begins a new count and restarts the clock behind the rate, so one bar serves file after
    // file, and the scene search before an export.
    void start(const QString &file, qint64 total)
    {
        m_file = QFileInfo(file).fileName();
        m_total = total;
        m_clock.start();
        draw(0);
    }

    // m_drawn is not valid until a bar has been drawn. When the bar is hidden it stays so, and
    // draw() returns at once.
    void step(qint64 done)
    {
        // At most ten times a second, and at the end.
        if (done < m_total && m_drawn.isValid() && m_drawn.elapsed() < 100)
            return;
        draw(done);
    }

    // To be called before other text is printed, which would otherwise land on the end of the bar.
    // The return and the escape sequence erase the line; m_dirty keeps them out of the output when
    // no bar is there.
    void clear()
    {
        if (m_shown && m_dirty)
            print(stderr, QStringLiteral("\r\033[K"));
        m_dirty = false;
    }

private:
    void draw(qint64 done)
    {
        if (!m_shown)
            return;
        m_drawn.start();
        constexpr int BarWidth = 24;
        // Whole-number division rounds down: 50 of 200 frames fill 50 * 24 / 200 = 6 of the 24
        // places, and the bar is full only when done reaches the total. A total of 0 draws an
        // empty bar instead of dividing by it.
        const int filled = m_total > 0 ? int(done * BarWidth / m_total) : 0;
        const double elapsed = m_clock.elapsed() / 1000.0;
        // Too little time gives a wild rate, so none is shown in the first 50 ms.
        const double rate = elapsed > 0.05 ? done / elapsed : 0.0;
        // The name is cut to 30 characters to keep the line short: the return goes back to the
        // start of the current row, so a bar wrapped over two rows could not be erased whole.
        QString line = QStringLiteral("\r\033[K%1 [%2%3] %4/%5 frames")
                           .arg(m_file.left(30), QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char('.')))
                           .arg(done)
                           .arg(m_total);
        // Also keeps the division below from a rate of 0, as at the start of a file. With 150
        // frames to go at 25 frames/s, 6 seconds are passed on as the time left.
        if (rate > 0.0) {
            line += QStringLiteral("  %1 frames/s").arg(rate, 0, 'f', 1);
            line += QStringLiteral("  %1 left").arg(timeLeftText(double(m_total - done) / rate));
        }
        print(stderr, line);
        m_dirty = true;
    }

    bool m_shown;
    bool m_dirty = false;
    QString m_file;
    qint64 m_total = 0;
    // Runs from start(), for the rate and the time left.
    QElapsedTimer m_clock;
    // Runs from the last drawing, for the limit in step().
    QElapsedTimer m_drawn;
};

// Compact JSON has no line breaks, so each object is one line. It is written as UTF-8 whatever the
// locale, and flushed so that a script reading a pipe gets the line when the file is done.
void printJson(const QString &file, const SeriesStep &step)
{
    QJsonObject line{{QStringLiteral("file"), file},
                     {QStringLiteral("path"), step.path},
                     {QStringLiteral("frame"), step.frame},
                     {QStringLiteral("time"), labelTime(step.seconds)},
                     {QStringLiteral("seconds"), step.seconds}};
    if (step.skipped)
        line.insert(QStringLiteral("skipped"), true);
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Writes the contact sheet of one file; its exit status.
int exportSheetOf(FrameExporter &exporter, const QString &file, const std::vector<qint64> &frames,
                  const std::vector<double> &times, const ExportJob &job, ProgressBar &bar)
{
    // frames is not empty, as exportFile has checked. times is filled, since framesListedAlone
    // turns a sheet down and so the frame times were read.
    const qint64 first = frames.front();
    SeriesStep written;
    written.done = written.total = 1;
    written.frame = first;
    written.seconds = times[std::size_t(first)];
    // A sheet is one file, so the number and time its name may contain are those of its first
    // frame.
    written.path = seriesPath(job.options, file, first, written.seconds);
    // Tells of the sheet with --json, in the same form whether it was just written or left as it
    // was.
    const auto tell = [&] {
        if (!job.json)
            return;
        bar.clear();
        QJsonArray numbers;
        for (const qint64 frame : frames)
            numbers.append(frame);
        QJsonObject line{{QStringLiteral("file"), file}, {QStringLiteral("path"), written.path},
                         {QStringLiteral("frames"), numbers}};
        if (written.skipped)
            line.insert(QStringLiteral("skipped"), true);
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // Looked at before any frame is fetched. A sheet that is already there counts as written.
    if (job.options.skipExisting && QFileInfo::exists(written.path)) {
        written.skipped = true;
        tell();
        return ExitWritten;
    }
    // Counts the frames of the sheet, as they take the time, not the one file that comes out.
    bar.start(file, qint64(frames.size()));
    bool done = false;
    try {
        done = exportSheet(exporter, file, frames, requestRange(job.request, times), *job.sheet, job.options.picture,
                           written.path, [&](int reached, int) { bar.step(reached); }, interrupted);
    } catch (const PlatformError &error) {
        bar.clear();
        // A signal wakes the wait for the engine, which can surface as an error. The flag is
        // looked at first, so that Ctrl+C ends with 130 and not with a message about a failure.
        if (interrupted)
            return 128 + interruptSignal;
        print(stderr, QStringLiteral("vidomira: %1\n").arg(error.message()));
        // The video failed when its engine process is gone; else a frame or
        // the writing did.
        return exporter.processId() < 0 ? ExitUnreadable : ExitFramesFailed;
    }
    bar.clear();
    // Ending without a sheet and without an error means that the export was interrupted.
    if (!done)
        return 128 + interruptSignal;
    tell();
    return ExitWritten;
}

// The first frame of the range and the frame after each scene cut in it,
// with the progress bar; nothing when interrupted.
std::optional<std::vector<qint64>> sceneStartsShown(FrameExporter &exporter, const QString &file,
                                                    const std::vector<qint64> &range, const ExportJob &job,
                                                    ProgressBar &bar)
{
    const qint64 first = range.front();
    // The total is the span of frame numbers: a range of frames 100 to 199 gives 100, and reaching
    // frame 150 is shown as 50. The added words hold no slash, so start() keeps the label whole.
    bar.start(QFileInfo(file).fileName() + QStringLiteral(": scene cuts"), range.back() - first + 1);
    const auto starts = sceneStarts(
        exporter, range, job.request.threshold, [&](qint64 reached) { bar.step(reached - first); }, interrupted);
    bar.clear();
    return starts;
}

// The frames asked for when they are numbers alone, which need no frame
// times to be chosen or named (in order, each as often as listed, as
// selectFrames gives them with no range); none otherwise.
std::optional<std::vector<qint64>> framesListedAlone(const ExportJob &job)
{
    // Each condition here needs the frame times: a range may be given in times, a sheet labels its
    // frames with them, scenes are searched over a range, and --skip-existing has to know a file's
    // name before its frame is fetched.
    const FrameRequest &request = job.request;
    if (request.kind != FrameRequest::Kind::Frames || request.from || request.to || job.sheet || job.scenes
        || job.options.skipExisting)
        return std::nullopt;
    std::vector<qint64> frames;
    for (const FrameSpan &span : request.frames) {
        // One real range is enough to give up: 0,250 is returned as 0 and 250, but 0,1000-1999/10
        // returns nothing and the frame times are read.
        if (!span.single)
            return std::nullopt;
        frames.push_back(span.first);
    }
    return frames;
}

// Exports one file; its exit status (0, 1, 3, or 130 when interrupted).
int exportFile(const QString &file, const ExportJob &job, ProgressBar &bar)
{
    // Made anew for each file, so an engine that failed on one video is not carried over to the
    // next.
    FrameExporter exporter;
    exporter.setFile(file);
    // Stays empty when the frames are listed alone, so it must not be indexed by frame number on
    // that path.
    std::vector<double> times;
    const std::optional<std::vector<qint64>> listed = framesListedAlone(job);
    try {
        // Frame numbers alone need no frame times: each frame's time comes
        // with it, and a frame past the last is refused on its own. The file
        // is only made sure of first, so that one that cannot be read is
        // told as such.
        if (listed)
            exporter.describeBlocking();
        else
            times = exporter.frameTimesBlocking();
    } catch (const PlatformError &error) {
        // Tested before the message is printed, as an interrupted wait can end in an error too.
        if (interrupted)
            return 128 + interruptSignal;
        print(stderr, QStringLiteral("vidomira: %1\n").arg(error.message()));
        return ExitUnreadable;
    }
    // With --scenes these are not yet the frames to write but the range to search for cuts; they
    // are replaced below.
    std::vector<qint64> frames = listed ? *listed : selectFrames(job.request, times);
    if (frames.empty()) {
        print(stderr, QStringLiteral("vidomira: %1: no frame of it falls in the range asked for (it has %2 frames, "
                                     "%3 long).\n")
                          .arg(file)
                          .arg(times.size())
                          .arg(labelTime(times.back())));
        // The file was read, so this counts as frames not written (3) and not as an unreadable
        // file (1).
        return ExitFramesFailed;
    }
    if (job.sheet)
        return exportSheetOf(exporter, file, frames, times, job, bar);
    if (job.scenes) {
        try {
            const auto starts = sceneStartsShown(exporter, file, frames, job, bar);
            if (!starts)
                return 128 + interruptSignal;
            // From here on the scene starts go through the same export as any other choice of
            // frames.
            frames = *starts;
        } catch (const PlatformError &error) {
            // The error skipped the clear() at the end of sceneStartsShown, so the bar may still
            // be on the line.
            bar.clear();
            if (interrupted)
                return 128 + interruptSignal;
            print(stderr, QStringLiteral("vidomira: %1\n").arg(error.message()));
            return ExitUnreadable;
        }
    }

    bar.start(file, qint64(frames.size()));
    const SeriesResult result = exportSeries(
        exporter, file, frames, times, job.options,
        [&](const SeriesStep &step) {
            // The bar is taken away before a JSON line is printed, as both may show on the same
            // terminal. It comes back with a later step, once 100 ms have passed since it was
            // drawn.
            bar.step(step.done);
            if (job.json) {
                bar.clear();
                printJson(file, step);
            }
        },
        interrupted);
    bar.clear();
    // Failed frames do not stop the series; they are told together here, when the bar is gone.
    for (const QString &failure : result.failedFrames)
        print(stderr, QStringLiteral("vidomira: %1\n").arg(failure));
    // Comes before the other results, so an interrupt decides the status even when frames failed
    // as well.
    if (result.cancelled)
        return 128 + interruptSignal;
    if (!result.stopped.isEmpty()) {
        print(stderr, QStringLiteral("vidomira: %1\n").arg(result.stopped));
        // What was never tried. Of 100 frames with 40 written, 5 skipped and 1 failed, 54 are
        // left, and the message says 45 of 100, since skipped files are there too.
        const qint64 left = qint64(frames.size()) - result.written - result.skipped - result.failedFrames.size();
        print(stderr, QStringLiteral("vidomira: %1: %2 of %3 frames written; stopped there, %4 not done.\n")
                          .arg(file)
                          .arg(result.written + result.skipped)
                          .arg(frames.size())
                          .arg(left));
        // Tells a video that failed as a whole (1) from a stop for another reason (3).
        return result.fileFailed ? ExitUnreadable : ExitFramesFailed;
    }
    return result.failedFrames.isEmpty() ? ExitWritten : ExitFramesFailed;
}

} // namespace

// The word has to be the first argument and match exactly, so a video called export later on the
// line does not count.
bool isExportCommand(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "export") == 0;
}

// Call it when isExportCommand is true: the search from argv + 2 and the removal of argument 1
// both need at least two entries.
int runExportCommand(int argc, char **argv)
{
    // No window system: pictures are made and written by QtGui's QImage and
    // its format plugins, which need none. A contact sheet's labels are
    // drawn with the system's fonts, which need a QGuiApplication: on the
    // offscreen platform, which needs no display either.
    const bool sheet = std::any_of(argv + 2, argv + argc, [](const char *argument) {
        // The raw arguments are searched because the kind of application has to be settled before
        // the parser runs. Both spellings count: --sheet 4x5 and --sheet=4x5.
        return std::strcmp(argument, "--sheet") == 0 || std::strncmp(argument, "--sheet=", 8) == 0;
    });
    std::unique_ptr<QCoreApplication> application;
    if (sheet) {
        // Has to be set before the application is made, which reads it while it starts.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Without a desktop session Qt warns that it has no runtime folder,
        // which the offscreen platform does not use: not said to a script.
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) {
                if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
                    std::fprintf(stderr, "%s\n", qPrintable(message));
            });
        application = std::make_unique<QGuiApplication>(argc, argv);
        // The filter is in place just while the application is made; later messages take their
        // usual way.
        qInstallMessageHandler(before);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("vidomira"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VIDOMIRA_VERSION));
    // Comes after the application, whose constructor sets the locale from the environment. Numbers
    // read or written by C functions then use a decimal point, also where the user's language has
    // a comma.
    std::setlocale(LC_NUMERIC, "C");

    QStringList arguments = QCoreApplication::arguments();
    // Leaves the program's name first, which the parser skips: vidomira export --json a.mp4
    // becomes vidomira --json a.mp4.
    arguments.removeAt(1); // "export"
    ExportJob job;
    if (const auto ended = readExportCommandLine(arguments, job))
        return *ended;
    // Not before the command line is accepted: until then a signal ends the program in the default
    // way, and nothing has been written.
    catchInterrupts();

    // An empty folder is the current one and needs no making. mkpath also succeeds when the folder
    // is already there.
    if (!job.options.folder.isEmpty() && !QDir().mkpath(job.options.folder)) {
        print(stderr, QStringLiteral("vidomira: Cannot create folder %1.\n").arg(job.options.folder));
        return ExitFramesFailed;
    }

    ProgressBar bar(!job.quiet && ::isatty(STDERR_FILENO));
    bool unreadable = false;
    bool framesFailed = false;
    for (const QString &file : job.files) {
        if (interrupted)
            break;
        const int status = exportFile(file, job, bar);
        // Remembered instead of returned, so that the remaining files still get their turn. The
        // status of an interrupt is not kept here, as the flag itself tells of it.
        unreadable = unreadable || status == ExitUnreadable;
        framesFailed = framesFailed || status == ExitFramesFailed;
    }
    if (interrupted)
        return 128 + interruptSignal;
    // The graver result wins whatever the order of the files: one that ends with 3 and another
    // with 1 give 1.
    return unreadable ? ExitUnreadable : framesFailed ? ExitFramesFailed : ExitWritten;
}
