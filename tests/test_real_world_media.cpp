// SPDX-License-Identifier: GPL-2.0-or-later
// Videos in the shapes users already have (phones, cameras, DVDs, old PCs,
// editing software), opened through the real open dialog and worked with the
// real media-player bar, each frame shown compared with the frame ffmpeg
// decodes: the right frame, upright, in ffmpeg's colours, before and after
// playing. Each file runs in a child process of this test with a watchdog,
// so a file that crashes or hangs the engine is seen as that.
//
// The everyday run takes the rows marked for it; VIDOMIRA_REAL_WORLD_ALL=1
// (`make realworld`) takes the whole table.

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "program/widgets/picture_box.h"
#include "tests/hostile/child_program.h"
#include "tests/support/driving_kit.h"
#include "tests/real_world/real_world_corpus.h"
#include "tests/real_world/reference_frames.h"
#include "tests/support/test_videos.h"

#include <QDir>
#include <QLabel>
#include <QFile>
#include <QMetaEnum>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(RealWorldCorpus::Shape)
Q_DECLARE_METATYPE(QList<MediaButton>)

namespace {

// A whole walk through one file, open and ten rows of clicks, each waited
// for, with four stretches of playing: on a busy machine over a minute for
// the 4096 x 4096 source, whose every frame is 50 MB to decode.
constexpr int WatchdogMs = 180000;
// How long each stretch of playing lasts before it is paused or stopped:
// about a third of a corpus file.
constexpr int PlayMs = 400;
// The mean difference, in levels, up to which a frame shown counts as the
// frame ffmpeg decodes. The engine scales with a sharper filter than
// ffmpeg's default, which tells most on fine detail scaled down far (a
// 4096-pixel row into 200, text in 1280 x 720): up to 13 levels seen.
// Neighbouring frames of the corpus differ by 60 levels and more.
constexpr double CloseLevels = 20.0;
// How far the colours of flat areas may be from ffmpeg's conversion.
constexpr int ColourLevels = 6;
// How far any 8 x 8 block of a picture with fine detail may be from ffmpeg's
// scaling by its Lanczos filter. Scaled without filtering, the corpus's
// grid 20 times smaller beats into bands 60 levels and more off; the
// engine's averaging and ffmpeg's filters stay within a few levels.
constexpr double MoireLevels = 12.0;
// How far, in pixels either way, the colour detail of a picture turned
// upright may lie from that of ffmpeg's picture turned then scaled. The
// engine's renderer draws it half a pixel left of and above the brightness
// (measured 0.45 to 0.5 here); put back, it lies within a hundredth.
constexpr double ColourPlacementPixels = 0.15;

// Which frame a capture should show: from the first frame, so many steps on
// (at most to the last frame), then so many back (at most to the first); or
// so many back from the last frame.
struct Expected
{
    QString label;
    bool fromLast;
    int on;
    int back;

