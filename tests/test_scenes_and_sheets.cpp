// SPDX-License-Identifier: GPL-2.0-or-later
// Scene cuts and contact sheets from the engine process in its export role:
// on clips joined with hard cuts at known frames (made by ffmpeg, whose own
// scene score finds the same frames), the cuts found are exactly those, a
// fade is none, a range finds only its own; a contact sheet's tiles are
// ffmpeg's frames of the numbers their labels name, scaled as the sheet
// scales; bad thresholds and sheets are refused with the reason.

#include "program/desktop/platform_error.h"
#include "program/export/contact_sheet.h"
#include "program/export/frame_selection.h"
#include "program/media/frame_exporter.h"
#include "tests/support/test_videos.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

namespace {

// Turns a list of frame numbers into one string such as "40,70,90", so a single QCOMPARE checks
// count, order and values and prints both lists when they differ. No frames give an empty string.
QString joined(const std::vector<qint64> &frames)
{
    QStringList numbers;
    for (const qint64 frame : frames)
        numbers << QString::number(frame);
    return numbers.join(u',');
}

// The frames ffmpeg's own scene score selects at threshold.
QString ffmpegCuts(const QString &path, double threshold)
{
    QProcess ffmpeg;
    // showinfo writes to ffmpeg's log, which goes to standard error; unless it is merged into
    // standard output, readAll() would find no times.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 {"-nostdin", "-i", path, "-vf", QStringLiteral("select='gt(scene,%1)',showinfo").arg(threshold),
                  "-f", "null", "-"});
    // The sentence returned can never equal a list of numbers, so the caller's comparison fails
    // and shows it.
    if (!ffmpeg.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not end");
    // showinfo names each frame by its time; the fixture has 25 a second.
    static const QRegularExpression shown(QStringLiteral("pts_time:([0-9.]+)"));
    QStringList frames;
    auto found = shown.globalMatch(QString::fromLocal8Bit(ffmpeg.readAll()));
    // Time 1.6 is frame 40. The product can fall a hair below the whole number, so it is rounded,
    // not cut off.
    while (found.hasNext())
        frames << QString::number(qRound(found.next().captured(1).toDouble() * 25));
    return frames.join(u',');
}

// ffmpeg's frame n of path as the exporter converts it (an untagged small
// video: BT.601, limited range), 8 bits a colour.
QImage ffmpegFrame(const QString &path, int n, QSize size)
{
    QProcess ffmpeg;
    // The comma inside eq() is escaped because a bare one would end the select filter. The
    // channels stay separate here, so that standard output holds nothing but pixels.
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 {"-nostdin", "-loglevel", "error", "-i", path, "-vf",
                  QStringLiteral("select=eq(n\\,%1),scale=in_color_matrix=bt601:in_range=tv:"
                                 "flags=accurate_rnd+full_chroma_int,format=rgb24")
                      .arg(n),
                  "-frames:v", "1", "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // Packed RGB takes three bytes a pixel, 230400 for 320 x 240. Any other amount gives a null
    // picture, and the copy below never reads past the end of the bytes.
    if (bytes.size() != size.width() * size.height() * 3)
        return {};
    QImage picture(size, QImage::Format_RGB888);
    // Copied row by row because QImage pads each row to a multiple of four bytes while ffmpeg's
    // rows are packed: a row 322 pixels wide has 966 bytes from ffmpeg but takes 968 in the
    // picture.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y), bytes.constData() + y * size.width() * 3, std::size_t(size.width()) * 3);
    return picture;
}

// The mean difference of two pictures of the same size, in levels a sample.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both are brought to three bytes a pixel in the same order, which the loop below counts on
    // when it walks width * 3 samples a row.
    const QImage left = a.convertToFormat(QImage::Format_RGB888);
    const QImage right = b.convertToFormat(QImage::Format_RGB888);
    // Two samples differ by 255 at most, so 1e9 fails any upper limit. Once the sizes are equal,
    // testing one side for null covers both.
    if (left.size() != right.size() || left.isNull())
        return 1e9;
    double total = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width() * 3; ++x)
            total += std::abs(int(left.constScanLine(y)[x]) - int(right.constScanLine(y)[x]));
    return total / (double(left.width()) * left.height() * 3);
}

