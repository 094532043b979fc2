// SPDX-License-Identifier: GPL-2.0-or-later
// The exact frames' decoder of the engine process, on its own: on the way to
// a frame it leaves out the pictures shown before it that no other refers
// to (B pictures, H.264's and HEVC's non-reference pictures). Frames asked
// one after another in rising order, each reached by decoding on from the
// one before, and a frame asked after a decoding to a later one was given up
// part way, are each ffmpeg's own decode of that frame, to the bit.

#include "engine/exact_frame_decoder.h"
#include "tests/support/test_videos.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace ExportMessages;

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr int FrameBytes = Width * Height * 3;

// 3 s of a moving picture in which every frame differs, with B-frames, in
// groups of 50: the second group starts at frame 50.
QString bFrameVideo(const QString &codec)
{
    const QStringList source{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-pix_fmt", "yuv420p"};
    if (codec == "h264")
        return TestVideos::make("leave-out-h264.mp4", source + QStringList{"-c:v", "libx264", "-bf", "3", "-g", "50"});
    if (codec == "hevc")
        return TestVideos::make("leave-out-hevc.mp4",
                                source + QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                                    "log-level=error:bframes=3:keyint=50:min-keyint=50"});
    if (codec == "mpeg-2")
        return TestVideos::make("leave-out-mpeg2.ts",
                                source + QStringList{"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2", "-g", "50"});
    return TestVideos::make("leave-out-mpeg4.mp4",
                            source + QStringList{"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-g", "50"});
}

// Every frame ffmpeg decodes from path, in order, converted as the engine
// converts an untagged standard-definition frame (BT.601, limited range).
QList<QByteArray> ffmpegFrames(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 {"-nostdin", "-loglevel", "error", "-i", path, "-vf",
                  "scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int,format=rgb24",
                  "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray all = ffmpeg.readAllStandardOutput();
    QList<QByteArray> frames;
    for (qsizetype at = 0; at + FrameBytes <= all.size(); at += FrameBytes)
        frames.append(all.mid(at, FrameBytes));
    return frames;
}

// The decoder over one file, with room for the pictures it converts.
class Decoding
{
public:
    explicit Decoding(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
        , m_decoder(m_fd, [](std::int64_t) {})
    {
        void *mapped = ::mmap(nullptr, PictureBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        m_picture = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t *>(mapped);
    }
    ~Decoding()
    {
        if (m_picture)
            ::munmap(m_picture, PictureBytes);
        ::close(m_fd);
    }
    Decoding(const Decoding &) = delete;
    Decoding &operator=(const Decoding &) = delete;

    ExactFrameDecoder &decoder() { return m_decoder; }

    // Frame n, converted, as packed rows; empty when it was not decoded or is
    // not a picture of the size asked.
    QByteArray frame(std::int64_t n)
    {
        if (!m_picture)
            return {};
        const Answer answer = m_decoder.convert(n, false, m_picture);
        if (answer.outcome != std::uint32_t(Outcome::Done) || answer.width != Width || answer.height != Height
            || answer.layout != std::uint32_t(Layout::Rgb24))
            return {};
        QByteArray rows;
        for (int y = 0; y < Height; ++y)
            rows.append(reinterpret_cast<const char *>(m_picture) + std::size_t(y) * answer.stride, Width * 3);
        return rows;
    }

private:
    int m_fd;
    ExactFrameDecoder m_decoder;
    std::uint8_t *m_picture = nullptr;
};

const QStringList codecs{"h264", "hevc", "mpeg-2", "mpeg-4"};

} // namespace

class TestExactFrameDecoder : public QObject
{
    Q_OBJECT

private slots:
    void framesInRisingOrder_data();
    void framesInRisingOrder();
    void aFrameBeforeAGivenUpDecoding_data();
    void aFrameBeforeAGivenUpDecoding();
};

void TestExactFrameDecoder::framesInRisingOrder_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QList<int>>("frames");
    QList<int> every;
    for (int n = 0; n < 75; ++n)
        every.append(n);
    for (const QString &codec : codecs) {
        // Straight through: each frame is the next one the decoder shows.
        QTest::addRow("%s, every frame", qPrintable(codec)) << codec << every;
        // Gaps of one to nine frames, across the second group's start.
        QTest::addRow("%s, with gaps", qPrintable(codec))
            << codec << QList<int>{1, 2, 4, 7, 8, 12, 21, 22, 26, 35, 44, 47, 49, 50, 52, 53, 57, 66, 70, 74};
    }
}

void TestExactFrameDecoder::framesInRisingOrder()
{
    QFETCH(QString, codec);
    QFETCH(QList<int>, frames);
    const QString path = bFrameVideo(codec);
    const QList<QByteArray> theirs = ffmpegFrames(path);
    QCOMPARE(theirs.size(), 75);

    Decoding decoding(path);
    for (const int n : frames) {
        const QByteArray ours = decoding.frame(n);
        QVERIFY2(!ours.isEmpty(), qPrintable(QStringLiteral("frame %1 was not decoded").arg(n)));
        QVERIFY2(ours == theirs[n], qPrintable(QStringLiteral("frame %1 differs from ffmpeg's").arg(n)));
    }
}

// A frame is asked while the decoder is on its way to a later one (the
// frame shown decoded ahead, then given up): it may lie among the pictures
// left out on that way, so it is not decoded on to from there.
void TestExactFrameDecoder::aFrameBeforeAGivenUpDecoding_data()
{
    QTest::addColumn<QString>("codec");
    for (const QString &codec : codecs)
        QTest::addRow("%s", qPrintable(codec)) << codec;
}

void TestExactFrameDecoder::aFrameBeforeAGivenUpDecoding()
{
    QFETCH(QString, codec);
    const QString path = bFrameVideo(codec);
    const QList<QByteArray> theirs = ffmpegFrames(path);
    QCOMPARE(theirs.size(), 75);

    // Given up after 1 to 5 frames decoded on the way to frame 49, the last
    // of the first group; then each frame of the first 20.
    for (int shown = 1; shown <= 5; ++shown) {
        for (int n = 1; n <= 20; ++n) {
            Decoding decoding(path);
            int decoded = 0;
            const Answer given = decoding.decoder().prepare(49, [&decoded, shown] { return ++decoded >= shown; });
            QCOMPARE(given.outcome, std::uint32_t(Outcome::Superseded));
            const QByteArray ours = decoding.frame(n);
            QVERIFY2(!ours.isEmpty(), qPrintable(QStringLiteral("frame %1, asked after %2 frames decoded on the way "
                                                                "to frame 49, was not decoded")
                                                     .arg(n)
                                                     .arg(shown)));
            QVERIFY2(ours == theirs[n], qPrintable(QStringLiteral("frame %1 differs from ffmpeg's").arg(n)));
        }
    }
}

QTEST_GUILESS_MAIN(TestExactFrameDecoder)
#include "test_exact_frame_decoder.moc"
