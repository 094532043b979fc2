// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/export/contact_sheet.h"

#include "program/desktop/platform_error.h"
#include "program/export/export_names.h"
#include "program/media/frame_exporter.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// Turns chosen frames of a video into one labelled picture. exportSheet drives the work: it
// exports the frames one after another, fixes the geometry from the first, keeps them scaled to
// tile size, then asks the exporter for the header's facts and hands everything to composeSheet
// and the picture writer. sheetGeometry reserves the bands that composeSheet draws into; both take
// their text sizes from headerPixels and labelPixels, so they have to change together. Layout
// problems come back as text, which exportSheet wraps in a PlatformError.
const QColor Background(0x20, 0x20, 0x20);
const QColor Ink(0xf0, 0xf0, 0xf0);
const QColor Dim(0xb0, 0xb0, 0xb0);

// Text sizes in pixels, from the sizes they fit in.
int labelPixels(int tileWidth)
{
    // A tile 310 pixels wide gets 22 pixel text; below 126 the floor of 9 holds, from 392 on the
    // ceiling of 28.
    return std::clamp(tileWidth / 14, 9, 28);
}
int headerPixels(int sheetWidth)
{
    return std::clamp(sheetWidth / 64, 12, 32);
}

QString frameRateText(double rate)
{
    if (rate <= 0)
        return QString();
    // The tolerance lets a rate that is whole but for rounding print without decimals: 25 gives
    // "25 fps", while 23.976 is 0.024 away from 24 and prints as "23.976 fps".
    const bool whole = std::fabs(rate - std::round(rate)) < 0.005;
    return QStringLiteral("%1 fps").arg(rate, 0, 'f', whole ? 0 : 3);
}

// "frames 40 to 119"
QString rangeText(const FrameRange &range)
{
    return QStringLiteral("frames %1 to %2").arg(range.first).arg(range.last);
}

} // namespace

std::optional<QString> sheetLayoutProblem(const SheetLayout &layout)
{
    if (layout.columns < 1 || layout.rows < 1 || layout.columns > MostSheetSide || layout.rows > MostSheetSide)
        return QStringLiteral("a sheet has 1 to %1 columns and 1 to %1 rows, not %2 x %3")
            .arg(MostSheetSide)
            .arg(layout.columns)
            .arg(layout.rows);
    if (layout.width < LeastSheetWidth || layout.width > MostSheetWidth)
        return QStringLiteral("a sheet is %1 to %2 pixels wide, not %3").arg(LeastSheetWidth).arg(MostSheetWidth).arg(layout.width);
    return std::nullopt;
}

bool parseSheetLayout(const QString &text, SheetLayout &layout, QString *error)
{
    // At most six digits a side, so toInt cannot overflow; numbers that are too large for a sheet
    // still match and get the clearer message of sheetLayoutProblem.
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,6})[xX](\\d{1,6})$"));
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    if (!match.hasMatch()) {
        *error = QStringLiteral("'%1' is not columns x rows, such as 4x5").arg(text);
        return false;
    }
    // Worked on in a copy: the width already in layout is kept and checked along with the new
    // sides, and the caller's layout stays as it was when the text is refused.
    SheetLayout parsed = layout;
    parsed.columns = match.captured(1).toInt();
    parsed.rows = match.captured(2).toInt();
    if (const auto problem = sheetLayoutProblem(parsed)) {
        *error = *problem;
        return false;
    }
    layout = parsed;
    return true;
}

QString tileLabel(qint64 frame, double seconds)
{
    return QStringLiteral("%1  #%2").arg(labelTime(seconds)).arg(frame);
}

QRect SheetGeometry::tileRect(int index) const
{
    // Tiles fill a row before the next begins. With 4 columns, tiles of 310 x 174, labels of 33,
    // margin and gap of 8 and a header of 68, index 5 is column 1, row 1, at x = 8 + 318 = 326 and
    // y = 8 + 68 + 215 = 291.
    const int column = index % columns;
    const int row = index / columns;
    return QRect(margin + column * (tile.width() + gap),
                 margin + headerHeight + row * (tile.height() + labelHeight + gap), tile.width(), tile.height());
}

