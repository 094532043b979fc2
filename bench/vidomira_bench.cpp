// SPDX-License-Identifier: GPL-2.0-or-later
// vidomira_bench: runs the real program (its start-up, main window, media-
// player bar and media device) through one scripted use and prints what it
// measured, one "key value" line each, for bench/run_bench.py.
//
//   vidomira_bench startup                 the main window is shown, then the program is left
//   vidomira_bench open FILE               "&buka" picks FILE; the first frame is painted
//   vidomira_bench play FILE               ... then Play until the end; frames shown and dropped
//   vidomira_bench capture FILE AT COUNT   ... Play to AT seconds, Pause, COUNT x "&capture"
//   vidomira_bench step FILE AT PRESSES    ... Play to AT seconds, Pause, then Back and Step
//                                          in the order PRESSES gives them, e.g. BBBSSS
//   vidomira_bench seek FILE XS            ... the frame index read, a click on the seek bar at
//                                          each x (pixels of the bar, comma-separated)
//   vidomira_bench goto FILE FRAMES        ... the frame index read, Ctrl+G answered with #N for
//                                          each frame number N (comma-separated)
//
// Every run goes through the program's own start-up: the steps are run from
// the event loop once the main window has been painted, and every run ends
// with "&keluar" answered Yes and OK, so the program ends as it does for a
// user. The dialogs are answered from a timer, as a user would answer them.
// Times are steady-clock (CLOCK_MONOTONIC) nanoseconds, so the script can set
// them against the moment it started the process.

#include "bench/bench_output.h"
#include "program/app/startup.h"
#include "program/app/window_references.h"
#include "program/main_window/main_window.h"
#include "program/widgets/seek_bar.h"
#include "program/widgets/media_buttons.h"
#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/support/driving_kit.h"

#include <QApplication>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <unistd.h>
#include <sys/resource.h>

// The peers (plain libmpv cores) are measured by a program of their own,
// vidomira_bench_peers (bench/bench_peers.cpp): this driver, which measures
// the program, loads no more libraries than the program does.

namespace {

// How long the driver waits for each thing before it gives up on the run.
constexpr int FirstFrameTimeoutMs = 20000;
constexpr int SettleTimeoutMs = 10000;
constexpr int PressTimeoutMs = 20000;
constexpr int IndexTimeoutMs = 120000;
constexpr int PreviewPaintTimeoutMs = 10000;
// Playing to a position may take this long beyond the position itself.
constexpr int PlayToSlackMs = 20000;
// The longest file it plays to the end.
constexpr int LongestPlayMs = 30 * 60 * 1000;
// How often the driver looks at the playback position while playing to one.
constexpr int PositionPollMs = 10;
// Idle moments that let pending paints through before the next step.
constexpr int LastPaintIdleMs = 200;
constexpr int AfterPauseIdleMs = 300;
constexpr int BetweenCapturesIdleMs = 50;
constexpr int BetweenPressesIdleMs = 100;
// How often the dialogs are looked for: a user's answer is timed from the
// moment it is given, so this only needs to be short against the figures.
constexpr int DialogPollMs = 2;
// A user takes half a second at the least to choose a file in the open dialog
// (a double click on a file in view); the program readies its engine
// meanwhile, as it does for them.
constexpr int ChoosingMs = 500;

// A hash of the picture's pixels, to tell a new frame from the same one drawn again.
size_t pictureHash(const QImage &picture)
{
    if (picture.isNull())
        return 0;
    size_t hash = 1;
    const qsizetype rowBytes = qsizetype(picture.width()) * picture.depth() / 8;
    for (int y = 0; y < picture.height(); ++y)
        hash = qHashBits(picture.constScanLine(y), rowBytes, hash);
    return hash;
}

// Counts the paints of one widget; optionally notes when each paint has
// reached the screen (the zero timer fires once the repaint, flush
// included, is over).
class PaintWatcher : public QObject
{
public:
    PaintWatcher(QWidget *widget, bool timeFlush, std::function<void()> onPaint = {})
        : m_widget(widget), m_timeFlush(timeFlush), m_onPaint(std::move(onPaint))
    {
        widget->installEventFilter(this);
    }

