// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <utility>
#include <vector>

// A text chunk of a PNG file: its keyword (Latin-1, 1 to 79 letters) and
// its text.
using PngText = std::pair<QByteArray, QString>;

// The picture as the bytes of a PNG file, compressed by zlib directly:
// - the pixels of Format_RGB888 and Format_RGBA8888 at 8 bits a colour, of
//   Format_RGBX64 and Format_RGBA64 at 16 (the fourth value of RGBX64
//   dropped), alpha unassociated; other formats are refused;
// - the chunks IHDR, sRGB (perceptual: the pixels are in the screen's sRGB),
//   pHYs (the picture's dots per meter), the texts in the order given (tEXt
//   where the text is Latin-1 without control characters, else iTXt, both
//   uncompressed), IDAT and IEND; no gAMA, cHRM or iCCP.
// Each row is stored as its difference from the row above (PNG's "up"
// filter) and compressed with zlib's run-length strategy: a frame of video
// is written in about 40 % of the time Qt's writer takes at zlib's
// fastest level with its adaptive filters, in a file of about the same size.
// Throws PlatformError for an empty picture, a format it does not write or
// a keyword that is not valid.
QByteArray encodePng(const QImage &picture, const std::vector<PngText> &texts);