    int frame(int count) const
    {
        const int last = count - 1;
        return std::max(0, (fromLast ? last : std::min(on, last)) - back);
    }
};

void press(MediaButton button, bool &settled)
{
    QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
    settled = Program::waitSettled() && settled;
}

void pressAll(std::initializer_list<MediaButton> buttons, bool &settled)
{
    for (MediaButton button : buttons)
        press(button, settled);
}

void playFor(MediaButton ending, bool &settled)
{
    press(MediaButton::Play, settled);
    QTest::qWait(PlayMs);
    press(ending, settled);
}

// Clicks the buttons one after the other as quickly as a user can, then
// waits until the last has been carried out. A request given up because its
// frame never came drops those behind it, and the mode they set is not
// reached.
void clickAll(std::initializer_list<MediaButton> buttons, bool &settled)
{
    for (MediaButton button : buttons)
        QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
    settled = Program::waitSettled() && settled;
}

// The child: opens the file through "&buka", then works the bar as a user
// would and captures the frame shown after each row of clicks, saving each
// capture as <label>.png in the folder named on the argument's second line.
// Reports "opened" (1 or 0), "error" (the error box's text), "settled" (1
// when every click settled), "captures" (the labels, in order), for each
// capture "named-<label>" (the frame number the preview's label names),
// and "mode-<label>" (the mode after a quick row of clicks before it).
int walkThroughFile(const QString &argument)
{
    const QStringList lines = argument.split(u'\n');
    const QString path = lines.value(0);
    const QDir out(lines.value(1));
    Program::start();
    const QString error = Program::openThroughDialog(path);
    Child::report(QStringLiteral("error"), error);
    Child::report(QStringLiteral("opened"), Program::device().isOpen() ? "1" : "0");
    if (!Program::device().isOpen()) {
        Program::stop();
        return 0;
    }
    // The frame numbers are exact once the frame times are read.
    bool settled
        = waitUntil([] { return !Program::device().framePositionBlocking().indexing; }, Program::SettleTimeoutMs);
    QStringList labels;
    static const QRegularExpression named(QStringLiteral("^frame (\\d+) "));
    auto capture = [&](const QString &label) {
        QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
        if (Form1->captureBitmap())
            Form1->captureBitmap()->save(out.filePath(label + ".png"));
        labels << label;
        Child::report("named-" + label, named.match(Form1->CaptureLabel1()->text()).captured(1));
    };
    // The mode after a quick row of clicks, as "mode-<label>".
    auto reportMode = [](const QString &label) {
        const MediaDevice::Mode mode = Program::device().mode();
        Child::report("mode-" + label, QString::fromLatin1(QMetaEnum::fromType<MediaDevice::Mode>().valueToKey(int(mode))));
    };
    using B = MediaButton;
    capture("open");
    pressAll({B::Step, B::Step, B::Step}, settled);
    capture("step-3");
    pressAll({B::Back, B::Back}, settled);
    capture("back-2");
    press(B::Next, settled);
    capture("next");
    press(B::Back, settled);
    capture("next-back");
    press(B::Prev, settled);
    capture("prev");
    // Playing, then paused: to the start, then the end.
    playFor(B::Pause, settled);
    press(B::Prev, settled);
    capture("pause-prev");
    press(B::Next, settled);
    capture("pause-prev-next");
    // Playing, then paused: stepping from the start, then the end.
    press(B::Prev, settled);
    playFor(B::Pause, settled);
    clickAll({B::Prev, B::Step, B::Step, B::Back}, settled);
    capture("pause-step-back");
    reportMode("pause-step-back");
    press(B::Next, settled);
    capture("pause-step-back-next");
    // Playing, then stopped.
    press(B::Prev, settled);
    playFor(B::Stop, settled);
    press(B::Prev, settled);
    capture("stop-prev");
    pressAll({B::Step, B::Step, B::Step}, settled);
    capture("stop-step-3");
    press(B::Back, settled);
    capture("stop-back");
    press(B::Next, settled);
    capture("stop-next");
    // Quickly to the start, to the end, and a frame back, paused.
    clickAll({B::Prev, B::Next, B::Back}, settled);
    capture("quick-prev-next-back");
    reportMode("quick-prev-next-back");
    Child::report(QStringLiteral("settled"), settled ? "1" : "0");
    Child::report(QStringLiteral("captures"), labels.join(u','));
    Program::stop();
    return 0;
}

const QList<Expected> &expectedCaptures()
{
    static const QList<Expected> all{
        {"open", false, 0, 0},
        {"step-3", false, 3, 0},
        {"back-2", false, 3, 2},
        {"next", true, 0, 0},
        {"next-back", true, 0, 1},
        {"prev", false, 0, 0},
        {"pause-prev", false, 0, 0},
        {"pause-prev-next", true, 0, 0},
        {"pause-step-back", false, 2, 1},
        {"pause-step-back-next", true, 0, 0},
        {"stop-prev", false, 0, 0},
        {"stop-step-3", false, 3, 0},
        {"stop-back", false, 3, 1},
        {"stop-next", true, 0, 0},
        {"quick-prev-next-back", true, 0, 1},
    };
    return all;
}

void registerScenarios()
{
    Child::add(QStringLiteral("walk"), walkThroughFile);
    Child::add(QStringLiteral("open"), Child::openAndExercise);
}

// What a capture shows against ffmpeg's frames: its difference from the
// expected frame and from the frames either side of it.
QString judge(const QImage &shown, const QList<QImage> &frames, int expected)
{
    const double here = ReferenceFrames::difference(shown, frames[expected]);
    QString verdict;
    if (here > CloseLevels)
        verdict = QStringLiteral("differs from frame %1 by %2 levels").arg(expected).arg(here, 0, 'f', 1);
    for (int neighbour : {expected - 1, expected + 1}) {
        if (neighbour < 0 || neighbour >= frames.size())
            continue;
        const double there = ReferenceFrames::difference(shown, frames[neighbour]);
        if (there <= here)
            verdict += QStringLiteral(" nearer frame %1 (%2) than frame %3 (%4)")
                           .arg(neighbour).arg(there, 0, 'f', 1).arg(expected).arg(here, 0, 'f', 1);
    }
    return verdict;
}

} // namespace