    int paints = 0;
    qint64 flushedAt = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_widget && event->type() == QEvent::Paint) {
            ++paints;
            if (m_onPaint)
                m_onPaint();
            if (m_timeFlush)
                QTimer::singleShot(0, this, [this] { flushedAt = nowNs(); });
        }
        return false;
    }

private:
    QWidget *m_widget;
    bool m_timeFlush;
    std::function<void()> m_onPaint;
};

struct Options
{
    QString mode;
    QString file;
    double at = 0;
    int count = 1;
    QString presses; // step: B for Back, S for Step, in order
    QStringList list; // seek: the bar's x; goto: frame numbers
};
Options options;
bool failed = false;

MediaDevice &device() { return Form1->device(); }
QToolButton *barButton(MediaButton which) { return Form1->MediaPlayer1()->button(which); }

// The moments the driver's answers were given.
qint64 chosenAt = 0;      // the open dialog was answered with the file
qint64 farewellOkAt = 0;  // the farewell box's OK was clicked

void fail(const QString &why)
{
    say("error", why);
    failed = true;
}

// "&keluar", answered Yes and OK: the program ends as it does for a user.
void leave()
{
    answerModals({pressButton(QStringLiteral("&Yes")), [](QWidget *farewell) {
        farewellOkAt = nowNs();
        pressButton(QStringLiteral("OK"))(farewell);
    }});
    Form1->Button5()->click();
    if (!allModalsAnswered()) {
        clearModalAnswers();
        fail(QStringLiteral("the exit command did not ask and say goodbye"));
    }
    say("farewell_ok_ns", farewellOkAt);
}

// "&buka" with the open dialog answered with the file, as a user does: the
// whole path in the name field, then Enter. True when it opened.
bool openThroughDialog(const QString &path)
{
    answerModal([path](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QLineEdit *name = fileNameField(files);
        if (!name) {
            dialog->close();
            return;
        }
        QTest::qWait(ChoosingMs);
        name->setText(path);
        chosenAt = nowNs();
        static_cast<QDialog *>(files)->accept(); // as Enter in the name field does
    });
    MessageBoxes boxes;
    Form1->Button2()->click();
    if (!allModalsAnswered()) {
        clearModalAnswers();
        fail(QStringLiteral("the open dialog did not come up"));
        return false;
    }
    if (!boxes.errors().isEmpty()) {
        fail(boxes.errors().join(QLatin1String(" | ")));
        return false;
    }
    if (!device().isOpen()) {
        fail(QStringLiteral("the file did not open"));
        return false;
    }
    return true;
}

QWidget *videoSurface()
{
    return Form1->findChild<QWidget *>(QStringLiteral("VideoSurface"));
}

// Opens the file and waits until its first frame has been painted in the
// video area; reports the time from the chosen path to that paint.
struct OpenedFile
{
    std::unique_ptr<PaintWatcher> surface;
    qint64 firstFramePaintedAt = 0;
    qint64 firstFrameRenderedAt = 0;
};