// Pixels of the area that are not the sheet's background: drawn text.
int inkIn(const QImage &sheet, const QRect &area)
{
    // The corner pixel stands for the background, so nothing may be drawn there. Any other colour
    // counts as ink, the soft edges of letters included.
    const QColor background = sheet.pixelColor(0, 0);
    int ink = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The area must
    // lie within the sheet.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += sheet.pixelColor(x, y) != background ? 1 : 0;
    return ink;
}

} // namespace

// The slots share only the fixture video. Each one that needs an exporter builds its own, once per
// data row, so no engine process or cancelled request carries over from one to the next.
class TestScenesAndSheets : public QObject
{
    Q_OBJECT

private slots:
    // Declared first because Qt Test runs slots in this order: a fixture with its cuts elsewhere
    // is reported before the tests whose expected numbers rest on it.
    void fixtureCutsAreFfmpegs();
    void sceneCuts_data();
    void sceneCuts();
    void sceneCutsRefused_data();
    void sceneCutsRefused();
    void cancelledCutsLeaveTheExporterWorking();
    void contactSheetTilesAreTheNamedFrames();
    void sheetsRefused_data();
    void sheetsRefused();
};

void TestScenesAndSheets::fixtureCutsAreFfmpegs()
{
    // The fixture's cuts are where ffmpeg's own scene score puts them, at a
    // low threshold too: the fades score low throughout.
    QStringList expected;
    for (const int frame : TestVideos::SceneCutFrames)
        expected << QString::number(frame);
    QCOMPARE(ffmpegCuts(TestVideos::sceneVideo(), 0.3), expected.join(u','));
    QCOMPARE(ffmpegCuts(TestVideos::sceneVideo(), 0.05), expected.join(u','));
}

void TestScenesAndSheets::sceneCuts_data()
{
    // Names and types must match the QFETCH lines of sceneCuts(), which is why the rows spell out
    // qint64(...) for plain numbers.
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("cuts");
    QTest::newRow("whole file") << qint64(0) << qint64(TestVideos::SceneFrames - 1) << 0.3 << "40,70,90,110";
    QTest::newRow("low threshold: the fades are still no cuts")
        << qint64(0) << qint64(TestVideos::SceneFrames - 1) << 0.05 << "40,70,90,110";
    // A cut bears the number of the new scene's first frame. With 40 as the start, the frame
    // before it is outside the range, so 40 is left out; 70 and 90 remain, and 110 lies beyond
    // 100.
    QTest::newRow("a range's first frame is no cut of it") << qint64(40) << qint64(100) << 0.3 << "70,90";
    // Both ends of the range belong to it: 70 is the last frame asked for and is still found.
    QTest::newRow("a range ending on a cut finds it") << qint64(41) << qint64(70) << 0.3 << "70";
    QTest::newRow("a range within a scene") << qint64(112) << qint64(199) << 0.3 << "";
    // Only the last frame is brought back to the end of the file; a first frame past the end is
    // refused, as sceneCutsRefused() checks.
    QTest::newRow("a range past the end stops at the last frame") << qint64(100) << qint64(100000) << 0.3 << "110";
    QTest::newRow("the highest threshold: none") << qint64(0) << qint64(199) << 1.0 << "";
}

void TestScenesAndSheets::sceneCuts()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(double, threshold);
    QFETCH(QString, cuts);
    FrameExporter exporter;
    exporter.setFile(TestVideos::sceneVideo());
    std::atomic<bool> cancel{false};
    const auto found = exporter.sceneCutsBlocking(first, last, threshold, {}, cancel);
    // A result without a value means the search was cancelled. A range without cuts still has a
    // value, an empty list, which joined() turns into the empty string of the rows above.
    QVERIFY(found);
    QCOMPARE(joined(*found), cuts);
}