class TestRealWorldMedia : public QObject
{
    Q_OBJECT

private slots:
    void corpus_data();
    void corpus();
    void portraitPhoneVideoAsReported();
    void cameraMjpegColours();
    void quickTimeCodecIdInMatroska();
    void nextAfterPlayingOnIntraOnlyAvi_data();
    void nextAfterPlayingOnIntraOnlyAvi();
};

void TestRealWorldMedia::corpus_data()
{
    QTest::addColumn<RealWorldCorpus::Shape>("shape");
    const bool all = qEnvironmentVariableIntValue("VIDOMIRA_REAL_WORLD_ALL") != 0;
    for (const RealWorldCorpus::Shape &shape : RealWorldCorpus::shapes()) {
        if (all || shape.everyday)
            QTest::newRow(qPrintable(shape.name)) << shape;
    }
}

void TestRealWorldMedia::corpus()
{
    QFETCH(RealWorldCorpus::Shape, shape);
    const QString path = RealWorldCorpus::make(shape);
    QString error;
    const QList<QImage> frames = ReferenceFrames::decode(path, &error);
    QVERIFY2(shape.frames > 0 ? frames.size() == shape.frames : frames.size() > 4,
             qPrintable(QStringLiteral("ffmpeg decodes %1 frames of %2: %3")
                            .arg(frames.size()).arg(shape.fileName, error)));
    // ffmpeg's pictures by a filter that leaves no moiré.
    const QList<QImage> filtered = shape.fineDetail ? ReferenceFrames::decode(path, &error, "lanczos") : frames;
    QCOMPARE(filtered.size(), frames.size());
    // ffmpeg's pictures with the colour of every pixel worked out, not of
    // pairs of pixels, to place the colour detail against.
    const QList<QImage> fullColour = shape.comparePlacement
                                       ? ReferenceFrames::decode(path, &error, "bicubic+full_chroma_int+accurate_rnd")
                                       : frames;
    QCOMPARE(fullColour.size(), frames.size());

    QTemporaryDir captures;
    QVERIFY(captures.isValid());
    const Child::Outcome run = Child::run(QStringLiteral("walk"), path + '\n' + captures.path(), WatchdogMs);
    QVERIFY2(run.cleanExit(), qPrintable(run.describe()));
    QVERIFY2(run.value("opened") == QLatin1String("1"), qPrintable("refused: " + run.value("error")));
    QCOMPARE(run.value("settled"), QStringLiteral("1"));

    QStringList wrong, misnamed;
    for (const Expected &expected : expectedCaptures()) {
        const QImage shown(QDir(captures.path()).filePath(expected.label + ".png"));
        if (shown.isNull()) {
            wrong << expected.label + ": no capture";
            continue;
        }
        const int frame = expected.frame(int(frames.size()));
        const QString verdict = judge(shown, frames, frame);
        if (!verdict.isEmpty())
            wrong << expected.label + ": " + verdict;
        const QString named = run.value("named-" + expected.label);
        if (named != QString::number(frame))
            misnamed << QStringLiteral("%1: labelled frame %2, not %3").arg(expected.label, named).arg(frame);
        // Moiré is looked for in the right frame only.
        const bool blocks = shape.fineDetail && verdict.isEmpty();
        const double worstBlock = blocks ? ReferenceFrames::worstBlockDifference(filtered[frame], shown) : 0;
        if (worstBlock > MoireLevels)
            wrong << QStringLiteral("%1: an 8 x 8 block %2 levels from ffmpeg's Lanczos scaling of frame %3 (moiré)")
                         .arg(expected.label).arg(worstBlock, 0, 'f', 1).arg(frame);
        const QPoint shift = shape.comparePlacement ? ReferenceFrames::nearestShift(frames[frame], shown) : QPoint();
        if (!shift.isNull())
            wrong << QStringLiteral("%1: nearest frame %2 moved by %3, %4 pixels")
                         .arg(expected.label).arg(frame).arg(shift.x()).arg(shift.y());
        const QPointF colour = shape.comparePlacement && verdict.isEmpty()
                                   ? ReferenceFrames::colourShift(fullColour[frame], shown)
                                   : QPointF();
        if (std::abs(colour.x()) > ColourPlacementPixels || std::abs(colour.y()) > ColourPlacementPixels)
            wrong << QStringLiteral("%1: the colour of frame %2 lies %3, %4 pixels off")
                         .arg(expected.label).arg(frame).arg(colour.x(), 0, 'f', 2).arg(colour.y(), 0, 'f', 2);
        if (expected.label == QLatin1String("open") && shape.compareColours) {
            const auto colours = ReferenceFrames::compareFlatAreas(frames[0], shown);
            if (colours.flatBlocks < 20 || colours.worstLevels > ColourLevels)
                wrong << QStringLiteral("colours: %1 flat blocks, %2 levels off at %3")
                             .arg(colours.flatBlocks).arg(colours.worstLevels).arg(colours.worstAt);
        }
    }
    // Each quick row ends paused, unless a request in it was given up and
    // dropped those behind it.
    for (const QString &row : {QStringLiteral("pause-step-back"), QStringLiteral("quick-prev-next-back")}) {
        if (run.value("mode-" + row) != QLatin1String("Paused"))
            wrong << QStringLiteral("%1: %2 after the clicks, not Paused").arg(row, run.value("mode-" + row));
    }
    const QByteArray knownFault = shape.knownFault.toUtf8();
    if (!knownFault.isEmpty())
        QEXPECT_FAIL("", knownFault.constData(), Continue);
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 (%2 frames):\n  ").arg(shape.standsFor).arg(frames.size())
                                         + wrong.join(QLatin1String("\n  "))));
    const QByteArray knownLabelFault = shape.knownLabelFault.toUtf8();
    if (!knownLabelFault.isEmpty())
        QEXPECT_FAIL("", knownLabelFault.constData(), Continue);
    QVERIFY2(misnamed.isEmpty(), qPrintable(QStringLiteral("%1 (%2 frames), the captures' labels:\n  ")
                                                .arg(shape.standsFor).arg(frames.size())
                                            + misnamed.join(QLatin1String("\n  "))));
}

