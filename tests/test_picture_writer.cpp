// SPDX-License-Identifier: GPL-2.0-or-later
// The picture writer of the frame export: each format read back (size,
// pixels, the labels inside as exiftool shows them, the PNG's colour chunks,
// ffmpeg's decode of the lossless files) and the places it cannot write to.

#include "program/desktop/picture_writer.h"
#include "program/desktop/platform_error.h"
#include "tests/unwritable_place.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <unistd.h>

// Writes generated pictures through writePictureFile and checks the files from outside the writer:
// Qt's image reader and ffmpeg give back the pixels, exiftool the labels and bit depth, and a
// small chunk walker the order of a PNG's chunks. The data functions supply the rows, and the
// helpers bring both sides of a comparison to the same byte layout. The failure tests aim the same
// call at targets that cannot be written, catch PlatformError, and compare its message and what is
// left on disk. Declaring the metatype lets PictureFormat serve as a column of test data.
Q_DECLARE_METATYPE(PictureFormat)

namespace {

// Smooth gradients with a little noise, so neither a colour table nor a
// shift of a row would pass for the picture; alpha from transparent to opaque
// where the format has it.
QImage testPicture(int width, int height, QImage::Format format)
{
    // The fixed seed repeats the noise on each run. The order in which the four level calls below
    // draw from the generator is up to the compiler, so tests compare with the picture itself and
    // not with stored values.
    QRandomGenerator random(7);
    // Built at 16 bits a channel and converted last, so that deep formats carry real low bits
    // instead of widened 8-bit values.
    QImage deep(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgba64 *>(deep.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Adds noise of 0 to 1023, less than four steps at 8 bits, and wraps instead of
            // clamping: 65535 + 5 becomes 4, so a bright edge can drop to near black.
            const auto level = [&](int base) { return quint16((base + random.bounded(1024)) & 0xFFFF); };
            // max() keeps a picture one pixel wide or high from dividing by zero. Blue climbs 997
            // a diagonal and wraps after about 66 of them. Alpha starts at 20000 and stays below
            // 61023, so no pixel is fully transparent and its colour still counts in a comparison.
            row[x] = QRgba64::fromRgba64(level(x * 65535 / std::max(1, width - 1)),
                                         level(y * 65535 / std::max(1, height - 1)),
                                         level((x + y) * 997), level(x * 40000 / std::max(1, width) + 20000));
        }
    }
    return deep.convertToFormat(format);
}

// An unreadable file gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What exiftool reads in the file: "[Group] Tag: value" lines.
QString exiftool(const QString &path)
{
    // -a keeps repeated tags, -G1 names the exact group, such as IFD0 or XMP-dc, and -s prints tag
    // names instead of descriptions. The expected lines rely on all three.
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-s"),
                                            QStringLiteral("-charset"), QStringLiteral("UTF8"), path});
    // Also false when exiftool could not be started. The text returned holds no label, so the
    // caller's check fails and shows it.
    if (!tool.waitForFinished(30000))
        return QStringLiteral("<exiftool did not finish>");
    QString lines = QString::fromUtf8(tool.readAllStandardOutput());
    // exiftool pads its columns with spaces. These two replacements turn "[PNG]     Software     :
    // x" into "[PNG] Software: x", the form the expected lines use.
    lines.replace(QRegularExpression(QStringLiteral(" +: ")), QStringLiteral(": "));
    lines.replace(QRegularExpression(QStringLiteral("\\] +")), QStringLiteral("] "));
    return lines;
}

// ffmpeg's decode of a picture file in the layout of Qt's format: RGB or
// RGBA, 8 or 16 bits (little-endian) a value.
QByteArray ffmpegPixels(const QString &path, QImage::Format format)
{
    // Any format not named here is decoded as rgba64le, so a new format in the rows needs its own
    // branch.
    const char *layout = format == QImage::Format_RGB888     ? "rgb24"
                         : format == QImage::Format_RGBA8888 ? "rgba"
                         : format == QImage::Format_RGBX64   ? "rgb48le"
                                                             : "rgba64le";
    QProcess ffmpeg;
    // Raw video on standard output is bare pixel bytes without a header, which can be compared
    // directly with qtPixels.
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QString::fromLatin1(layout), QStringLiteral("-")});
    // If ffmpeg does not start or cannot decode, the output is empty or short and the caller's
    // comparison fails.
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

