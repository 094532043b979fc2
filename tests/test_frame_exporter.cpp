// SPDX-License-Identifier: GPL-2.0-or-later
// The frame exporter: exact frames at their own size, in the file's
// colours, from the engine process in its export role, judged against
// ffmpeg's own decode of the same frame converted with the same matrix and
// range by an accurate converter.

#include "program/media/frame_exporter.h"
#include "tests/real_world/real_world_corpus.h"
#include "tests/support/test_videos.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// What ffmpeg decodes as frame n of path, after its own rotation, converted
// with matrix and range by its accurate converter: packed samples of the
// given raw format (rgb24, rgba, rgba64le), or empty.
QByteArray ffmpegFrame(const QString &path, int n, const QString &matrix, const QString &range,
                       const QString &format, bool squarePixels, const QStringList &decoder = {})
{
    QString scale = QStringLiteral("scale=in_color_matrix=%1:in_range=%2:flags=accurate_rnd+full_chroma_int")
                        .arg(matrix, range);
    if (squarePixels)
        scale += QStringLiteral(":w=iw*sar:h=ih");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 QStringList{"-nostdin", "-loglevel", "error"} + decoder
                     + QStringList{"-i", path, "-vf",
                                   QStringLiteral("select=eq(n\\,%1),%2,format=%3").arg(n).arg(scale, format),
                                   "-frames:v", "1", "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

// The exported picture's samples packed as ffmpeg writes them.
QByteArray packed(const QImage &picture)
{
    QByteArray bytes;
    const int rowBytes = picture.width() * picture.depth() / 8;
    for (int y = 0; y < picture.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(picture.constScanLine(y)), rowBytes);
    return bytes;
}

struct Difference
{
    double mean = 1e9; // levels of 0 to 255 a sample
    double most = 1e9;
};

Difference differenceOf(const QByteArray &a, const QByteArray &b, bool deep)
{
    if (a.size() != b.size() || a.isEmpty())
        return {};
    double sum = 0.0, most = 0.0;
    const qsizetype samples = deep ? a.size() / 2 : a.size();
    for (qsizetype i = 0; i < samples; ++i) {
        double d;
        if (deep) {
            const auto *x = reinterpret_cast<const quint16 *>(a.constData());
            const auto *y = reinterpret_cast<const quint16 *>(b.constData());
            d = std::abs(int(x[i]) - int(y[i])) / 257.0;
        } else {
            d = std::abs(int(quint8(a[i])) - int(quint8(b[i])));
        }
        sum += d;
        most = std::max(most, d);
    }
    return {sum / double(samples), most};
}

// What ffprobe says of a file's first video stream: the frames its decoder
// hands out, and the tags the oracle's conversion goes by.
struct Probe
{
    int frames = 0;
    QString matrix; // as ffmpeg's scale filter names it
    QString range;  // tv or pc
    bool deep = false;
    bool alpha = false;
};

Probe probe(const QString &path)
{
    QString ffprobe = QStringLiteral(FFMPEG_EXECUTABLE);
    ffprobe.replace(ffprobe.lastIndexOf(QStringLiteral("ffmpeg")), 6, QStringLiteral("ffprobe"));
    QProcess process;
    process.start(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames,color_space,color_range,pix_fmt,width,height", "-of",
                            "default=nw=1", path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    QMap<QString, QString> found;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            found.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)).trimmed());
    }
    Probe probed;
    probed.frames = found.value("nb_read_frames").toInt();
    const QString space = found.value("color_space");
    const QString format = found.value("pix_fmt");
    if (space == "bt709")
        probed.matrix = "bt709";
    else if (space == "bt2020nc" || space == "bt2020c")
        probed.matrix = "bt2020";
    else if (space == "smpte240m" || space == "fcc")
        probed.matrix = space;
    else if (space == "bt470bg" || space == "smpte170m")
        probed.matrix = "bt601";
    else // untagged: as the player shows it
        probed.matrix = found.value("width").toInt() >= 1280 || found.value("height").toInt() > 576 ? "bt709"
                                                                                                    : "bt601";
    probed.range = found.value("color_range") == "pc" || format.startsWith("yuvj") ? "pc" : "tv";
    probed.deep = format.contains("10") || format.contains("12") || format.contains("16");
    probed.alpha = format.startsWith("yuva") || format.startsWith("rgba") || format.startsWith("bgra")
                   || format.startsWith("argb") || format.startsWith("abgr") || format.startsWith("gbrap")
                   || format.startsWith("ya");
    return probed;
}

