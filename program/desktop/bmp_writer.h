// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The picture as a standard uncompressed Windows bitmap: a 14-byte file
// header, a 40-byte information header and the pixel rows at 24 bits per
// pixel (blue, green, red), bottom row first, each row padded with zero bytes
// to a multiple of 4. Every colour value is kept as it is; an alpha channel is
// dropped. Throws PlatformError for an empty picture.
QByteArray encodeBmp(const QImage &picture);

// Writes the picture as a bitmap file (see encodeBmp) at path, whatever
// extension the name has, replacing a file of that name without a question.
//
// The file is written under a temporary name in the same folder and renamed
// over path only when it is complete and on the disk, so a failure leaves an
// existing file as it was and no stray file behind. A replaced file keeps its
// permissions and, where allowed, its owner. When path is a symbolic link,
// the file it points to is replaced and the link stays.
//
// Throws PlatformError:
// - "Cannot create file <path>" when the file cannot be created there: its
//   folder is missing or is not a folder, the folder or the file may not be
//   written (including a read-only existing file, which is never replaced
//   behind the user's back), or path names a folder or another non-file;
// - "Cannot write file <path>: <cause>" when the writing itself fails, for
//   example on a full disk.
// path in the message is the full path of the name given.
void writeBmpFile(const QImage &picture, const QString &path);