// The picture's pixels in the same layout, rows without padding; RGBX64
// without its fourth value.
QByteArray qtPixels(const QImage &picture)
{
    // RGBX64 takes 8 bytes a pixel, but ffmpeg's rgb48le has 6, so the last two bytes of each
    // pixel must go.
    const bool padded = picture.format() == QImage::Format_RGBX64;
    QByteArray bytes;
    for (int y = 0; y < picture.height(); ++y) {
        const char *row = reinterpret_cast<const char *>(picture.constScanLine(y));
        if (!padded) {
            // Qt aligns each row to 4 bytes: 33 RGB888 pixels are 99 bytes in a row of 100. Only
            // the 99 are taken, since ffmpeg writes no padding.
            bytes.append(row, qsizetype(picture.width()) * (picture.depth() / 8));
            continue;
        }
        for (int x = 0; x < picture.width(); ++x)
            bytes.append(row + x * 8, 6);
    }
    return bytes;
}

// The chunk types of a PNG file in their order.
QStringList pngChunks(const QByteArray &png)
{
    QStringList types;
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte checksum, so the length counts only the data and the step is 12 more: IHDR with 13
    // bytes at offset 8 puts the next chunk at 33. A length past the end of the file ends the
    // loop.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        types << QString::fromLatin1(png.mid(at + 4, 4));
        at += 12 + qsizetype(length);
    }
    return types;
}

// The mean difference of the colour values of two pictures of the same
// size, at 8 bits.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both go to RGB888 so the bytes line up whatever format the reader chose. The loops run over
    // the first picture's size, so the second must not be smaller.
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    return sum / (double(x.width()) * x.height() * 3);
}

// 83.04 seconds is the 00:01:23.040 in the expected lines. The ü is outside ASCII but inside
// Latin-1; pngTextOutsideLatin1 covers names beyond that.
const PictureLabels Labels{QStringLiteral("holiday ü clip.mp4"), 1234, 83.04, QStringLiteral("Vidomira 9.8.7"), QString()};

} // namespace

// Qt Test runs the private slots in the order declared, and a test with a matching _data slot once
// for each row that slot adds.
class TestPictureWriter : public QObject
{
    Q_OBJECT

private slots:
    void namesAndTimes();
    void writesEachFormat_data();
    void writesEachFormat();
    void eightBitWhenAsked();
    void pngTextOutsideLatin1();
    void failsWithoutLosingTheOldFile_data();
    void failsWithoutLosingTheOldFile();
    void tooLongANameFails_data();
    void tooLongANameFails();
};

void TestPictureWriter::namesAndTimes()
{
    QCOMPARE(pictureFormatForName("a/b.PNG"), PictureFormat::Png);
    QCOMPARE(pictureFormatForName("b.jpeg"), PictureFormat::Jpeg);
    QCOMPARE(pictureFormatForName("b.jpg"), PictureFormat::Jpeg);
    QCOMPARE(pictureFormatForName("b.webp"), PictureFormat::WebP);
    QCOMPARE(pictureFormatForName("b.tif"), PictureFormat::Tiff);
    QCOMPARE(pictureFormatForName("b.tiff"), PictureFormat::Tiff);
    QCOMPARE(pictureFormatForName("b.bmp"), PictureFormat::Bmp);
    // An unknown or absent suffix gives a result that tests false, not a default format.
    QVERIFY(!pictureFormatForName("b.gif"));
    QVERIFY(!pictureFormatForName("b"));
    // 3723.0456 is 1 hour, 2 minutes and 3 seconds, and .0456 rounds up to .046.
    QCOMPARE(labelTime(3723.0456), QStringLiteral("01:02:03.046"));
    // 999.5 milliseconds round to 1000, which must carry into the seconds instead of printing four
    // digits. The second argument replaces the colons but not the dot.
    QCOMPARE(labelTime(0.9995, u'-'), QStringLiteral("00-00-01.000"));
    QCOMPARE(Labels.description(), QStringLiteral("holiday ü clip.mp4, frame 1234 at 00:01:23.040"));
}

