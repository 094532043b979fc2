// SPDX-License-Identifier: GPL-2.0-or-later
// The exporter's direct conversion of 8-bit 4:2:0 pictures against
// libswscale set up as the exporter sets it up, byte for byte: pictures of
// noise, of the extremes alone, of the limited range's edges, and frames
// ffmpeg decoded, at sizes from 1 x 1 up (odd ones, the smallest where the
// chroma filters have one or two taps, 1080p, a wide strip), with every
// matrix and range the exporter hands over, on one thread and in bands.
#include "engine/yuv420_to_rgb.h"
#include "support/test_videos.h"

#include <QFile>
#include <QTest>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// The name serves the row titles of the test data only; the test itself receives the width and
// height.
struct Sample
{
    const char *name;
    int width;
    int height;
};
// A width of 1920 also selects H.264 in decodedByFfmpeg, whose yuv420p encoding needs even sides,
// so an odd height must not be paired with that width here.
constexpr Sample Sizes[] = {
    {"1x1", 1, 1},     {"2x2", 2, 2},   {"2x1", 2, 1},         {"1x3", 1, 3},       {"3x5", 3, 5},
    {"7x5", 7, 5},     {"6x7", 6, 7},   {"8x8", 8, 8},         {"17x9", 17, 9},     {"33x17", 33, 17},
    {"64x36", 64, 36}, {"4096x16", 4096, 16}, {"1920x1080", 1920, 1080},
};

// The matrices the exporter hands over (its matrixOf), by name.
struct Matrix
{
    const char *name;
    // Passed to sws_getCoefficients in bySwscale; the name beside it appears in the failure
    // message alone.
    int value;
};
constexpr Matrix Matrices[] = {
    {"BT.601", SWS_CS_ITU601}, {"BT.709", SWS_CS_ITU709},         {"FCC", SWS_CS_FCC},
    {"SMPTE 170M", SWS_CS_SMPTE170M}, {"SMPTE 240M", SWS_CS_SMPTE240M}, {"BT.2020", SWS_CS_BT2020},
};

// A 4:2:0 picture with rows longer than the picture, as decoders leave them.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> plane[3];
    int stride[3] = {};

    Picture(int w, int h)
        : width(w)
        , height(h)
    {
        // Chroma sides round up, so an odd last column or row still has a chroma sample of its
        // own: 17 x 9 gives chroma planes of 9 x 5, with strides of 30 for luma and 14 for chroma.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        stride[0] = w + 13;
        stride[1] = stride[2] = cw + 5;
        // The whole plane, row padding included, starts at a fixed value. Only samples inside the
        // picture are written later, so the padding stays the same from run to run.
        plane[0].assign(std::size_t(stride[0]) * std::size_t(h), 0x5a);
        plane[1].assign(std::size_t(stride[1]) * std::size_t(ch), 0xa5);
        plane[2].assign(std::size_t(stride[2]) * std::size_t(ch), 0xa5);
    }
    int planeWidth(int p) const { return p == 0 ? width : (width + 1) / 2; }
    int planeHeight(int p) const { return p == 0 ? height : (height + 1) / 2; }
    // Calls value once for each sample, row by row through the luma plane and then the two chroma
    // planes. With a seeded generator behind it, that fixed order makes the picture repeatable.
    // The padding is left alone.
    template <typename Value>
    void fill(Value value)
    {
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < planeHeight(p); ++y) {
                for (int x = 0; x < planeWidth(p); ++x)
                    plane[p][std::size_t(y) * std::size_t(stride[p]) + std::size_t(x)] = value();
            }
        }
    }
    // The pointers lead into this picture's own vectors, so the picture must outlive the result
    // and its planes must not be resized meanwhile.
    Yuv420ToRgb::Planes planes() const
    {
        Yuv420ToRgb::Planes planes;
        for (int p = 0; p < 3; ++p) {
            planes.data[p] = plane[p].data();
            planes.stride[p] = stride[p];
        }
        return planes;
    }
};