bool openAndShowFirstFrame(OpenedFile &opened, bool timeEachPaint,
                           std::function<void()> onSurfacePaint = {})
{
    QMetaObject::Connection rendered = QObject::connect(&device(), &MediaDevice::frameChanged, [&] {
        if (!opened.firstFrameRenderedAt && !device().frame().isNull())
            opened.firstFrameRenderedAt = nowNs();
    });
    const bool ok = openThroughDialog(options.file);
    const qint64 commandDone = nowNs();
    if (!ok) {
        QObject::disconnect(rendered);
        return false;
    }
    QWidget *surface = videoSurface();
    if (!surface) {
        QObject::disconnect(rendered);
        fail(QStringLiteral("the open file shows no picture"));
        return false;
    }
    // The surface is made by the open command, after the file has opened;
    // nothing has been painted on it before the event loop runs again.
    opened.surface = std::make_unique<PaintWatcher>(surface, timeEachPaint, [&opened, onSurfacePaint] {
        if (!opened.firstFramePaintedAt && !device().frame().isNull())
            QTimer::singleShot(0, [&opened] {
                if (!opened.firstFramePaintedAt)
                    opened.firstFramePaintedAt = nowNs();
            });
        if (onSurfacePaint)
            onSurfacePaint();
    });
    const bool shown = waitUntil([&] { return opened.firstFramePaintedAt != 0; }, FirstFrameTimeoutMs);
    QObject::disconnect(rendered);
    if (!shown) {
        fail(QStringLiteral("no frame was painted within %1 ms").arg(FirstFrameTimeoutMs));
        return false;
    }
    const qint64 chosen = chosenAt;
    sayMs("open_command_ms", msBetween(chosen, commandDone));
    sayMs("first_frame_rendered_ms", msBetween(chosen, opened.firstFrameRenderedAt));
    sayMs("first_frame_ms", msBetween(chosen, opened.firstFramePaintedAt));
    if (!waitUntil([] { return device().isSettled(); }, SettleTimeoutMs))
        fail(QStringLiteral("the media device did not settle after opening"));
    return !failed;
}

// Play from the first frame to the end, counting the frames that were
// rendered and the frames that reached the video area.
void playToEnd()
{
    // Each frame is hashed once, when it is rendered; a paint shows the
    // frame rendered last.
    size_t current = 0, lastPainted = 0;
    int rendered = 0, distinctRendered = 0, distinctPainted = 0;
    QObject::connect(&device(), &MediaDevice::frameChanged, [&] {
        const QImage frame = device().frame();
        if (frame.isNull())
            return;
        const size_t hash = pictureHash(frame);
        ++rendered;
        if (hash != current)
            ++distinctRendered;
        current = hash;
    });
    OpenedFile opened;
    if (!openAndShowFirstFrame(opened, false, [&] {
            if (current && current != lastPainted)
                ++distinctPainted;
            lastPainted = current;
        }))
        return;

    const qint64 expected = device().diagnosticsBlocking().framesExpected;
    bool stopped = false;
    QObject::connect(&device(), &MediaDevice::modeChanged, [&](MediaDevice::Mode mode) {
        if (mode == MediaDevice::Mode::Stopped)
            stopped = true;
    });
    const qint64 started = nowNs();
    barButton(MediaButton::Play)->click();
    if (device().mode() != MediaDevice::Mode::Playing) {
        fail(QStringLiteral("Play did not start playing"));
        return;
    }
    if (!waitUntil([&] { return stopped; }, LongestPlayMs))
        fail(QStringLiteral("playback did not reach the end"));
    const qint64 ended = nowNs();
    // Let the last frame's paint through before counting.
    idleFor(LastPaintIdleMs);
    sayMs("play_wall_ms", msBetween(started, ended));
    say("frames_expected", expected);
    say("frames_rendered", rendered);
    say("frames_rendered_distinct", distinctRendered);
    say("surface_paints", opened.surface->paints);
    say("frames_painted_distinct", distinctPainted);
    say("frames_dropped", expected > 0 ? qMax<qint64>(0, expected - distinctPainted) : -1);
    const MediaDevice::Diagnostics engine = device().diagnosticsBlocking();
    say("engine_frame_drop_count", engine.framesDropped);
    say("engine_decoder_frame_drop_count", engine.decoderFramesDropped);
    say("decoding_threads", engine.decodingThreads);
}

// Play until the position reaches seconds, then Pause and let every
// pending frame be painted.
bool playTo(double seconds)
{
    barButton(MediaButton::Play)->click();
    const bool reached = waitUntil([&] { return device().positionBlocking() >= seconds; },
                                   int(seconds * 1000) + PlayToSlackMs, PositionPollMs);
    barButton(MediaButton::Pause)->click();
    if (!reached) {
        fail(QStringLiteral("playback did not reach %1 s").arg(seconds));
        return false;
    }
    if (!waitUntil([] { return device().isSettled(); }, SettleTimeoutMs)) {
        fail(QStringLiteral("the media device did not settle after Pause"));
        return false;
    }
    idleFor(AfterPauseIdleMs);
    return true;
}