void TestPictureWriter::writesEachFormat_data()
{
    QTest::addColumn<PictureFormat>("format");
    QTest::addColumn<QImage::Format>("given");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("kept");    // the pixels the file must hold exactly; Invalid: lossy
    QTest::addColumn<int>("bitDepth");           // as exiftool reports it
    QTest::addColumn<QStringList>("labels");     // lines exiftool must show
    const QString description = QStringLiteral("holiday ü clip.mp4, frame 1234 at 00:01:23.040");
    const QStringList xmp{"[XMP-dc] Source: holiday ü clip.mp4", "[XMP-dc] Description: " + description,
                          "[XMP-xmp] CreatorTool: Vidomira 9.8.7", "[XMP-vidomira] Frame: 1234",
                          "[XMP-vidomira] Time: 00:01:23.040"};
    const QStringList png{"[PNG] Software: Vidomira 9.8.7", "[PNG] Description: " + description,
                          "[PNG] SourceFile: holiday ü clip.mp4", "[PNG] Frame: 1234", "[PNG] Time: 00:01:23.040"};
    const QStringList tiff = QStringList{"[IFD0] DocumentName: holiday ü clip.mp4",
                                         "[IFD0] ImageDescription: " + description,
                                         "[IFD0] Software: Vidomira 9.8.7"} + xmp;
    // exiftool prints a control character such as a line break as a dot, so the dots between the
    // fields need not be dots in the file.
    const QStringList jpeg = QStringList{"[File] Comment: Vidomira 9.8.7.Source file: holiday ü clip.mp4.Frame: 1234.Time: 00:01:23.040"} + xmp;

    // Odd widths such as 33, 31, 9 and 7 give RGB888 rows that end in padding, so a writer that
    // confused row length with pixel bytes would be caught.
    QTest::newRow("PNG 8-bit") << PictureFormat::Png << QImage::Format_RGB888 << QSize(33, 17)
                               << QImage::Format_RGB888 << 8 << png;
    QTest::newRow("PNG 8-bit alpha") << PictureFormat::Png << QImage::Format_RGBA8888 << QSize(7, 5)
                                     << QImage::Format_RGBA8888 << 8 << png;
    QTest::newRow("PNG 16-bit") << PictureFormat::Png << QImage::Format_RGBX64 << QSize(16, 9)
                                << QImage::Format_RGBX64 << 16 << png;
    QTest::newRow("PNG 16-bit alpha") << PictureFormat::Png << QImage::Format_RGBA64 << QSize(1, 1)
                                      << QImage::Format_RGBA64 << 16 << png;
    // Compressed to more than the writer's first buffer holds.
    QTest::newRow("PNG 8-bit, a large noisy picture") << PictureFormat::Png << QImage::Format_RGB888
                                                      << QSize(641, 480) << QImage::Format_RGB888 << 8 << png;
    // Format_Invalid selects the comparison by mean difference and leaves out ffmpeg's exact one.
    QTest::newRow("JPEG") << PictureFormat::Jpeg << QImage::Format_RGB888 << QSize(64, 48)
                          << QImage::Format_Invalid << 8 << jpeg;
    // A bit depth of 0 turns that check off for the row.
    QTest::newRow("WebP lossless") << PictureFormat::WebP << QImage::Format_RGB888 << QSize(31, 7)
                                   << QImage::Format_RGB888 << 0 << xmp;
    QTest::newRow("WebP alpha") << PictureFormat::WebP << QImage::Format_RGBA8888 << QSize(4, 4)
                                << QImage::Format_RGBA8888 << 0 << xmp;
    QTest::newRow("TIFF 8-bit") << PictureFormat::Tiff << QImage::Format_RGB888 << QSize(9, 5)
                                << QImage::Format_RGB888 << 8 << tiff;
    QTest::newRow("TIFF 16-bit alpha") << PictureFormat::Tiff << QImage::Format_RGBA64 << QSize(5, 3)
                                       << QImage::Format_RGBA64 << 16 << tiff;
    // 24 is the bits of a whole pixel here, unlike the per-channel depths above. The empty list
    // means no label is looked for.
    QTest::newRow("BMP") << PictureFormat::Bmp << QImage::Format_RGB888 << QSize(7, 5)
                         << QImage::Format_RGB888 << 24 << QStringList();
}

