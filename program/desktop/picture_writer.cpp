// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/picture_writer.h"

#include "program/desktop/bmp_writer.h"
#include "program/desktop/file_replacement.h"
#include "program/desktop/platform_error.h"
#include "program/desktop/png_writer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageWriter>
#include <QtEndian>

#include <cmath>
#include <vector>

std::optional<PictureFormat> pictureFormatForName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"png")
        return PictureFormat::Png;
    if (suffix == u"jpg" || suffix == u"jpeg")
        return PictureFormat::Jpeg;
    if (suffix == u"webp")
        return PictureFormat::WebP;
    if (suffix == u"tif" || suffix == u"tiff")
        return PictureFormat::Tiff;
    if (suffix == u"bmp")
        return PictureFormat::Bmp;
    return std::nullopt;
}

QString pictureSuffix(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png: return QStringLiteral("png");
    case PictureFormat::Jpeg: return QStringLiteral("jpg");
    case PictureFormat::WebP: return QStringLiteral("webp");
    case PictureFormat::Tiff: return QStringLiteral("tiff");
    case PictureFormat::Bmp: return QStringLiteral("bmp");
    }
    return {};
}

QString labelTime(double seconds, QChar separator)
{
    const qint64 ms = std::llround(std::max(0.0, seconds) * 1000.0);
    const QString s(separator);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); };
    return two(ms / 3600000) + s + two(ms / 60000 % 60) + s + two(ms / 1000 % 60) + u'.'
           + QStringLiteral("%1").arg(ms % 1000, 3, 10, QChar(u'0'));
}

QString PictureLabels::description() const
{
    if (!text.isEmpty())
        return text;
    return QStringLiteral("%1, frame %2 at %3").arg(sourceName).arg(frame).arg(labelTime(seconds));
}

namespace {

// What is left of the text once it is XML-escaped.
QString xmlText(const QString &text)
{
    return text.toHtmlEscaped();
}

// The labels as an XMP packet, the way JPEG, WebP and TIFF carry text.
QByteArray xmpPacket(const PictureLabels &labels)
{
    const QString xml = QStringLiteral(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:vidomira=\"http://vidomira.invalid/ns/1.0/\">\n"
        "   <dc:source>%1</dc:source>\n"
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></dc:description>\n"
        "   <xmp:CreatorTool>%3</xmp:CreatorTool>\n"
        "   <vidomira:Frame>%4</vidomira:Frame>\n"
        "   <vidomira:Time>%5</vidomira:Time>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>")
        .arg(xmlText(labels.sourceName), xmlText(labels.description()), xmlText(labels.program))
        .arg(labels.frame)
        .arg(labelTime(labels.seconds));
    return xml.toUtf8();
}

// Qt's writer for one format into memory.
QByteArray writeWithQt(const QImage &picture, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(picture) || bytes.isEmpty())
        throw PlatformError(QStringLiteral("Cannot encode the picture as %1: %2")
                                .arg(QString::fromLatin1(format).toUpper(), writer.errorString()));
    return bytes;
}

[[noreturn]] void malformed(const char *format)
{
    throw PlatformError(QStringLiteral("Cannot label the %1 picture: the writer made an unexpected file")
                            .arg(QLatin1String(format)));
}

// The picture at 8 bits a colour, with an alpha channel only where it has one.
QImage eightBit(const QImage &picture)
{
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                             : QImage::Format_RGB888);
}

// The picture as PNG and TIFF write it: 16 bits a colour where it has more
// than 8 and that is wanted, 8 otherwise.
QImage pngOrTiffPicture(const QImage &picture, bool keepDeep)
{
    const bool deep = picture.format() == QImage::Format_RGBX64
                      || picture.format() == QImage::Format_RGBA64
                      || picture.format() == QImage::Format_RGBA64_Premultiplied;
    if (deep && keepDeep)
        return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA64
                                                                 : QImage::Format_RGBX64);
    return eightBit(picture);
}

// PNG ------------------------------------------------------------------------

// Written by the program's own PNG writer (see png_writer.h), not Qt's: a
// series of frames spends most of its time writing them, and Qt's writer
// takes about two and a half times as long for a file of about the same size.
QByteArray encodePngFile(const QImage &picture, const PictureLabels &labels, bool keepDeep)
{
    return encodePng(pngOrTiffPicture(picture, keepDeep),
                     {{"Software", labels.program},
                      {"Description", labels.description()},
                      {"Source file", labels.sourceName},
                      {"Frame", QString::number(labels.frame)},
                      {"Time", labelTime(labels.seconds)}});
}

