// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/bmp_writer.h"

#include "program/desktop/file_replacement.h"
#include "program/desktop/platform_error.h"

#include <QBuffer>
#include <QImageWriter>

QByteArray encodeBmp(const QImage &picture)
{
    if (picture.isNull())
        throw PlatformError(QStringLiteral("There is no picture to write"));

    // Qt's bitmap writer keeps 32-bit pictures at 24 bits per pixel with the
    // 40-byte information header and no colour table; other formats (indexed,
    // 16-bit) it would write at their own depth, so every picture goes
    // through 32-bit RGB first, which holds any of their colours exactly.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    const qsizetype rowBytes = (qsizetype(rgb.width()) * 3 + 3) / 4 * 4;
    const qsizetype expected = 14 + 40 + rowBytes * rgb.height();
    if (!writer.write(rgb) || bytes.size() != expected)
        throw PlatformError(QStringLiteral("Cannot encode the picture as a bitmap: %1")
                                .arg(writer.errorString()));
    return bytes;
}

void writeBmpFile(const QImage &picture, const QString &path)
{
    replaceFileWith(path, encodeBmp(picture));
}