struct FreeFrame
{
    // av_frame_free also drops the frame's buffer reference. For frames from frameOver that ends
    // in a callback that does nothing, so the pixel memory stays with its vector.
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct FreeScaler
{
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

// An AVFrame over memory the test owns.
std::unique_ptr<AVFrame, FreeFrame> frameOver(int format, int width, int height, std::uint8_t *const data[],
                                              const int stride[], int planes, std::size_t bytes)
{
    std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // With a buffer reference set, the target frame counts as already allocated and libswscale
    // writes into the memory given instead of allocating its own. The empty callback leaves
    // ownership with the caller, who must keep that memory alive as long as the frame. For a
    // source picture the buffer spans the luma plane alone; the chroma planes are reached through
    // data and linesize.
    frame->buf[0] = av_buffer_create(data[0], bytes, [](void *, std::uint8_t *) {}, nullptr, 0);
    for (int p = 0; p < planes; ++p) {
        frame->data[p] = data[p];
        frame->linesize[p] = stride[p];
    }
    return frame;
}

// Converts as the exporter asks libswscale to (exact_frame_decoder.cpp):
// the same flags, threads, matrix and range. Gives the colour adjustments the
// converter then holds, for the direct conversion.
std::vector<std::uint8_t> bySwscale(Picture &picture, int format, int matrix, bool full, std::size_t rgbStride,
                                    Yuv420ToRgb::Colours &colours)
{
    // The sizes, formats, flags and thread count are options that sws_init_context reads, so they
    // have to be set before it. Source and target sizes are equal: luma is not scaled, and only
    // the chroma is brought up to full resolution.
    const std::unique_ptr<SwsContext, FreeScaler> scaler(sws_alloc_context());
    av_opt_set_int(scaler.get(), "srcw", picture.width, 0);
    av_opt_set_int(scaler.get(), "srch", picture.height, 0);
    av_opt_set_int(scaler.get(), "src_format", format, 0);
    av_opt_set_int(scaler.get(), "dstw", picture.width, 0);
    av_opt_set_int(scaler.get(), "dsth", picture.height, 0);
    av_opt_set_int(scaler.get(), "dst_format", AV_PIX_FMT_RGB24, 0);
    av_opt_set_int(scaler.get(), "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
    // Zero lets libswscale choose the number of threads itself.
    av_opt_set_int(scaler.get(), "threads", 0, 0);
    // An empty result stands for failure here and after the scaling below; the test checks for it
    // before it compares anything.
    if (sws_init_context(scaler.get(), nullptr, nullptr) < 0)
        return {};
    int *inverse = nullptr, *table = nullptr;
    int sourceFull = 0, targetFull = 0;
    // Fetches the converter's own brightness, contrast, saturation and target range so that the
    // call below can hand them back unchanged. The two tables and the source range are fetched
    // only because the function returns them together.
    sws_getColorspaceDetails(scaler.get(), &inverse, &sourceFull, &table, &targetFull, &colours.brightness,
                             &colours.contrast, &colours.saturation);
    // The table belongs to libswscale and is static, so the pointer kept in colours stays valid
    // after the scaler is freed on return.
    colours.coefficients = sws_getCoefficients(matrix);
    colours.fullRange = full;
    sws_setColorspaceDetails(scaler.get(), colours.coefficients, full ? 1 : 0, colours.coefficients, targetFull,
                             colours.brightness, colours.contrast, colours.saturation);

    std::vector<std::uint8_t> rgb(rgbStride * std::size_t(picture.height), 0);
    std::uint8_t *source[3] = {picture.plane[0].data(), picture.plane[1].data(), picture.plane[2].data()};
    std::uint8_t *target[1] = {rgb.data()};
    const int targetStride[1] = {int(rgbStride)};
    const auto in = frameOver(format, picture.width, picture.height, source, picture.stride, 3,
                              picture.plane[0].size());
    const auto out = frameOver(AV_PIX_FMT_RGB24, picture.width, picture.height, target, targetStride, 1, rgb.size());
    if (sws_scale_frame(scaler.get(), out.get(), in.get()) < 0)
        return {};
    return rgb;
}

// ffmpeg's test picture at the picture's size, encoded and decoded again
// (JPEG for every size, as it takes odd ones; H.264 for 1080p), into
// picture; false when the decoded file is short.
bool decodedByFfmpeg(Picture &picture)
{
    const QString size = QStringLiteral("%1x%2").arg(picture.width).arg(picture.height);
    // Chosen by width alone, which only the 1920x1080 entry of Sizes has.
    const bool h264 = picture.width == 1920;
    const QString codec = h264 ? QStringLiteral("libx264") : QStringLiteral("mjpeg");
    // (Decoded to the format it was encoded in: the samples as they are.)
    const QString format = h264 ? QStringLiteral("yuv420p") : QStringLiteral("yuvj420p");
    // Size and codec are both part of the file name, so that each case has a file of its own, such
    // as "picture 17x9 mjpeg.jpg".
    const QString encoded = TestVideos::make(
        QStringLiteral("picture %1 %2.%3").arg(size, codec, h264 ? QStringLiteral("mp4") : QStringLiteral("jpg")),
        {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=320x240:rate=25,scale=%1:%2,noise=alls=30:allf=t")
                                  .arg(picture.width)
                                  .arg(picture.height), "-frames:v",
         "1", "-pix_fmt", format, "-c:v", codec});
    // The second run takes the first one's output as its input and writes the bare samples, with
    // no header and no row padding.
    const QString raw = TestVideos::make(QStringLiteral("picture %1 %2.yuv").arg(size, codec),
                                         {"-i", encoded, "-f", "rawvideo", "-pix_fmt", format});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    std::size_t at = 0;
    // The raw file holds the three planes one after another in tight rows, while the picture's
    // rows are padded, so each row is copied on its own. A 17 x 9 picture takes 153 luma bytes and
    // twice 45 chroma bytes, 243 in all.
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < picture.planeHeight(p); ++y) {
            const std::size_t n = std::size_t(picture.planeWidth(p));
            // Checked before each copy, so that a short file never leads to reading past its end.
            if (at + n > std::size_t(bytes.size()))
                return false;
            std::memcpy(picture.plane[p].data() + std::size_t(y) * std::size_t(picture.stride[p]),
                        bytes.constData() + at, n);
            at += n;
        }
    }
    // Bytes left over fail too: they would mean another size or format than the one asked for.
    return at == std::size_t(bytes.size());
}

} // namespace