void captureRepeatedly()
{
    OpenedFile opened;
    if (!openAndShowFirstFrame(opened, false) || !playTo(options.at))
        return;
    say("position", QString::number(device().positionBlocking(), 'f', 6));
    PaintWatcher preview(Form1->Image1(), true);
    for (int i = 0; i < options.count; ++i) {
        const qint64 clicked = nowNs();
        Form1->Button3()->click();
        if (!waitUntil([&] { return preview.flushedAt > clicked; }, PreviewPaintTimeoutMs)) {
            fail(QStringLiteral("the preview was not painted"));
            return;
        }
        sayMs("capture_ms", msBetween(clicked, preview.flushedAt));
        idleFor(BetweenCapturesIdleMs);
    }
}

// When the device last drew a frame and last settled (monotonic ns), watched
// for as long as this lives.
class DeviceMoments
{
public:
    DeviceMoments()
        : m_frame(QObject::connect(&device(), &MediaDevice::frameChanged, [this] { frame = nowNs(); }))
        , m_settled(QObject::connect(&device(), &MediaDevice::settled, [this] { settled = nowNs(); }))
    {
    }
    ~DeviceMoments()
    {
        QObject::disconnect(m_frame);
        QObject::disconnect(m_settled);
    }
    DeviceMoments(const DeviceMoments &) = delete;
    DeviceMoments &operator=(const DeviceMoments &) = delete;

    qint64 frame = 0;
    qint64 settled = 0;

private:
    QMetaObject::Connection m_frame, m_settled;
};

// Waits until the device has settled on a new frame, drawn and painted,
// after since; returns the milliseconds from since, or -1.
double paintedAfter(qint64 since, const OpenedFile &opened, const DeviceMoments &moments)
{
    const bool done = waitUntil([&] {
        return device().isSettled() && moments.settled > since && moments.frame > since
               && opened.surface->flushedAt > moments.frame;
    }, PressTimeoutMs);
    return done ? msBetween(since, qMax(moments.settled, opened.surface->flushedAt)) : -1;
}

// Clicks a bar button and waits until the device has carried it out and its
// new frame has been painted; returns the milliseconds that took, or -1.
double timedPress(MediaButton which, const OpenedFile &opened, const DeviceMoments &moments)
{
    const qint64 clicked = nowNs();
    barButton(which)->click();
    const double ms = paintedAfter(clicked, opened, moments);
    if (ms < 0)
        fail(QStringLiteral("%1 did not finish with a painted frame").arg(mediaButtonName(which)));
    return ms;
}

// Presses Back (B) and Step (S) in the order given, from the position the
// playback was paused at; reports each press's time and the position after it.
void pressInTurn()
{
    OpenedFile opened;
    say("played_frames_kept", MediaDevice::PlayedFramesKept);
    if (!openAndShowFirstFrame(opened, true) || !playTo(options.at))
        return;
    say("position", QString::number(device().positionBlocking(), 'f', 6));
    DeviceMoments moments;
    for (int i = 0; i < options.presses.size() && !failed; ++i) {
        const bool back = options.presses[i] == u'B';
        const double ms = timedPress(back ? MediaButton::Back : MediaButton::Step, opened, moments);
        if (ms < 0)
            return;
        say("press", QStringLiteral("%1 %2 %3 %4").arg(i).arg(back ? QStringLiteral("B") : QStringLiteral("S"))
                         .arg(ms, 0, 'f', 3).arg(device().positionBlocking(), 0, 'f', 3));
        idleFor(BetweenPressesIdleMs);
    }
}