void TestRealWorldMedia::portraitPhoneVideoAsReported()
{
    // A landscape recording with the rotation a phone held upright writes,
    // made as the report made it. It used to abort the whole program as the
    // first frame was drawn.
    const QString landscape = TestVideos::make(
        "reported-landscape.mp4", {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=5", "-c:v", "libx264"});
    const QString portrait = TestVideos::make("reported-portrait.mp4",
                                              {"-i", landscape, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    const Child::Outcome run = Child::run(QStringLiteral("open"), portrait, WatchdogMs);
    QVERIFY2(run.cleanExit(), qPrintable(run.describe()));
    QCOMPARE(run.value("outcome"), QStringLiteral("opened"));
    QCOMPARE(run.value("picture"), QStringLiteral("1"));
    QCOMPARE(run.value("exercised"), QStringLiteral("1"));

    // Upright: nearer ffmpeg's picture after its own rotation than to that
    // picture turned any other way.
    QString error;
    const QList<QImage> frames = ReferenceFrames::decode(portrait, &error);
    QVERIFY2(!frames.isEmpty(), qPrintable(error));
    QTemporaryDir captures;
    const Child::Outcome walk = Child::run(QStringLiteral("walk"), portrait + '\n' + captures.path(), WatchdogMs);
    QVERIFY2(walk.cleanExit(), qPrintable(walk.describe()));
    const QImage shown(QDir(captures.path()).filePath("open.png"));
    QVERIFY(!shown.isNull());
    const double upright = ReferenceFrames::difference(shown, frames[0]);
    for (int degrees : {90, 180, 270}) {
        const QImage turned = frames[0].transformed(QTransform().rotate(degrees));
        const double other = ReferenceFrames::difference(shown, turned);
        QVERIFY2(upright * 3 < other, qPrintable(QStringLiteral("%1 levels from upright, %2 from turned %3")
                                                   .arg(upright).arg(other).arg(degrees)));
    }
}

void TestRealWorldMedia::cameraMjpegColours()
{
    // A camera's full-range BT.601 motion JPEG, made as the report made it:
    // the bars of ffmpeg's test picture come out in their own colours.
    const QString camera = TestVideos::make(
        "reported-camera.avi", {"-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=4", "-c:v", "mjpeg", "-q:v", "3"});
    QString error;
    const QList<QImage> frames = ReferenceFrames::decode(camera, &error);
    QVERIFY2(!frames.isEmpty(), qPrintable(error));

    Program::start();
    QCOMPARE(Program::openThroughDialog(camera), QString());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    QVERIFY(Form1->captureBitmap());
    const QImage captured = *Form1->captureBitmap();
    Program::stop();

    // The red, green, blue, magenta and cyan bars, left to right across the
    // upper half.
    struct Bar { int x; QColor colour; };
    for (const Bar &bar : {Bar{12, QColor(255, 0, 0)}, Bar{50, QColor(0, 255, 0)}, Bar{80, QColor(255, 255, 0)},
                           Bar{150, QColor(255, 0, 255)}, Bar{185, QColor(0, 255, 255)}}) {
        const QColor shown = captured.pixelColor(bar.x, 50);
        const bool near = qAbs(shown.red() - bar.colour.red()) <= ColourLevels
                          && qAbs(shown.green() - bar.colour.green()) <= ColourLevels
                          && qAbs(shown.blue() - bar.colour.blue()) <= ColourLevels;
        QVERIFY2(near, qPrintable(QStringLiteral("bar at %1 shows %2 for %3")
                                      .arg(bar.x).arg(shown.name(), bar.colour.name())));
    }
    const auto colours = ReferenceFrames::compareFlatAreas(frames[0], captured);
    QVERIFY(colours.flatBlocks >= 100);
    QVERIFY2(colours.worstLevels <= ColourLevels, qPrintable(colours.worstAt));
}

void TestRealWorldMedia::quickTimeCodecIdInMatroska()
{
    // Cinepak in Matroska, as old games' and CD-ROMs' videos are converted:
    // the track's codec id is V_QUICKTIME, which the engine's own Matroska
    // reader does not know. The file opens through FFmpeg's reader and shows
    // ffmpeg's first frame.
    const QString path = TestVideos::make(
        "quicktime-id.mkv", {"-f", "lavfi", "-i", RealWorldCorpus::pattern("160x120", "15", 1), "-c:v", "cinepak"});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("V_QUICKTIME"));
    QString error;
    const QList<QImage> frames = ReferenceFrames::decode(path, &error);
    QVERIFY2(!frames.isEmpty(), qPrintable(error));

    Program::start();
    QCOMPARE(Program::openThroughDialog(path), QString());
    QVERIFY(Program::device().hasVideo());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    const QImage shown = *Form1->captureBitmap();
    Program::stop();
    const QString verdict = judge(shown, frames, 0);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
}

void TestRealWorldMedia::nextAfterPlayingOnIntraOnlyAvi_data()
{
    // Intra-only AVIs: every frame a key frame. Next after playing, with the
    // clicks coming one after the other as quickly as a user makes them.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<MediaButton>>("afterPlaying");
    using B = MediaButton;
    const QString mjpeg = TestVideos::make(
        "intra-mjpeg.avi", {"-f", "lavfi", "-i", RealWorldCorpus::pattern("320x240", "25", 2), "-c:v", "mjpeg"});
    const QString raw = TestVideos::make("intra-raw.avi", {"-f", "lavfi", "-i",
                                                           RealWorldCorpus::pattern("160x120", "25", 2),
                                                           "-c:v", "rawvideo", "-pix_fmt", "bgr24"});
    const QString mjpegWithSound = TestVideos::make(
        "intra-mjpeg-pcm.avi", {"-f", "lavfi", "-i", RealWorldCorpus::pattern("320x240", "25", 4), "-f", "lavfi",
                                "-i", "sine=frequency=300:duration=4", "-c:v", "mjpeg", "-c:a", "pcm_s16le"});
    const QList<B> toStartAndEnd{B::Pause, B::Prev, B::Next};
    const QList<B> steppedFirst{B::Pause, B::Prev, B::Step, B::Step, B::Back, B::Next};
    QTest::newRow("MJPEG: Pause, Prev, Next") << mjpeg << toStartAndEnd;
    QTest::newRow("MJPEG: Pause, Prev, Step, Step, Back, Next") << mjpeg << steppedFirst;
    QTest::newRow("MJPEG with PCM sound: Pause, Next") << mjpegWithSound << QList<B>{B::Pause, B::Next};
    QTest::newRow("uncompressed: Pause, Prev, Next") << raw << toStartAndEnd;
    QTest::newRow("uncompressed: Pause, Prev, Step, Step, Back, Next") << raw << steppedFirst;
}

void TestRealWorldMedia::nextAfterPlayingOnIntraOnlyAvi()
{
    QFETCH(QString, path);
    QFETCH(QList<MediaButton>, afterPlaying);
    QString error;
    const QList<QImage> frames = ReferenceFrames::decode(path, &error);
    QVERIFY2(!frames.isEmpty(), qPrintable(error));

    Program::start();
    QCOMPARE(Program::openThroughDialog(path), QString());
    QTest::mouseClick(Form1->MediaPlayer1()->button(MediaButton::Play), Qt::LeftButton);
    QTest::qWait(PlayMs);
    for (MediaButton button : afterPlaying)
        QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
    QVERIFY(Program::waitSettled());
    QTest::mouseClick(Form1->Button3(), Qt::LeftButton);
    const QImage shown = *Form1->captureBitmap();
    Program::stop();
    const QString verdict = judge(shown, frames, int(frames.size()) - 1);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
}

VIDOMIRA_TEST_MAIN_WITH_CHILDREN(TestRealWorldMedia, registerScenarios)
#include "test_real_world_media.moc"