void TestScenesAndSheets::sceneCutsRefused_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("said");
    QTest::newRow("threshold 0") << qint64(0) << qint64(10) << 0.0 << "The scene cut threshold 0 is not from 0.01 to 1.";
    QTest::newRow("threshold above 1") << qint64(0) << qint64(10) << 1.5 << "The scene cut threshold 1.5 is not from 0.01 to 1.";
    // Every ordered comparison with NaN is false, so a check that only asks whether the threshold
    // is too low or too high would let it through. The row gives just the end of the message,
    // leaving open how NaN is printed.
    QTest::newRow("threshold not a number") << qint64(0) << qint64(10) << qQNaN() << "is not from 0.01 to 1.";
    QTest::newRow("backwards") << qint64(10) << qint64(5) << 0.3 << "There are no frames 10 to 5 to find scene cuts in.";
    QTest::newRow("past the end") << qint64(500) << qint64(600) << 0.3
                                  << "Frame 500 cannot be exported: scenes.mp4 has 200 frames, numbered from 0.";
}

void TestScenesAndSheets::sceneCutsRefused()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(double, threshold);
    QFETCH(QString, said);
    FrameExporter exporter;
    exporter.setFile(TestVideos::sceneVideo());
    std::atomic<bool> cancel{false};
    try {
        exporter.sceneCutsBlocking(first, last, threshold, {}, cancel);
        // Reached only when the call returns without throwing; a refusal must come as a
        // PlatformError, not as an empty result.
        QFAIL("refused nothing");
    } catch (const PlatformError &error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    }
}

void TestScenesAndSheets::cancelledCutsLeaveTheExporterWorking()
{
    FrameExporter exporter;
    exporter.setFile(TestVideos::sceneVideo());
    std::atomic<bool> cancel{false};
    // A complete search first, so that the cancelled one meets an exporter that has already
    // worked.
    QVERIFY(exporter.sceneCutsBlocking(0, TestVideos::SceneFrames - 1, 0.3, {}, cancel));
    cancel = true;
    QVERIFY(!exporter.sceneCutsBlocking(0, TestVideos::SceneFrames - 1, 0.3, {}, cancel));
    QCOMPARE(exporter.processId(), qint64(-1)); // the process was stopped
    // The flag belongs to the caller and is passed again below, so it has to be lowered before the
    // next search.
    cancel = false;
    QCOMPARE(exporter.exportFrameBlocking(ExportRequest{70, false}).frame, qint64(70));
    // After the stop, a single frame and then a new range must work on the same exporter. From 60
    // to 95 only 70 and 90 are cuts; 40 or 110 would be left over from the whole-file search.
    const auto again = exporter.sceneCutsBlocking(60, 95, 0.3, {}, cancel);
    QVERIFY(again);
    QCOMPARE(joined(*again), QStringLiteral("70,90"));
}