class TestYuv420ToRgb : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this first, then runs sameBytesAsSwscale once for every row it added.
    void sameBytesAsSwscale_data();
    void sameBytesAsSwscale();
};

void TestYuv420ToRgb::sameBytesAsSwscale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("kind");
    // The test picks its picture by these exact words, and a word it does not know falls through
    // to the ffmpeg branch. A new kind therefore needs a branch there as well.
    const char *kinds[] = {"noise", "extremes", "range edges", "decoded by ffmpeg"};
    for (const Sample &size : Sizes) {
        for (const char *kind : kinds)
            QTest::addRow("%s %s", size.name, kind) << size.width << size.height << QString::fromLatin1(kind);
    }
}

// Every matrix and range (yuv420p limited and full, yuvj420p) of the same
// picture, converted both ways; the bands' count changes from case to case.
void TestYuv420ToRgb::sameBytesAsSwscale()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, kind);

    // Seeded from the size, so a failing row gives the same picture when run again; 17 x 9 seeds
    // with 134632.
    std::mt19937 random(std::uint32_t(width * 7919 + height));
    Picture picture(width, height);
    if (kind == QLatin1String("noise")) {
        std::uniform_int_distribution<int> any(0, 255);
        picture.fill([&] { return std::uint8_t(any(random)); });
    } else if (kind == QLatin1String("extremes")) {
        std::bernoulli_distribution high(0.5);
        picture.fill([&] { return std::uint8_t(high(random) ? 255 : 0); });
    } else if (kind == QLatin1String("range edges")) {
        // The limited range runs from 16 to 235 for luma and to 240 for chroma, with 128 as
        // neutral chroma. The neighbours of these values and the ends of the byte show rounding
        // and clipping on both sides.
        static const std::uint8_t edges[] = {0, 1, 15, 16, 17, 127, 128, 129, 234, 235, 236, 239, 240, 241, 254, 255};
        std::uniform_int_distribution<int> which(0, int(std::size(edges)) - 1);
        picture.fill([&] { return edges[which(random)]; });
    } else {
        QVERIFY2(decodedByFfmpeg(picture), "ffmpeg decodes its picture to the size asked");
    }

    struct Setting
    {
        int format;
        bool full;
    };
    // yuv420p does not itself say which range its samples use, so it is tried with both; yuvj420p
    // means full range. The picture's bytes stay the same throughout and are only interpreted
    // differently.
    const Setting settings[] = {{AV_PIX_FMT_YUV420P, false}, {AV_PIX_FMT_YUV420P, true}, {AV_PIX_FMT_YUVJ420P, true}};
    // Five bytes more than a row needs, so that the target stride is not simply three times the
    // width: 56 instead of 51 for a width of 17.
    const std::size_t rgbStride = std::size_t(width) * 3 + 5;
    int round = 0;
    for (const Matrix &matrix : Matrices) {
        for (const Setting &setting : settings) {
            Yuv420ToRgb::Colours colours;
            // Must come before the direct converter is built, as this call fills in colours.
            const std::vector<std::uint8_t> expected =
                bySwscale(picture, setting.format, matrix.value, setting.full, rgbStride, colours);
            QVERIFY2(!expected.empty(), "libswscale converts the picture");
            const Yuv420ToRgb direct(width, height, colours);
            std::vector<std::uint8_t> got(expected.size(), 0);
            // Runs 1, 2, 3 and over again. With three settings to a matrix the count goes with the
            // setting: limited yuv420p gets 1, full yuv420p 2 and yuvj420p 3. The smallest
            // pictures thus have fewer rows than threads asked for.
            const int threads = 1 + round++ % 3;
            direct.convert(picture.planes(), got.data(), std::ptrdiff_t(rgbStride), threads);
            for (int y = 0; y < height; ++y) {
                const std::uint8_t *e = expected.data() + std::size_t(y) * rgbStride;
                const std::uint8_t *g = got.data() + std::size_t(y) * rgbStride;
                // Only the picture's bytes are compared; the padding at the end of each row is not
                // looked at.
                for (int x = 0; x < width * 3; ++x) {
                    if (e[x] != g[x]) {
                        // Ends this row of the test at the first differing byte. Three bytes make
                        // a pixel in the order red, green, blue, so byte 50 of a row is reported
                        // as pixel 16, channel 2, its blue.
                        QFAIL(qPrintable(QStringLiteral("%1 %2 range, %3, %4 bands: pixel (%5, %6) channel %7 is %8, "
                                                        "libswscale's %9")
                                             .arg(QLatin1String(matrix.name),
                                                  setting.full ? QStringLiteral("full") : QStringLiteral("limited"),
                                                  setting.format == AV_PIX_FMT_YUVJ420P ? QStringLiteral("yuvj420p")
                                                                                        : QStringLiteral("yuv420p"))
                                             .arg(threads)
                                             .arg(x / 3)
                                             .arg(y)
                                             .arg(x % 3)
                                             .arg(g[x])
                                             .arg(e[x])));
                    }
                }
            }
        }
    }
}

QTEST_MAIN(TestYuv420ToRgb)
#include "test_yuv420_to_rgb.moc"