std::optional<SheetGeometry> sheetGeometry(const SheetLayout &layout, QSize frameSize, QString *error)
{
    if (const auto problem = sheetLayoutProblem(layout)) {
        *error = *problem;
        return std::nullopt;
    }
    // Also keeps the division by the frame's width below from dividing by zero.
    if (frameSize.isEmpty()) {
        *error = QStringLiteral("the frames have no size");
        return std::nullopt;
    }
    SheetGeometry geometry;
    geometry.columns = layout.columns;
    geometry.margin = std::max(8, layout.width / 160);
    geometry.gap = geometry.margin;
    // What is left after both margins and the gaps between columns, shared out: 1280 pixels and 4
    // columns give (1280 - 16 - 24) / 4 = 310. The division rounds down, so a few pixels may stay
    // empty at the right edge.
    const int tileWidth = (layout.width - 2 * geometry.margin - (layout.columns - 1) * geometry.gap) / layout.columns;
    if (tileWidth < 16) {
        *error = QStringLiteral("%1 columns leave tiles of less than 16 pixels in a sheet %2 pixels wide")
                     .arg(layout.columns)
                     .arg(layout.width);
        return std::nullopt;
    }
    // Keeps the frame's shape, rounded to the nearest pixel by adding half the divisor: 1920 x
    // 1080 at 310 wide gives 174. Computed in 64 bits because a tall, narrow frame can give a
    // product or height beyond int; at least 1, so that a very flat frame still has a row.
    const qint64 tileHeight =
        std::max<qint64>(1, (qint64(tileWidth) * frameSize.height() + frameSize.width() / 2) / frameSize.width());
    geometry.labelHeight = labelPixels(tileWidth) * 3 / 2;
    // Room for the two header lines of one and a half text sizes each that composeSheet draws, and
    // a margin below them.
    geometry.headerHeight = headerPixels(layout.width) * 3 + geometry.margin;
    // For 5 rows of the tiles above: 16 + 68 + 5 * (174 + 33) + 4 * 8 = 1151. All of the layout's
    // rows count, even if fewer tiles are drawn later.
    const qint64 height = 2 * geometry.margin + geometry.headerHeight
                          + layout.rows * (tileHeight + geometry.labelHeight) + (layout.rows - 1) * geometry.gap;
    // Checked before the narrowing to int below, which therefore cannot lose anything.
    if (height > MostSheetWidth) {
        *error = QStringLiteral("the sheet would be %1 pixels high, more than %2: fewer rows or a narrower sheet")
                     .arg(height)
                     .arg(MostSheetWidth);
        return std::nullopt;
    }
    geometry.tile = QSize(tileWidth, int(tileHeight));
    geometry.sheet = QSize(layout.width, int(height));
    return geometry;
}

QImage tilePicture(const QImage &frame, QSize tile)
{
    // The aspect ratio is ignored because the tile already has the shape of the first frame; a
    // frame of another shape is stretched to fill it.
    return frame.convertToFormat(QImage::Format_RGB888)
        .scaled(tile, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage composeSheet(const SheetGeometry &geometry, const SheetHeader &header, const std::vector<SheetTile> &tiles)
{
    QImage sheet(geometry.sheet, QImage::Format_RGB888);
    if (sheet.isNull())
        throw PlatformError(QStringLiteral("There is not enough memory for a sheet of %1 x %2 pixels.")
                                .arg(geometry.sheet.width())
                                .arg(geometry.sheet.height()));
    sheet.setDotsPerMeterX(FrameDotsPerMeter);
    sheet.setDotsPerMeterY(FrameDotsPerMeter);
    // A new QImage holds uninitialised memory, so cells without a tile and the gaps get their
    // colour from here.
    sheet.fill(Background);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The header: the name, then what the video is.
    const int margin = geometry.margin;
    const int headerSize = headerPixels(geometry.sheet.width());
    QFont headerFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // In pixels, not points, so that the text fits the bands of sheetGeometry whatever the
    // resolution set on the sheet.
    headerFont.setPixelSize(headerSize);
    headerFont.setBold(true);
    painter.setFont(headerFont);
    painter.setPen(Ink);
    const int textWidth = geometry.sheet.width() - 2 * margin;
    const QRect nameLine(margin, margin, textWidth, headerSize * 3 / 2);
    painter.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(header.fileName, Qt::ElideMiddle, textWidth));
    // A range comes first, so that a narrow sheet does not cut it off.
    QStringList facts;
    if (header.range)
        facts << QStringLiteral("%1 of %2").arg(rangeText(*header.range)).arg(header.frameCount);
    facts << QStringLiteral("length %1").arg(labelTime(header.length));
    if (header.size.isValid())
        facts << QStringLiteral("%1 x %2").arg(header.size.width()).arg(header.size.height());
    if (!header.codec.isEmpty())
        facts << header.codec;
    if (const QString rate = frameRateText(header.frameRate); !rate.isEmpty())
        facts << rate;
    if (!header.range)
        facts << QStringLiteral("%1 frames").arg(header.frameCount);
    // The painter holds its own copy of the font, so the change takes effect only with the setFont
    // that follows.
    headerFont.setBold(false);
    painter.setFont(headerFont);
    painter.setPen(Dim);
    painter.drawText(QRect(margin, nameLine.bottom() + 1, textWidth, headerSize * 3 / 2), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(facts.join(QStringLiteral("  ·  ")), Qt::ElideRight, textWidth));

    // The tiles, each with its label under it.
    QFont labelFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    labelFont.setPixelSize(labelPixels(geometry.tile.width()));
    painter.setFont(labelFont);
    painter.setPen(Ink);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const QRect place = geometry.tileRect(int(i));
        const QImage &picture = tiles[i].picture;
        // A picture at another size or in another format is brought to the tile here, so callers
        // may pass frames at their own size.
        painter.drawImage(place.topLeft(),
                          picture.size() == geometry.tile && picture.format() == QImage::Format_RGB888
                              ? picture
                              : tilePicture(picture, geometry.tile));
        // QRect's bottom() is the last row inside the rectangle, hence the 1. The label is cut at
        // its left if it is too wide, which keeps the frame number.
        const QRect label(place.left(), place.bottom() + 1, place.width(), geometry.labelHeight);
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(tileLabel(tiles[i].frame, tiles[i].seconds), Qt::ElideLeft,
                                                          place.width()));
    }
    // Painting ends before the sheet is handed out, as the painter's destructor would run only
    // after the return value is made.
    painter.end();
    return sheet;
}

