// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/png_writer.h"

#include "program/desktop/platform_error.h"

#include <QtEndian>

#include <cstring>
#include <memory>

#include <zlib.h>

namespace {

[[noreturn]] void cannotEncode(const QString &why)
{
    throw PlatformError(QStringLiteral("Cannot encode the picture as PNG: %1").arg(why));
}

void appendU32(QByteArray &to, quint32 value)
{
    char bytes[4];
    qToBigEndian<quint32>(value, bytes);
    to.append(bytes, 4);
}

// Appends a chunk: its length, type, data and the CRC of type and data.
void appendChunk(QByteArray &to, const char (&type)[5], const char *data, qsizetype size)
{
    appendU32(to, quint32(size));
    to.append(type, 4);
    to.append(data, size);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    // A null pointer would start the CRC again: IEND has no data.
    if (size > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size));
    appendU32(to, quint32(crc));
}

void appendChunk(QByteArray &to, const char (&type)[5], const QByteArray &data)
{
    appendChunk(to, type, data.constData(), data.size());
}

// A text a tEXt chunk can hold: Latin-1 without control characters but the
// line feed.
bool plainLatin1(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0xFF || (u < 0x20 && u != u'\n') || (u >= 0x7F && u < 0xA0))
            return false;
    }
    return true;
}

void appendText(QByteArray &to, const PngText &text)
{
    const QByteArray &keyword = text.first;
    if (keyword.isEmpty() || keyword.size() > 79 || keyword.contains('\0'))
        cannotEncode(QStringLiteral("the text label \"%1\" is not a PNG keyword").arg(QLatin1String(keyword)));
    if (plainLatin1(text.second)) {
        appendChunk(to, "tEXt", keyword + '\0' + text.second.toLatin1());
        return;
    }
    // Uncompressed, without a language or a translated keyword.
    appendChunk(to, "iTXt", keyword + QByteArray("\0\0\0\0\0", 5) + text.second.toUtf8());
}

// Each byte of row less the one above it (PNG's "up" filter), eight bytes
// at a time: the high bit of each byte is set aside so that no borrow
// crosses into the next byte, and put back after.
void subtractRow(uchar *out, const uchar *row, const uchar *above, qsizetype size)
{
    constexpr quint64 High = 0x8080808080808080ull;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 a = 0, b = 0;
        std::memcpy(&a, row + i, 8);
        std::memcpy(&b, above + i, 8);
        const quint64 difference = ((a | High) - (b & ~High)) ^ ((a ^ ~b) & High);
        std::memcpy(out + i, &difference, 8);
    }
    for (; i < size; ++i)
        out[i] = uchar(row[i] - above[i]);
}

struct EndDeflate
{
    void operator()(z_stream *stream) const { deflateEnd(stream); }
};

// Compresses the filtered rows into one zlib stream, growing its buffer as
// it goes.
class RowCompressor
{
public:
    explicit RowCompressor(qsizetype rawSize)
    {
        // Level 1 and the run-length strategy: the filtered rows of video are
        // mostly runs of small differences, which this finds as well as the
        // slower matching of the higher levels, at a fraction of their cost.
        if (deflateInit2(&m_stream, 1, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK)
            cannotEncode(QStringLiteral("zlib cannot start"));
        m_ended.reset(&m_stream);
        m_out.resize(std::max<qsizetype>(4096, rawSize / 8));
        m_stream.next_out = reinterpret_cast<Bytef *>(m_out.data());
        m_stream.avail_out = uInt(std::min(m_out.size(), MostAtOnce));
    }

    void add(const uchar *data, qsizetype size) { run(data, size, Z_NO_FLUSH); }

    QByteArray finish()
    {
        run(nullptr, 0, Z_FINISH);
        m_out.resize(qsizetype(m_stream.total_out));
        return std::move(m_out);
    }

private:
    // zlib counts its buffers in 32 bits.
    static constexpr qsizetype MostAtOnce = 0x40000000;

    void run(const uchar *data, qsizetype size, int flush)
    {
        m_stream.next_in = const_cast<Bytef *>(data);
        m_stream.avail_in = uInt(size);
        for (;;) {
            if (m_stream.avail_out == 0) {
                const qsizetype at = reinterpret_cast<char *>(m_stream.next_out) - m_out.data();
                if (at == m_out.size())
                    m_out.resize(at * 2);
                m_stream.next_out = reinterpret_cast<Bytef *>(m_out.data() + at);
                m_stream.avail_out = uInt(std::min(m_out.size() - at, MostAtOnce));
            }
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_END)
                return;
            if (result != Z_OK && result != Z_BUF_ERROR)
                cannotEncode(QStringLiteral("zlib failed (%1)").arg(result));
            if (flush == Z_NO_FLUSH && m_stream.avail_in == 0)
                return;
        }
    }