// Opens the file and waits, as a user looking at the first frame would,
// until its frame index has been read; reports how long that took.
bool openIndexed(OpenedFile &opened)
{
    if (!openAndShowFirstFrame(opened, true))
        return false;
    const qint64 shown = opened.firstFramePaintedAt;
    if (!waitUntil([] { return !device().framePositionBlocking().indexing; }, IndexTimeoutMs, PositionPollMs)) {
        fail(QStringLiteral("the frame index was not read within %1 ms").arg(IndexTimeoutMs));
        return false;
    }
    sayMs("index_after_first_frame_ms", msBetween(shown, nowNs()));
    say("frame_count", device().framePositionBlocking().frameCount);
    idleFor(AfterPauseIdleMs);
    return true;
}

// Clicks the seek bar at each x; reports each click's time to the frame
// painted and where it landed, for the peer to seek to the same time.
void clickSeekBar()
{
    OpenedFile opened;
    if (!openIndexed(opened))
        return;
    DeviceMoments moments;
    SeekBar *bar = Form1->SeekBar1();
    for (const QString &x : options.list) {
        const QPoint at(x.toInt(), bar->height() / 2);
        const qint64 clicked = nowNs();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
        const double ms = paintedAfter(clicked, opened, moments);
        if (ms < 0) {
            fail(QStringLiteral("the click at %1 did not end with a painted frame").arg(x));
            return;
        }
        const MediaDevice::FramePosition landed = device().framePositionBlocking();
        say("seek_click", QStringLiteral("%1 %2 %3 %4").arg(x).arg(ms, 0, 'f', 3)
                              .arg(landed.seconds, 0, 'f', 6).arg(landed.frame));
        idleFor(BetweenPressesIdleMs);
    }
}

// Ctrl+G, the "Go to" dialog answered with #N for each frame N; each is
// timed from the answer (Enter) to the frame painted.
void goToFrames()
{
    OpenedFile opened;
    if (!openIndexed(opened))
        return;
    DeviceMoments moments;
    for (const QString &frame : options.list) {
        // Keys go to the active window; with no window manager to hand the
        // activation back after the dialog, the driver does.
        Form1->activateWindow();
        if (!QTest::qWaitForWindowActive(Form1)) {
            fail(QStringLiteral("the main window did not become active for the keys"));
            return;
        }
        qint64 answered = 0;
        answerModal([&answered, frame](QWidget *dialog) {
            const QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
            if (fields.size() != 1) {
                dialog->close();
                return;
            }
            fields.front()->setText(QLatin1Char('#') + frame);
            answered = nowNs();
            QTest::keyClick(fields.front(), Qt::Key_Return);
        });
        const qint64 pressed = nowNs();
        QTest::keyClick(Form1->Button1(), Qt::Key_G, Qt::ControlModifier);
        if (!allModalsAnswered() || answered == 0) {
            clearModalAnswers();
            fail(QStringLiteral("Ctrl+G brought up no dialog"));
            return;
        }
        const double ms = paintedAfter(answered, opened, moments);
        if (ms < 0) {
            fail(QStringLiteral("going to #%1 did not end with a painted frame").arg(frame));
            return;
        }
        const MediaDevice::FramePosition landed = device().framePositionBlocking();
        if (landed.frame != frame.toLongLong())
            fail(QStringLiteral("going to #%1 landed on frame %2").arg(frame).arg(landed.frame));
        say("go_to", QStringLiteral("%1 %2 %3 %4").arg(frame).arg(ms, 0, 'f', 3)
                         .arg(msBetween(pressed, answered), 0, 'f', 3).arg(landed.seconds, 0, 'f', 6));
        idleFor(BetweenPressesIdleMs);
    }
}

