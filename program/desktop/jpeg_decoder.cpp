// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/jpeg_decoder.h"

#include "program/desktop/platform_error.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE and size_t without including their headers

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The largest picture decoded, in pixels (about 800 MB as RGB): a bigger one
// is far more likely a damaged header than a real picture.
constexpr qint64 MaxPixels = qint64(1) << 28;

// libjpeg reports a fatal fault through error_exit, whose default prints the
// message and ends the process. Ours keeps the message and jumps back to the
// decoding step that is running, which turns it into a PlatformError.
struct ErrorManager
{
    jpeg_error_mgr base; // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

struct Decoder
{
    jpeg_decompress_struct info;
    ErrorManager errors;
};

[[noreturn]] void leaveDecoding(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    errors->base.format_message(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// Warnings that mean the pixels would not be the picture's own: libjpeg
// goes on after them with made-up data (grey rows for a file that ends
// early), so they are treated as faults.
bool meansDamagedData(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
        return true;
    default:
        return false;
    }
}

// Level -1 is a warning, higher levels are trace output. Harmless warnings
// (an unknown JFIF revision, for example) and trace output are not shown.
void handleMessage(j_common_ptr info, int level)
{
    if (level < 0 && meansDamagedData(info->err->msg_code))
        leaveDecoding(info);
}

// The two steps below are the only places libjpeg can jump back to. They
// create no C++ objects, so the jump skips no destructor; each returns false
// when libjpeg gave up, with its message in decoder.errors.message.

bool readHeader(Decoder &decoder, const unsigned char *bytes, unsigned long size)
{
    if (setjmp(decoder.errors.escape))
        return false;
    jpeg_create_decompress(&decoder.info);
    jpeg_mem_src(&decoder.info, bytes, size);
    jpeg_read_header(&decoder.info, TRUE);
    decoder.info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&decoder.info);
    return true;
}

bool readPixels(Decoder &decoder, unsigned char *bits, qsizetype bytesPerLine)
{
    if (setjmp(decoder.errors.escape))
        return false;
    jpeg_start_decompress(&decoder.info);
    while (decoder.info.output_scanline < decoder.info.output_height) {
        JSAMPROW row = bits + bytesPerLine * qsizetype(decoder.info.output_scanline);
        jpeg_read_scanlines(&decoder.info, &row, 1);
    }
    jpeg_finish_decompress(&decoder.info);
    return true;
}

[[noreturn]] void fail(const QString &reason)
{
    throw PlatformError(QStringLiteral("Cannot decode the JPEG picture: %1").arg(reason));
}

// Frees libjpeg's memory however decoding ends. Safe on a decoder that
// libjpeg never finished creating: its memory manager is then still null.
class DecoderRelease
{
public:
    explicit DecoderRelease(Decoder &decoder) : m_decoder(decoder) {}
    ~DecoderRelease() { jpeg_destroy_decompress(&m_decoder.info); }
    DecoderRelease(const DecoderRelease &) = delete;
    DecoderRelease &operator=(const DecoderRelease &) = delete;

private:
    Decoder &m_decoder;
};

} // namespace

QImage decodeJpeg(const QByteArray &data)
{
    if (data.isEmpty())
        fail(QStringLiteral("there is no data"));

    Decoder decoder{};
    decoder.info.err = jpeg_std_error(&decoder.errors.base);
    decoder.errors.base.error_exit = leaveDecoding;
    decoder.errors.base.emit_message = handleMessage;
    DecoderRelease release(decoder);

    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    if (!readHeader(decoder, bytes, static_cast<unsigned long>(data.size())))
        fail(QString::fromLocal8Bit(decoder.errors.message));

    const jpeg_decompress_struct &info = decoder.info;
    if (info.output_components != 3)
        fail(QStringLiteral("%1 colour components where 3 were expected").arg(info.output_components));
    if (qint64(info.output_width) * qint64(info.output_height) > MaxPixels)
        fail(QStringLiteral("the picture is too large (%1 x %2 pixels)")
                 .arg(info.output_width).arg(info.output_height));

    QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    if (image.isNull())
        fail(QStringLiteral("not enough memory for %1 x %2 pixels")
                 .arg(info.output_width).arg(info.output_height));

    if (!readPixels(decoder, image.bits(), image.bytesPerLine()))
        fail(QString::fromLocal8Bit(decoder.errors.message));
    return image;
}
