// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <optional>

// The formats an exported frame can be written in. PNG, WebP (lossless),
// TIFF and BMP keep every colour value; JPEG does not.
enum class PictureFormat { Png, Jpeg, WebP, Tiff, Bmp };

// The format a file name's extension stands for ("png", "jpg", "jpeg",
// "webp", "tif", "tiff", "bmp", in any case); none for another or no
// extension.
std::optional<PictureFormat> pictureFormatForName(const QString &fileName);
// The extension a new file of the format gets: "png", "jpg", "webp", "tiff", "bmp".
QString pictureSuffix(PictureFormat format);

// Where a picture comes from, written inside the file.
struct PictureLabels
{
    QString sourceName; // the video file's name, without its folder
    qint64 frame = 0;   // the frame's number, from 0
    double seconds = 0; // its time from the start of the file
    QString program = QStringLiteral("Vidomira " VIDOMIRA_VERSION);
    QString text;       // the description, when it is not one frame's (a contact sheet's)

    // "clip.mp4, frame 12 at 00:00:00.480", or text
    QString description() const;
};

// A time as 00:01:23.040, or with dashes for a file name (00-01-23.040).
QString labelTime(double seconds, QChar separator = u':');

// The resolution every picture file is written with, 72 dots an inch: a
// video frame has no size on paper, and the same frame makes the same file
// in every process. A picture that already has it is written without a copy.
inline constexpr int FrameDotsPerMeter = 2835;

struct PictureOptions
{
    PictureFormat format = PictureFormat::Png;
    // JPEG only: 0 (smallest) to 100 (best).
    int jpegQuality = 92;
    // PNG and TIFF: a picture of more than 8 bits a colour (Format_RGBX64 or
    // Format_RGBA64) is written at 16 bits; false writes it at 8.
    bool keepDeep = true;
};

// The picture as the bytes of a file in options.format, labelled with where
// it comes from, as the program's PNG writer (png_writer.h) and Qt's other image
// writers make them:
// - PNG: 8 or 16 bits a colour, alpha kept; an sRGB chunk and no gAMA, cHRM
//   or iCCP; the labels as text chunks "Software", "Description",
//   "Source file", "Frame" and "Time" (tEXt, or iTXt where the text is not
//   Latin-1).
// - JPEG: 8 bits, alpha dropped; the labels as a comment (COM) and as XMP.
// - WebP: lossless, alpha kept; the labels as XMP.
// - TIFF: 8 or 16 bits, alpha kept (unassociated); the labels as the tags
//   DocumentName (source file), ImageDescription, Software and XMP.
// - BMP: 24 bits, alpha dropped; the format has no place for labels.
// XMP carries dc:source, dc:description, xmp:CreatorTool and the frame
// number and time as vidomira:Frame and vidomira:Time.
// Throws PlatformError for an empty picture or a writer's failure.
QByteArray encodePicture(const QImage &picture, const PictureLabels &labels,
                         const PictureOptions &options);

// Writes the picture as a file (see encodePicture) at path, whatever its
// extension, atomically as replaceFileWith() does: a failure leaves an
// existing file as it was and no partial file behind.
// Throws PlatformError:
// - "Cannot create file <path>: <reason>" when the file cannot be made
//   there (a missing or read-only folder, a read-only file, a name that is
//   a folder's, a name too long);
// - "Cannot write file <path>: <cause>" when the writing fails (a full disk).
void writePictureFile(const QImage &picture, const PictureLabels &labels,
                      const PictureOptions &options, const QString &path);
// Writes what encodePicture() made as the file at path, as writePictureFile()
// does.
void writePictureBytes(const QByteArray &bytes, const QString &path);