// JPEG -----------------------------------------------------------------------

QByteArray jpegSegment(quint8 marker, const QByteArray &data)
{
    if (data.size() > 65533)
        throw PlatformError(QStringLiteral("The labels are too long for a JPEG file"));
    QByteArray segment(4, '\0');
    segment[0] = char(0xFF);
    segment[1] = char(marker);
    qToBigEndian<quint16>(quint16(data.size() + 2), segment.data() + 2);
    return segment + data;
}

// The comment and the XMP go after the JFIF header that Qt's writer puts
// first, where readers look for them.
QByteArray encodeJpeg(const QImage &picture, const PictureLabels &labels, int quality)
{
    QImage plain = picture.convertToFormat(QImage::Format_RGB888);
    plain.setColorSpace(QColorSpace());
    const QByteArray jpeg = writeWithQt(plain, "jpeg", std::clamp(quality, 0, 100));
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        malformed("JPEG");
    qsizetype insertAt = 2;
    if (quint8(jpeg[2]) == 0xFF && quint8(jpeg[3]) == 0xE0 && jpeg.size() >= 6)
        insertAt = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    if (insertAt > jpeg.size())
        malformed("JPEG");
    const QString comment = QStringLiteral("%1\nSource file: %2\nFrame: %3\nTime: %4")
                                .arg(labels.program, labels.sourceName)
                                .arg(labels.frame)
                                .arg(labelTime(labels.seconds));
    const QByteArray labelling =
        jpegSegment(0xFE, comment.toUtf8())
        + jpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + xmpPacket(labels));
    return jpeg.left(insertAt) + labelling + jpeg.mid(insertAt);
}

// WebP -----------------------------------------------------------------------

QByteArray riffChunk(const QByteArray &fourcc, const QByteArray &data)
{
    QByteArray chunk = fourcc + QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(data.size()), chunk.data() + 4);
    chunk += data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