void TestPictureWriter::writesEachFormat()
{
    QFETCH(PictureFormat, format);
    QFETCH(QImage::Format, given);
    QFETCH(QSize, size);
    QFETCH(QImage::Format, kept);
    QFETCH(int, bitDepth);
    QFETCH(QStringList, labels);
    QTemporaryDir dir;
    const QString path = dir.filePath("frame." + pictureSuffix(format));
    const QImage picture = testPicture(size.width(), size.height(), given);
    PictureOptions options;
    options.format = format;
    options.jpegQuality = 95;
    writePictureFile(picture, Labels, options, path);

    QImageReader reader(path);
    const QImage back = reader.read();
    QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(back.size(), size);
    if (kept == QImage::Format_Invalid) {
        // Quality 95 of a noisy picture with sharp steps in blue: about 7
        // levels off on average; a shifted or miscoloured picture is off by
        // dozens. A lower quality makes a smaller file.
        QVERIFY2(meanDifference(back, picture) <= 10.0, qPrintable(QString::number(meanDifference(back, picture))));
        options.jpegQuality = 30;
        // Encodes the same picture again in memory and compares sizes, which shows that the
        // quality setting reaches the encoder: against a file of 9000 bytes the new one must stay
        // below 6000.
        QVERIFY(encodePicture(picture, Labels, options).size() < readAll(path).size() * 2 / 3);
    } else if (back.format() == QImage::Format_ARGB32_Premultiplied
               || back.format() == QImage::Format_RGBA64_Premultiplied) {
        // Qt reads an unassociated-alpha TIFF premultiplied; ffmpeg's decode
        // below checks the stored values themselves.
        QCOMPARE(qtPixels(back.convertToFormat(QImage::Format_RGBA64_Premultiplied)),
                 qtPixels(picture.convertToFormat(kept).convertToFormat(QImage::Format_RGBA64_Premultiplied)));
    } else {
        // The reader may return the same values in another layout, so both sides are converted
        // before the exact comparison.
        QCOMPARE(qtPixels(back.convertToFormat(kept)), qtPixels(picture.convertToFormat(kept)));
    }
    // A second decoder checks the stored values without Qt's reader in between.
    if (kept != QImage::Format_Invalid)
        QCOMPARE(ffmpegPixels(path, kept), qtPixels(picture.convertToFormat(kept)));

    const QString tags = exiftool(path);
    for (const QString &label : std::as_const(labels))
        QVERIFY2(tags.contains(label), qPrintable(label + "\nnot in:\n" + tags));
    // The word boundary keeps an expected 8 from matching a longer number such as 80. Where a
    // depth is listed per channel, as in "8 8 8", the first one is enough.
    if (bitDepth)
        QVERIFY2(tags.contains(QRegularExpression(QStringLiteral("\\] (BitDepth|BitsPerSample): %1\\b").arg(bitDepth))),
                 qPrintable(tags));

    if (format == PictureFormat::Png) {
        const QStringList chunks = pngChunks(readAll(path));
        // PNG requires colour chunks to come before the image data; the test is stricter and wants
        // sRGB directly after IHDR. gAMA, cHRM and iCCP also describe colour, and a reader might
        // follow them instead.
        QCOMPARE(chunks.mid(0, 2), (QStringList{"IHDR", "sRGB"}));
        QCOMPARE(chunks.count("sRGB"), 1);
        for (const char *conflicting : {"gAMA", "cHRM", "iCCP"})
            QVERIFY2(!chunks.contains(conflicting), conflicting);
    }
}

void TestPictureWriter::eightBitWhenAsked()
{
    QTemporaryDir dir;
    const QImage picture = testPicture(6, 4, QImage::Format_RGBX64);
    PictureOptions options;
    // The source has 16 bits a channel, so a depth of 8 in the file can only come from this
    // option.
    options.keepDeep = false;
    writePictureFile(picture, Labels, options, dir.filePath("a.png"));
    QVERIFY(exiftool(dir.filePath("a.png")).contains("[PNG] BitDepth: 8"));
    // The expected values are Qt's own reduction to 8 bits, so the writer must round exactly as Qt
    // does.
    QCOMPARE(qtPixels(QImage(dir.filePath("a.png")).convertToFormat(QImage::Format_RGB888)),
             qtPixels(picture.convertToFormat(QImage::Format_RGB888)));
}