PictureLabels sheetLabels(const QString &videoPath, const std::vector<SheetTile> &tiles, const SheetLayout &layout,
                          const std::optional<FrameRange> &range)
{
    // The file's single frame and time are those of the first tile; the text below lists all the
    // frames.
    PictureLabels labels = exportLabels(videoPath, tiles.empty() ? 0 : tiles.front().frame,
                                        tiles.empty() ? 0.0 : tiles.front().seconds);
    QStringList frames;
    for (const SheetTile &tile : tiles)
        frames << QString::number(tile.frame);
    labels.text = QStringLiteral("%1, contact sheet of %2 x %3, frames %4")
                      .arg(range ? QStringLiteral("%1 (%2)").arg(labels.sourceName, rangeText(*range)) : labels.sourceName)
                      .arg(layout.columns)
                      .arg(layout.rows)
                      .arg(frames.join(u','));
    return labels;
}

bool exportSheet(FrameExporter &exporter, const QString &videoPath, const std::vector<qint64> &frames,
                 const std::optional<FrameRange> &range, const SheetLayout &layout, const PictureOptions &options,
                 const QString &path, const std::function<void(int, int)> &done, const std::atomic<bool> &cancel)
{
    // Frames beyond the layout's cells are left out, as composeSheet would place them below the
    // sheet's last row.
    const int total = int(std::min<std::size_t>(frames.size(), std::size_t(layout.columns) * std::size_t(layout.rows)));
    if (total == 0)
        throw PlatformError(QStringLiteral("There are no frames for a contact sheet of %1.").arg(videoPath));
    SheetHeader header;
    header.fileName = QFileInfo(videoPath).fileName();
    std::optional<SheetGeometry> geometry;
    std::vector<SheetTile> tiles;
    tiles.reserve(std::size_t(total));
    for (int i = 0; i < total; ++i) {
        if (cancel)
            return false;
        const ExportedFrame exported = exporter.exportFrameBlocking(ExportRequest{frames[std::size_t(i)], false});
        // Asked again because cancel may have been set while the frame was being exported.
        if (cancel)
            return false;
        // The frame size is known only once a frame is exported. A layout that does not fit thus
        // fails after the first frame, before the others are worked on.
        if (!geometry) {
            // The first frame's size is the header's and shapes the tiles.
            header.size = exported.picture.size();
            QString why;
            geometry = sheetGeometry(layout, header.size, &why);
            if (!geometry)
                throw PlatformError(QStringLiteral("No contact sheet can be made of %1: %2.").arg(header.fileName, why));
        }
        // Kept at the tile's size only: a sheet of a large video takes
        // little memory.
        tiles.push_back(SheetTile{tilePicture(exported.picture, geometry->tile), exported.frame, exported.seconds});
        if (done)
            done(i + 1, total);
    }

    const std::vector<double> times = exporter.frameTimesBlocking();
    header.frameCount = qint64(times.size());
    // A range that covers everything is dropped: of 500 frames, 0 to 499 leaves header.range
    // empty, 40 to 119 is kept. The labels get header.range too, so header and labels say the
    // same.
    if (range && (range->first > 0 || range->last < header.frameCount - 1))
        header.range = range;
    const ExportMessages::Description description = exporter.describeBlocking();
    header.codec = QString::fromLatin1(description.codec);
    // 30000 / 1001 gives 29.970; 0 stands for an unknown rate, which the header leaves out.
    header.frameRate = description.rateNumerator > 0 ? double(description.rateNumerator) / description.rateDenominator : 0.0;
    // Without a duration, the time of the last frame stands in for the length.
    header.length = description.duration > 0 ? description.duration : times.back();
    // cancel is no longer looked at from the end of the loop on: once all the frames are there,
    // the sheet is written.
    writePictureFile(composeSheet(*geometry, header, tiles), sheetLabels(videoPath, tiles, layout, header.range), options,
                     path);
    return true;
}