void runSteps()
{
    if (options.mode == QLatin1String("open")) {
        OpenedFile opened;
        openAndShowFirstFrame(opened, false);
    } else if (options.mode == QLatin1String("play")) {
        playToEnd();
    } else if (options.mode == QLatin1String("capture")) {
        captureRepeatedly();
    } else if (options.mode == QLatin1String("step")) {
        pressInTurn();
    } else if (options.mode == QLatin1String("seek")) {
        clickSeekBar();
    } else if (options.mode == QLatin1String("goto")) {
        goToFrames();
    }
    if (Form1->isVisible()) {
        say("leaving_ns", nowNs());
        leave();
    }
    if (Form1->isVisible()) {
        fail(QStringLiteral("the main window did not close"));
        Form1->close();
    }
}

// Installed when the program's application object is made: waits for the
// main window's first paint, notes the time, then runs the steps.
class StartWatcher : public QObject
{
protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && Form1 && object == Form1 && !m_seen) {
            m_seen = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, [] {
                say("shown_ns", nowNs());
                setModalPollInterval(DialogPollMs);
                runSteps();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void watchStart()
{
    static StartWatcher *watcher = nullptr;
    // The program reads its command line through a short-lived core
    // application before its own application exists; only the latter runs
    // the windows.
    if (watcher || options.mode.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    watcher = new StartWatcher;
    qApp->installEventFilter(watcher);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: vidomira_bench startup\n"
                 "       vidomira_bench open|play FILE\n"
                 "       vidomira_bench capture FILE AT_SECONDS COUNT\n"
                 "       vidomira_bench step FILE AT_SECONDS PRESSES   (PRESSES: B for Back, S for Step)\n"
                 "       vidomira_bench seek FILE X,X,...   (x: pixels of the seek bar)\n"
                 "       vidomira_bench goto FILE N,N,...   (N: frame numbers)\n");
    return 2;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchStart)

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    options.mode = QString::fromLocal8Bit(argv[1]);
    const bool needsFile = options.mode != QLatin1String("startup");
    const bool needsPosition = options.mode == QLatin1String("capture") || options.mode == QLatin1String("step");
    const bool needsList = options.mode == QLatin1String("seek") || options.mode == QLatin1String("goto");
    const QStringList known{QStringLiteral("startup"), QStringLiteral("open"),    QStringLiteral("play"),
                            QStringLiteral("capture"), QStringLiteral("step"),    QStringLiteral("seek"),
                            QStringLiteral("goto")};
    if (!known.contains(options.mode))
        return usage();
    int next = 2;
    if (needsFile) {
        if (argc <= next)
            return usage();
        options.file = QString::fromLocal8Bit(argv[next++]);
    }
    if (needsList) {
        if (argc <= next)
            return usage();
        options.list = QString::fromLocal8Bit(argv[next++]).split(u',', Qt::SkipEmptyParts);
        for (const QString &item : options.list) {
            bool ok = false;
            if (item.toDouble(&ok) < 0 || !ok)
                return usage();
        }
        if (options.list.isEmpty())
            return usage();
    }
    if (needsPosition) {
        if (argc <= next + 1)
            return usage();
        bool okAt = false, okCount = true;
        options.at = QString::fromLocal8Bit(argv[next++]).toDouble(&okAt);
        const QString last = QString::fromLocal8Bit(argv[next++]);
        if (options.mode == QLatin1String("step")) {
            options.presses = last;
            okCount = !last.isEmpty() && last.count(u'B') + last.count(u'S') == last.size();
        } else {
            options.count = last.toInt(&okCount);
            okCount = okCount && options.count >= 1;
        }
        if (!okAt || !okCount || options.at < 0)
            return usage();
    }

    // The program itself; its arguments are not looked at.
    int programArgc = 1;
    const int code = runProgram(programArgc, argv);
    say("ended_ns", nowNs());
    // The media engine runs in processes of the device's own, one a file,
    // each reaped when its file closes: their CPU time is in what waiting
    // for this driver reports, their memory is not (that says the larger of
    // the driver's peak and theirs). The peaks of both, to be added up.
    rusage self{}, engines{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &engines);
    say("maxrss_self_kb", qint64(self.ru_maxrss));
    say("maxrss_engine_kb", qint64(engines.ru_maxrss));
    return failed ? 2 : code;
}