void TestScenesAndSheets::contactSheetTilesAreTheNamedFrames()
{
    const QString video = TestVideos::sceneVideo();
    FrameExporter exporter;
    exporter.setFile(video);
    const std::vector<double> times = exporter.frameTimesBlocking();
    FrameRequest request;
    request.kind = FrameRequest::Kind::Count;
    const SheetLayout layout{3, 2, 700};
    request.count = layout.columns * layout.rows;
    const std::vector<qint64> frames = selectFrames(request, times);
    // The frames are the middles of six equal parts of the 200: each part is 33.3 frames long, so
    // the middles are 16.7, 50, 83.3, 116.7, 150 and 183.3, with the fractions dropped.
    QCOMPARE(joined(frames), QStringLiteral("16,50,83,116,150,183"));

    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("sheet.png"));
    std::atomic<bool> cancel{false};
    int done = 0;
    QVERIFY(exportSheet(exporter, video, frames, requestRange(request, times), layout, PictureOptions{}, path,
                        [&](int reached, int total) {
                            // A failed QCOMPARE leaves only the lambda, not the slot, but the test
                            // still counts as failed.
                            QCOMPARE(total, 6);
                            done = reached;
                        },
                        cancel));
    QCOMPARE(done, 6);
    const QImage sheet(path);
    QVERIFY(!sheet.isNull());
    QCOMPARE(sheet.width(), 700);
    QCOMPARE(sheet.text(QStringLiteral("Description")),
             QStringLiteral("scenes.mp4, contact sheet of 3 x 2, frames 16,50,83,116,150,183"));
    QCOMPARE(sheet.text(QStringLiteral("Frame")), QStringLiteral("16"));

    QString why;
    // Worked out anew from the same layout and the video's frame size, to know where each tile
    // should be. The sheet's size is compared before any of the rectangles is used.
    const auto geometry = sheetGeometry(layout, QSize(320, 240), &why);
    QVERIFY2(geometry, qPrintable(why));
    QCOMPARE(sheet.size(), geometry->sheet);
    // The header says what the video is, above the first tile.
    QVERIFY(inkIn(sheet, QRect(0, 0, sheet.width(), geometry->tileRect(0).top())) > 200);
    for (int i = 0; i < 6; ++i) {
        const QRect place = geometry->tileRect(i);
        const int n = int(frames[std::size_t(i)]);
        const QImage tile = sheet.copy(place);
        // ffmpeg's frame, scaled as the sheet scales: the same to the bit
        // (a neighbouring frame differs by half a level on average), and
        // nearer than its neighbours.
        const double same = meanDifference(tile, tilePicture(ffmpegFrame(video, n, QSize(320, 240)), place.size()));
        QVERIFY2(same < 0.01, qPrintable(QStringLiteral("tile %1 differs from frame %2 by %3").arg(i).arg(n).arg(same)));
        // The frames picked run from 16 to 183 of 0 to 199, so both neighbours always exist.
        for (const int neighbour : {n - 1, n + 1}) {
            const double other = meanDifference(tile, tilePicture(ffmpegFrame(video, neighbour, QSize(320, 240)), place.size()));
            QVERIFY2(same <= other, qPrintable(QStringLiteral("tile %1 is nearer frame %2").arg(i).arg(neighbour)));
        }
        // Its label is drawn under it.
        QVERIFY(inkIn(sheet, QRect(place.left(), place.bottom() + 1, place.width(), geometry->labelHeight)) > 50);
    }
}

void TestScenesAndSheets::sheetsRefused_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("said");
    // Each row gives a piece of the expected message, whether the shape's text or the geometry is
    // what gets refused. An empty piece marks a sheet that must be accepted.
    QTest::newRow("0x0") << "0x0" << 1280 << QSize(320, 240) << "a sheet has 1 to 20 columns and 1 to 20 rows, not 0 x 0";
    QTest::newRow("huge") << "100x1000" << 1280 << QSize(320, 240) << "not 100 x 1000";
    QTest::newRow("too many digits") << "4x1234567" << 1280 << QSize(320, 240) << "is not columns x rows";
    QTest::newRow("one number") << "4" << 1280 << QSize(320, 240) << "'4' is not columns x rows, such as 4x5";
    QTest::newRow("narrow") << "4x5" << 100 << QSize(320, 240) << "a sheet is 200 to 16384 pixels wide, not 100";
    // Twenty columns in 200 pixels leave 10 pixels each, even before any gaps.
    QTest::newRow("tiles too small") << "20x1" << 200 << QSize(320, 240) << "leave tiles of less than 16 pixels";
    // One column 16384 pixels wide makes 4:3 tiles about 12000 pixels high, and there are twenty
    // of them.
    QTest::newRow("too high") << "1x20" << 16384 << QSize(320, 240) << "the sheet would be";
    QTest::newRow("a tall video, fine") << "4x5" << 1280 << QSize(240, 320) << "";
}

void TestScenesAndSheets::sheetsRefused()
{
    QFETCH(QString, shape);
    QFETCH(int, width);
    QFETCH(QSize, frame);
    QFETCH(QString, said);
    SheetLayout layout;
    // The text gives only columns and rows; the width is set separately.
    layout.width = width;
    QString why;
    const bool parsed = parseSheetLayout(shape, layout, &why);
    // Stays empty when the shape cannot be parsed, so the last check treats both kinds of refusal
    // alike.
    std::optional<SheetGeometry> geometry;
    if (parsed)
        geometry = sheetGeometry(layout, frame, &why);
    // Every string contains the empty one, so for the accepted row this check passes whatever why
    // holds, and the next one decides.
    QVERIFY2(why.contains(said), qPrintable(why));
    QCOMPARE(bool(geometry), said.isEmpty());
}

QTEST_MAIN(TestScenesAndSheets)
#include "test_scenes_and_sheets.moc"