// Qt's writer has no place for text: the file is made an extended WebP (a
// VP8X header) with an XMP chunk after the picture.
QByteArray encodeWebP(const QImage &picture, const PictureLabels &labels)
{
    QImage plain = eightBit(picture);
    plain.setColorSpace(QColorSpace());
    // Quality 100 makes Qt's writer lossless.
    const QByteArray webp = writeWithQt(plain, "webp", 100);
    if (webp.size() < 20 || !webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP")
        malformed("WebP");
    QByteArray chunks = webp.mid(12);
    if (chunks.startsWith("VP8X")) {
        if (chunks.size() < 18)
            malformed("WebP");
        chunks[8] = char(quint8(chunks[8]) | 0x04);
    } else {
        QByteArray header(10, '\0');
        header[0] = char(0x04 | (plain.hasAlphaChannel() ? 0x10 : 0));
        const quint32 w = quint32(plain.width() - 1);
        const quint32 h = quint32(plain.height() - 1);
        for (int i = 0; i < 3; ++i) {
            header[4 + i] = char((w >> (8 * i)) & 0xFF);
            header[7 + i] = char((h >> (8 * i)) & 0xFF);
        }
        chunks = riffChunk("VP8X", header) + chunks;
    }
    chunks += riffChunk("XMP ", xmpPacket(labels));
    QByteArray out = QByteArray("RIFF") + QByteArray(4, '\0') + "WEBP" + chunks;
    qToLittleEndian<quint32>(quint32(out.size() - 8), out.data() + 4);
    return out;
}

// TIFF -----------------------------------------------------------------------

// Reads and writes the numbers of a TIFF file in its own byte order.
struct TiffBytes
{
    QByteArray &bytes;
    bool little;

    quint16 u16(qsizetype at) const
    {
        return little ? qFromLittleEndian<quint16>(bytes.constData() + at)
                      : qFromBigEndian<quint16>(bytes.constData() + at);
    }
    quint32 u32(qsizetype at) const
    {
        return little ? qFromLittleEndian<quint32>(bytes.constData() + at)
                      : qFromBigEndian<quint32>(bytes.constData() + at);
    }
    void put16(QByteArray &to, quint16 v) const
    {
        char b[2];
        little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
        to.append(b, 2);
    }
    void put32(QByteArray &to, quint32 v) const
    {
        char b[4];
        little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
        to.append(b, 4);
    }
};

// Qt's writer has no place for text: the labels are added as tags of a new
// first directory at the end of the file, which holds the writer's tags as
// they were (their values stay where they are) and the new ones in tag order.
QByteArray encodeTiff(const QImage &picture, const PictureLabels &labels, bool keepDeep)
{
    QImage plain = pngOrTiffPicture(picture, keepDeep);
    plain.setColorSpace(QColorSpace());
    QByteArray tiff = writeWithQt(plain, "tiff");
    if (tiff.size() < 8 || !(tiff.startsWith("II*\0") || tiff.startsWith(QByteArray("MM\0*", 4))))
        malformed("TIFF");
    const TiffBytes io{tiff, tiff[0] == 'I'};
    const quint32 directory = io.u32(4);
    if (directory + 2 > quint32(tiff.size()))
        malformed("TIFF");
    const quint16 count = io.u16(directory);
    if (directory + 2 + 12 * quint32(count) + 4 > quint32(tiff.size()))
        malformed("TIFF");

    struct Entry
    {
        quint16 tag;
        QByteArray raw; // 12 bytes as written
    };
    std::vector<Entry> entries;
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype at = directory + 2 + 12 * qsizetype(i);
        entries.push_back({io.u16(at), tiff.mid(at, 12)});
    }

    const auto addTag = [&](quint16 tag, quint16 type, const QByteArray &value) {
        if (tiff.size() % 2)
            tiff += '\0';
        QByteArray raw;
        io.put16(raw, tag);
        io.put16(raw, type);
        io.put32(raw, quint32(value.size()));
        if (value.size() <= 4) {
            raw += value + QByteArray(4 - value.size(), '\0');
        } else {
            io.put32(raw, quint32(tiff.size()));
            tiff += value;
        }
        std::erase_if(entries, [tag](const Entry &e) { return e.tag == tag; });
        entries.push_back({tag, raw});
    };
    const auto ascii = [](const QString &text) { return text.toUtf8() + '\0'; };
    constexpr quint16 Ascii = 2, Byte = 1;
    addTag(269, Ascii, ascii(labels.sourceName));    // DocumentName
    addTag(270, Ascii, ascii(labels.description())); // ImageDescription
    addTag(305, Ascii, ascii(labels.program));       // Software
    addTag(700, Byte, xmpPacket(labels));            // XMP
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });

    if (tiff.size() % 2)
        tiff += '\0';
    const quint32 newDirectory = quint32(tiff.size());
    QByteArray table;
    io.put16(table, quint16(entries.size()));
    for (const Entry &e : entries)
        table += e.raw;
    io.put32(table, 0);
    tiff += table;
    QByteArray offset;
    io.put32(offset, newDirectory);
    tiff.replace(4, 4, offset);
    return tiff;
}

} // namespace

QByteArray encodePicture(const QImage &picture, const PictureLabels &labels,
                         const PictureOptions &options)
{
    if (picture.isNull())
        throw PlatformError(QStringLiteral("There is no picture to write"));
    if (picture.dotsPerMeterX() != FrameDotsPerMeter || picture.dotsPerMeterY() != FrameDotsPerMeter) {
        // A new QImage takes its resolution from the process's screen (100
        // dots an inch with none): the same frame would be written with a
        // different resolution by the window and by the command line.
        QImage fixed = picture;
        fixed.setDotsPerMeterX(FrameDotsPerMeter);
        fixed.setDotsPerMeterY(FrameDotsPerMeter);
        return encodePicture(fixed, labels, options);
    }
    switch (options.format) {
    case PictureFormat::Png: return encodePngFile(picture, labels, options.keepDeep);
    case PictureFormat::Jpeg: return encodeJpeg(picture, labels, options.jpegQuality);
    case PictureFormat::WebP: return encodeWebP(picture, labels);
    case PictureFormat::Tiff: return encodeTiff(picture, labels, options.keepDeep);
    case PictureFormat::Bmp: return encodeBmp(picture);
    }
    throw PlatformError(QStringLiteral("Unknown picture format"));
}

void writePictureFile(const QImage &picture, const PictureLabels &labels,
                      const PictureOptions &options, const QString &path)
{
    writePictureBytes(encodePicture(picture, labels, options), path);
}

void writePictureBytes(const QByteArray &bytes, const QString &path)
{
    try {
        replaceFileWith(path, bytes);
    } catch (const FileReplacementError &error) {
        if (error.stage() == FileReplacementError::Stage::Create)
            throw PlatformError(QStringLiteral("Cannot create file %1: %2").arg(error.path(), error.cause()));
        throw;
    }
}