void TestPictureWriter::pngTextOutsideLatin1()
{
    QTemporaryDir dir;
    PictureLabels labels = Labels;
    // PNG's plain tEXt chunk is defined as Latin-1, which has neither Cyrillic nor Chinese
    // characters. The ASCII time is checked too, to show that it stays readable beside them.
    labels.sourceName = QStringLiteral("відео 東京.mp4");
    writePictureFile(testPicture(4, 3, QImage::Format_RGB888), labels, PictureOptions(), dir.filePath("a.png"));
    const QString tags = exiftool(dir.filePath("a.png"));
    for (const QString &label : {QStringLiteral("[PNG] SourceFile: відео 東京.mp4"),
                                 QStringLiteral("[PNG] Description: відео 東京.mp4, frame 1234 at 00:01:23.040"),
                                 QStringLiteral("[PNG] Time: 00:01:23.040")})
        QVERIFY2(tags.contains(label), qPrintable(label + "\nnot in:\n" + tags));
}

void TestPictureWriter::failsWithoutLosingTheOldFile_data()
{
    QTest::addColumn<Unwritable>("kind");
    QTest::addColumn<QString>("reason"); // empty where it depends on the user
    const auto row = [](const char *name, Unwritable kind, const QString &reason) {
        // A kind turned down here gets no row at all, while a place that gives a skipReason later
        // shows up as a skipped row.
        if (rowInThisRun(kind))
            QTest::newRow(name) << kind << reason;
    };
    row("folder gone", Unwritable::FolderGone, std::strerror(ENOENT));
    row("path is a folder", Unwritable::PathIsFolder, std::strerror(EISDIR));
    row("parent is a file", Unwritable::ParentIsFile, std::strerror(ENOTDIR));
    row("read-only file", Unwritable::ReadOnlyFile, QString());
    row("read-only folder", Unwritable::ReadOnlyFolder, QString());
    row("read-only file system", Unwritable::ReadOnlyFileSystem, std::strerror(EROFS));
    row("full disk", Unwritable::FullDisk, QString());
}

void TestPictureWriter::failsWithoutLosingTheOldFile()
{
    QFETCH(Unwritable, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while the folder still exists.
    UnwritablePlace place(kind, dir.path());
    if (!place.skipReason().isEmpty())
        QSKIP(qPrintable(place.skipReason()));
    QVERIFY2(place.setupError().isEmpty(), qPrintable(place.setupError()));
    // The place's names end in .bmp; the format is the one asked for.
    const QString target = place.target();

    // Stays empty if nothing is thrown, and then either branch below fails.
    QString message;
    try {
        // Large and noisy enough not to fit beside the old file on the full disk.
        writePictureFile(testPicture(300, 300, QImage::Format_RGB888), Labels, PictureOptions(), target);
    } catch (const PlatformError &error) {
        message = error.message();
    }
    // Comes before the checks because a failing check returns from the function at once.
    place.release();
    if (kind == Unwritable::FullDisk) {
        // On a full disk the file can still be created and the error comes with the data, hence
        // "write" here and "create" for the other kinds.
        QCOMPARE(message, QStringLiteral("Cannot write file %1: No space left on device").arg(target));
    } else {
        const QString prefix = QStringLiteral("Cannot create file %1: ").arg(target);
        // The size check demands some reason after the prefix even where the row does not name
        // one.
        QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
        if (!reason.isEmpty())
            QCOMPARE(message, prefix + reason);
    }
    // Holds for each kind: a failed write must neither change the old file nor leave anything
    // beside it.
    QCOMPARE(place.snapshot(), place.before());
}

void TestPictureWriter::tooLongANameFails_data()
{
    QTest::addColumn<QString>("name");
    // 304 characters with the suffix, above the 255 bytes that common Linux file systems allow for
    // one name.
    QTest::newRow("a name of 300 letters") << QString(300, u'n') + ".png";
    // Each part has at most 84 letters, so only the total is too long: 60 + 60 * 81 + 4 = 4924,
    // above Linux's limit of 4096 for a path. The system refuses it for length before it looks for
    // the missing folders.
    QTest::newRow("a path of 5000 letters") << QString(60, u'd') + QString("/" + QString(80, u'f')).repeated(60) + ".png";
}

void TestPictureWriter::tooLongANameFails()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString message;
    try {
        writePictureFile(testPicture(4, 4, QImage::Format_RGB888), Labels, PictureOptions(), path);
    } catch (const PlatformError &error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("Cannot create file %1: %2").arg(path, std::strerror(ENAMETOOLONG)));
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would also fail the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The class with Q_OBJECT is declared in a source file and not a header, so its generated moc code
// must be included after it or the program will not link.
QTEST_MAIN(TestPictureWriter)
#include "test_picture_writer.moc"