    z_stream m_stream{};
    std::unique_ptr<z_stream, EndDeflate> m_ended;
    QByteArray m_out;
};

} // namespace

QByteArray encodePng(const QImage &picture, const std::vector<PngText> &texts)
{
    if (picture.isNull())
        throw PlatformError(QStringLiteral("There is no picture to write"));
    const QImage::Format format = picture.format();
    const bool deep = format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
    const bool alpha = format == QImage::Format_RGBA8888 || format == QImage::Format_RGBA64;
    if (!deep && format != QImage::Format_RGB888 && format != QImage::Format_RGBA8888)
        cannotEncode(QStringLiteral("its pixels are in a layout this writer does not take"));
    const int channels = alpha ? 4 : 3;
    const qsizetype pixelBytes = qsizetype(channels) * (deep ? 2 : 1);
    const qsizetype rowBytes = pixelBytes * picture.width();
    const int height = picture.height();

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendU32(header, quint32(picture.width()));
    appendU32(header, quint32(height));
    header += char(deep ? 16 : 8);
    header += char(alpha ? 6 : 2); // truecolour, with or without alpha
    header += QByteArray(3, '\0'); // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "sRGB", QByteArray(1, '\0'));
    if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0) {
        QByteArray physical;
        appendU32(physical, quint32(picture.dotsPerMeterX()));
        appendU32(physical, quint32(picture.dotsPerMeterY()));
        physical += char(1); // per meter
        appendChunk(png, "pHYs", physical);
    }
    for (const PngText &text : texts)
        appendText(png, text);

    // Each row as PNG stores it (16-bit values big-endian), the row above
    // kept for the filter, and the filtered row with its filter type first.
    std::vector<uchar> deepRows(deep ? std::size_t(rowBytes) * 2 : 0);
    std::vector<uchar> filtered(std::size_t(rowBytes) + 1);
    const uchar *above = nullptr;
    RowCompressor compressor(rowBytes * height);
    for (int y = 0; y < height; ++y) {
        const uchar *row = picture.constScanLine(y);
        if (deep) {
            auto *stored = deepRows.data() + (y % 2) * rowBytes;
            const auto *values = reinterpret_cast<const quint16 *>(row);
            for (int x = 0; x < picture.width(); ++x)
                for (int c = 0; c < channels; ++c)
                    qToBigEndian<quint16>(values[4 * x + c], stored + (qsizetype(x) * channels + c) * 2);
            row = stored;
        }
        uchar *out = filtered.data();
        if (above) {
            out[0] = 2; // up
            subtractRow(out + 1, row, above, rowBytes);
        } else {
            out[0] = 0;
            std::memcpy(out + 1, row, std::size_t(rowBytes));
        }
        compressor.add(out, rowBytes + 1);
        above = row;
    }
    const QByteArray compressed = compressor.finish();
    // A chunk holds less than 2 GB: a larger stream goes in several.
    constexpr qsizetype MostInChunk = 0x40000000;
    for (qsizetype at = 0; at < compressed.size(); at += MostInChunk)
        appendChunk(png, "IDAT", compressed.constData() + at, std::min(MostInChunk, compressed.size() - at));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}