// 12 s of 1280 x 720 in one group of 300 frames: its last frame is reached
// by decoding every frame before it.
QString longGroupVideo()
{
    return TestVideos::make("long-group.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=12",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "300", "-pix_fmt",
                                               "yuv420p"});
}

// The bytes a process has read from files so far (its rchar), or -1.
qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

class TestFrameExporter : public QObject
{
    Q_OBJECT

private slots:
    void exactFramesInTheFilesColours_data();
    void exactFramesInTheFilesColours();
    void realWorldShapes_data();
    void realWorldShapes();
    void nearbyAndPreparedFramesAreTheSame();
    void anExportDoesNotWaitForThePreparedFrame();
    void aFirstExportReadsOnlyAsFarAsItsFrame();
    void refusals_data();
    void refusals();
    void engineKilledMidExportIsAnError();
};

void TestFrameExporter::exactFramesInTheFilesColours_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("matrix");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("keepStoredPixels");

    // H.264 with B-frames and groups of 12, untagged standard definition:
    // BT.601, limited range, as the player shows it.
    const QString bFrames = TestVideos::make(
        "bframes.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-g",
                        "12", "-bf", "3", "-pix_fmt", "yuv420p"});
    for (const int n : {0, 1, 12, 50, 99})
        QTest::addRow("h264 b-frames frame %d", n) << bFrames << n << "bt601" << "tv" << QSize(320, 240) << 8 << false << false;

    // The same in an MP4 file cut in fragments, whose table of samples is
    // read piece by piece: its frame times are read whole.
    const QString fragments = TestVideos::make(
        "bframes-fragments.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264",
                                  "-g", "12", "-bf", "3", "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe"});
    for (const int n : {1, 50})
        QTest::addRow("h264 b-frames in fragments frame %d", n) << fragments << n << "bt601" << "tv" << QSize(320, 240)
                                                                << 8 << false << false;

    // MPEG-4 with B-frames in AVI, whose packets carry no presentation
    // time: frames are counted as the decoder hands them out.
    const QString avi = TestVideos::make(
        "bframes.avi", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", "-bf",
                        "2", "-g", "12"});
    for (const int n : {0, 13, 49})
        QTest::addRow("mpeg-4 avi b-frames frame %d", n) << avi << n << "bt601" << "tv" << QSize(320, 240) << 8
                                                         << false << false;

    // Turned by the display matrix of the track (a quarter turn each way,
    // a half turn); the picture is 320 x 180 as stored.
    const QString upright = TestVideos::make(
        "upright.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-c:v", "libx264", "-bf",
                        "2", "-pix_fmt", "yuv420p"});
    for (const int degrees : {90, 180, 270}) {
        const QString turned = TestVideos::make(QStringLiteral("turned%1.mp4").arg(degrees),
                                                {"-i", upright, "-c", "copy", "-metadata:s:v:0",
                                                 QStringLiteral("rotate=%1").arg(degrees)});
        QTest::addRow("rotated %d", degrees) << turned << 13 << "bt601" << "tv"
                                             << (degrees == 180 ? QSize(320, 180) : QSize(180, 320)) << 8 << false << false;
    }

    const QString anamorphic = TestVideos::make(
        "anamorphic.mkv", {"-f", "lavfi", "-i", "testsrc2=size=360x288:rate=25:duration=1", "-vf", "setsar=16/11",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    QTest::newRow("anamorphic 16:11") << anamorphic << 7 << "bt601" << "tv" << QSize(523, 288) << 8 << false << false;
    QTest::newRow("anamorphic stored") << anamorphic << 7 << "bt601" << "tv" << QSize(360, 288) << 8 << false << true;

    const QString deep = TestVideos::make(
        "deep.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                     "-pix_fmt", "yuv420p10le"});
    QTest::newRow("10-bit") << deep << 5 << "bt601" << "tv" << QSize(320, 240) << 10 << false << false;

    const QString full = TestVideos::make(
        "full.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-vf",
                     "scale=out_range=full", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-color_range", "pc"});
    QTest::newRow("full range") << full << 3 << "bt601" << "pc" << QSize(320, 240) << 8 << false << false;

    const QString hd = TestVideos::make(
        "hd709.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=0.4", "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                      "bt709"});
    QTest::newRow("bt709 hd") << hd << 4 << "bt709" << "tv" << QSize(1280, 720) << 8 << false << false;

    const QString untaggedHd = TestVideos::make(
        "hd-untagged.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=0.2", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p"});
    QTest::newRow("untagged hd") << untaggedHd << 2 << "bt709" << "tv" << QSize(1280, 720) << 8 << false << false;

    // VP9 with an alpha channel, which libvpx's decoder reads (and ffmpeg's
    // own drops).
    const QString alpha = TestVideos::make(
        "alpha.webm", {"-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=25:duration=0.4,format=yuva420p,"
                       "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*255/W'",
                       "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"});
    QTest::newRow("vp9 alpha") << alpha << 4 << "bt601" << "tv" << QSize(320, 240) << 8 << true << false;

    // Odd sizes, from a picture that differs in every pixel and frame.
    for (const QSize size : {QSize(7, 5), QSize(1, 1), QSize(4096, 16)}) {
        const QString odd = TestVideos::make(
            QStringLiteral("odd%1x%2.mkv").arg(size.width()).arg(size.height()),
            {"-f", "lavfi", "-i",
             QStringLiteral("nullsrc=s=%1x%2:r=25:d=0.4,format=yuv444p,"
                            "geq=lum='40+X*30+Y*20+N*30':cb='128+N*8':cr='100+X*10'")
                 .arg(size.width())
                 .arg(size.height()),
             "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
        // Untagged: BT.709 from 1280 wide, as the player shows it.
        const char *matrix = size.width() >= 1280 ? "bt709" : "bt601";
        QTest::addRow("%d x %d", size.width(), size.height()) << odd << 3 << matrix << "tv" << size << 8 << false << false;
    }
}

void TestFrameExporter::exactFramesInTheFilesColours()
{
    QFETCH(QString, path);
    QFETCH(int, frame);
    QFETCH(QString, matrix);
    QFETCH(QString, range);
    QFETCH(QSize, size);
    QFETCH(int, bitDepth);
    QFETCH(bool, alpha);
    QFETCH(bool, keepStoredPixels);

    FrameExporter exporter;
    exporter.setFile(path);
    const ExportedFrame exported = exporter.exportFrameBlocking({frame, keepStoredPixels});
    QCOMPARE(exported.frame, frame);
    QCOMPARE(exported.picture.size(), size);
    QCOMPARE(exported.sourceBitDepth, bitDepth);
    const bool deep = bitDepth > 8;
    QCOMPARE(exported.picture.format(), deep ? QImage::Format_RGBX64
                                        : alpha ? QImage::Format_RGBA8888
                                                : QImage::Format_RGB888);

    QImage picture = exported.picture;
    if (deep) // compared as ffmpeg's 16-bit RGB: the fourth sample dropped
        picture = picture.convertToFormat(QImage::Format_RGBA64);
    QByteArray ours = packed(picture);
    const QString format = deep ? QStringLiteral("rgba64le") : alpha ? QStringLiteral("rgba") : QStringLiteral("rgb24");
    const QStringList decoder = alpha ? QStringList{"-c:v", "libvpx-vp9"} : QStringList{};
    const QByteArray theirs = ffmpegFrame(path, frame, matrix, range, format, !keepStoredPixels, decoder);
    QVERIFY2(!theirs.isEmpty(), "ffmpeg decoded nothing");
    // The same converter with the same steps: equal to the bit.
    const Difference own = differenceOf(ours, theirs, deep);
    QVERIFY2(own.most == 0.0, qPrintable(QStringLiteral("mean %1, max %2").arg(own.mean).arg(own.most)));
    // And it is that frame, not a neighbour.
    for (const int other : {frame - 1, frame + 1}) {
        if (other < 0)
            continue;
        const QByteArray neighbour = ffmpegFrame(path, other, matrix, range, format, !keepStoredPixels, decoder);
        if (neighbour.isEmpty())
            continue; // past the last frame
        QVERIFY2(differenceOf(ours, neighbour, deep).mean > own.mean,
                 qPrintable(QStringLiteral("frame %1 is as near as frame %2").arg(other).arg(frame)));
    }
}

// The shapes of the real-world corpus (the everyday ones; all with
// VIDOMIRA_REAL_WORLD_ALL=1): the first, the middle and the last frame.
void TestFrameExporter::realWorldShapes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("position"); // 0 first, 1 middle, 2 last
    const bool all = qEnvironmentVariableIntValue("VIDOMIRA_REAL_WORLD_ALL") == 1;
    for (const RealWorldCorpus::Shape &shape : RealWorldCorpus::shapes()) {
        if (!shape.everyday && !all)
            continue;
        const QString path = RealWorldCorpus::make(shape);
        for (const int position : {0, 1, 2})
            QTest::addRow("%s, %s", qPrintable(shape.name), position == 0 ? "first" : position == 1 ? "middle" : "last")
                << path << position;
    }
}

void TestFrameExporter::realWorldShapes()
{
    QFETCH(QString, path);
    QFETCH(int, position);
    const Probe probed = probe(path);
    QVERIFY2(probed.frames > 0, "ffprobe counted no frames");
    const int frame = position == 0 ? 0 : position == 1 ? probed.frames / 2 : probed.frames - 1;

    FrameExporter exporter;
    exporter.setFile(path);
    ExportedFrame exported;
    try {
        exported = exporter.exportFrameBlocking({frame, false});
    } catch (const PlatformError &error) {
        QFAIL(qPrintable(QStringLiteral("frame %1 of %2: %3").arg(frame).arg(probed.frames).arg(error.message())));
    }
    QImage picture = exported.picture;
    if (probed.deep)
        picture = picture.convertToFormat(probed.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                      .convertToFormat(QImage::Format_RGBA64);
    else if (!probed.alpha)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    const QString format = probed.deep ? "rgba64le" : probed.alpha ? "rgba" : "rgb24";
    const QByteArray theirs = ffmpegFrame(path, frame, probed.matrix, probed.range, format, true);
    QVERIFY2(!theirs.isEmpty(), "ffmpeg decoded nothing");
    const Difference own = differenceOf(packed(picture), theirs, probed.deep);
    qInfo("frame %d of %d, %dx%d, %s %s: mean %.4f, max %.0f", frame, probed.frames, exported.picture.width(),
          exported.picture.height(), qPrintable(probed.matrix), qPrintable(probed.range), own.mean, own.most);
    QVERIFY2(own.mean <= 0.5 && own.most <= 3.0,
             qPrintable(QStringLiteral("frame %1: mean %2, max %3").arg(frame).arg(own.mean).arg(own.most)));
}

// Frames reached by decoding on from an earlier export, by a new seek, and
// after prepare() are the same pictures; the process runs confined.
void TestFrameExporter::nearbyAndPreparedFramesAreTheSame()
{
    const QString path = TestVideos::make(
        "bframes.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-g",
                        "12", "-bf", "3", "-pix_fmt", "yuv420p"});
    FrameExporter onward;
    onward.setFile(path);
    QList<QImage> decodedOn;
    for (int n = 20; n < 40; n += 3)
        decodedOn.append(onward.exportFrameBlocking({n, false}).picture);

    QFile status(QStringLiteral("/proc/%1/status").arg(onward.processId()));
    QVERIFY(status.open(QIODevice::ReadOnly));
    QVERIFY2(status.readAll().contains("Seccomp:\t2"), "the export process runs without its filter");

    FrameExporter sought;
    sought.setFile(path);
    for (int i = int(decodedOn.size()) - 1; i >= 0; --i) {
        const int n = 20 + 3 * i;
        if (i % 2)
            sought.prepare(n);
        const ExportedFrame again = sought.exportFrameBlocking({n, false});
        QCOMPARE(again.frame, n);
        QCOMPARE(again.seconds, n / 25.0);
        QVERIFY2(again.picture == decodedOn[i], qPrintable(QStringLiteral("frame %1 differs").arg(n)));
    }
}

// The frame shown while paused is decoded ahead (prepare()); an export of
// another frame does not wait for that decoding: the engine process gives it
// up, and reads no more of the file than the export itself needs. Decoding
// on to the last frame of the long group would read the whole file.
void TestFrameExporter::anExportDoesNotWaitForThePreparedFrame()
{
    const QString path = longGroupVideo();
    FrameExporter exporter;
    exporter.setFile(path);
    QCOMPARE(exporter.frameTimesBlocking().size(), std::size_t(300)); // the file read through once
    const qint64 pid = exporter.processId();
    const qint64 before = bytesRead(pid);
    QVERIFY2(before > 0, "the engine process's reading cannot be told");

    exporter.prepare(299);
    const ExportedFrame exported = exporter.exportFrameBlocking({1, false});
    const qint64 read = bytesRead(pid) - before;
    QCOMPARE(exporter.processId(), pid);
    QCOMPARE(exported.frame, 1);
    const QByteArray theirs = ffmpegFrame(path, 1, "bt709", "tv", "rgb24", true);
    QVERIFY2(differenceOf(packed(exported.picture), theirs, false).most == 0.0, "frame 1 differs from ffmpeg's");
    const qint64 size = QFileInfo(path).size();
    QVERIFY2(read < size / 2, qPrintable(QStringLiteral("the export read %1 bytes of the %2 of the file: it waited "
                                                        "for frame 299 to be decoded")
                                             .arg(read)
                                             .arg(size)));
}

// The first export of an MP4 file reads its packets only as far as the
// frame's number is certain, not the whole file; a later frame past them,
// and one past the last, are then read for in full.
void TestFrameExporter::aFirstExportReadsOnlyAsFarAsItsFrame()
{
    const QString path = longGroupVideo();
    const qint64 size = QFileInfo(path).size();
    FrameExporter exporter;
    exporter.setFile(path);
    const ExportedFrame early = exporter.exportFrameBlocking({7, false});
    const qint64 read = bytesRead(exporter.processId());
    QCOMPARE(early.frame, 7);
    QCOMPARE(early.seconds, 7 / 25.0);
    QVERIFY2(differenceOf(packed(early.picture), ffmpegFrame(path, 7, "bt709", "tv", "rgb24", true), false).most == 0.0,
             "frame 7 differs from ffmpeg's");
    QVERIFY2(read > 0 && read < size / 2,
             qPrintable(QStringLiteral("the export of frame 7 read %1 bytes of the %2 of the file").arg(read).arg(size)));

    const ExportedFrame last = exporter.exportFrameBlocking({299, false});
    QCOMPARE(last.seconds, 299 / 25.0);
    QVERIFY2(differenceOf(packed(last.picture), ffmpegFrame(path, 299, "bt709", "tv", "rgb24", true), false).most == 0.0,
             "frame 299 differs from ffmpeg's");
    FrameExporter past;
    past.setFile(path);
    try {
        past.exportFrameBlocking({300, false});
        QFAIL("exported");
    } catch (const PlatformError &error) {
        QVERIFY2(error.message().contains("has 300 frames"), qPrintable(error.message()));
    }
}

void TestFrameExporter::refusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << TestVideos::folder() + "/no such file.mp4" << qint64(0) << "cannot be read";
    QByteArray noise(200000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 5));
    QTest::newRow("not a video") << TestVideos::writeFile("noise.mp4", noise) << qint64(0)
                                 << "holds no video that can be decoded";
    QTest::newRow("past the last frame") << TestVideos::colourVideo() << qint64(TestVideos::ColourFrames)
                                         << QStringLiteral("has %1 frames").arg(TestVideos::ColourFrames);
    QTest::newRow("larger than the limit")
        << TestVideos::make("wide.mkv", {"-f", "lavfi", "-i", "color=s=8200x2:d=0.2", "-c:v", "ffv1"}) << qint64(0)
        << "8200 x 2 pixels: frames larger than 8192 x 8192 pixels cannot be exported";
    QTest::newRow("sound alone") << TestVideos::soundOnly() << qint64(0) << "holds no video that can be decoded";
}

void TestFrameExporter::refusals()
{
    QFETCH(QString, path);
    QFETCH(qint64, frame);
    QFETCH(QString, reason);
    FrameExporter exporter;
    exporter.setFile(path);
    try {
        exporter.exportFrameBlocking({frame, false});
        QFAIL("exported");
    } catch (const PlatformError &error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

// A process that dies while it decodes is an error at once, not a hang;
// the next export starts a fresh one.
void TestFrameExporter::engineKilledMidExportIsAnError()
{
    const QString path = longGroupVideo();
    FrameExporter exporter;
    exporter.setFile(path);
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        for (int i = 0; i < 5000 && exporter.processId() <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        killed = ::kill(pid_t(exporter.processId()), SIGKILL) == 0;
    });
    QString message;
    try {
        exporter.exportFrameBlocking({299, false});
    } catch (const PlatformError &error) {
        message = error.message();
    }
    killer.join();
    QVERIFY2(killed, "the export ended before the process could be killed");
    QVERIFY2(message.contains("it was killed"), qPrintable(message));
    QCOMPARE(exporter.exportFrameBlocking({1, false}).frame, 1);
}

QTEST_MAIN(TestFrameExporter)
#include "test_frame_exporter.moc"
