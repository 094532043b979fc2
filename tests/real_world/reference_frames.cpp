// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/real_world/reference_frames.h"

#include <QProcess>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace ReferenceFrames {

namespace {

// Gets reference pictures from ffmpeg and measures how far a shown picture departs from them.
// decode() scales every frame of a file to a square of this side, whatever its aspect ratio, so
// pictures to be compared with them need the same size. The measures work independently on a pair
// of images: mean and worst-block difference, whole-pixel shift, sub-pixel colour shift, and mean
// colour in flat areas. They keep no state and bring their input to RGB32 first, so callers may
// pass other formats.
constexpr int Side = 200;
// 200 / 8 gives 25 blocks each way, 625 in all, with no strip left over. A side that 8 does not
// divide would leave the right and bottom edges out of the block comparisons.
constexpr int BlockSide = 8;
// A block is flat when no channel varies by more than this inside it and
// within Margin pixels around it: away from edges, which the engine's scaler
// and ffmpeg's blur differently.
constexpr int FlatSpread = 3;
// The area examined for flatness is thus up to 16 x 16 pixels, and 12 x 12 in a corner, where it
// is cut off at the picture's edge.
constexpr int Margin = 4;

std::array<int, 3> channels(QRgb pixel)
{
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

} // namespace

// Returns all frames or, when ffmpeg fails, none, even if some were decoded before the failure.
// The reason goes to error, which must not be null; on success it is left untouched. An empty
// scaler leaves the choice of filter to ffmpeg.
QList<QImage> decode(const QString &path, QString *error, const QString &scaler)
{
    QProcess ffmpeg;
    QString scale = QStringLiteral("scale=%1:%1").arg(Side);
    if (!scaler.isEmpty())
        scale += QStringLiteral(":flags=") + scaler;
    // Every decoded frame once, none repeated or left out for a constant rate.
    ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                 {"-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v:0", "-vf", scale, "-pix_fmt", "rgb24",
                  "-vsync", "passthrough", "-f", "rawvideo", "-"});
    QByteArray pixels;
    // Output is drained while ffmpeg runs, as it would stall on a full pipe. The second condition
    // fetches what is still buffered after it has ended. A wait that times out just goes round
    // again.
    while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.bytesAvailable()) {
        ffmpeg.waitForReadyRead(1000);
        pixels += ffmpeg.readAllStandardOutput();
    }
    // The exit code means something only after a normal exit, so a crash is checked for first.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        *error = QString::fromUtf8(ffmpeg.readAllStandardError());
        return {};
    }
    constexpr qsizetype FrameBytes = Side * Side * 3;
    QList<QImage> frames;
    // One frame is 200 x 200 x 3 = 120000 bytes. An incomplete one at the end is ignored: 250000
    // bytes give two frames.
    for (qsizetype at = 0; at + FrameBytes <= pixels.size(); at += FrameBytes) {
        // This image only points into pixels. The conversion to another format below makes a copy
        // of its own, which is what lets the frames outlive the buffer.
        QImage frame(reinterpret_cast<const uchar *>(pixels.constData() + at), Side, Side, Side * 3,
                     QImage::Format_RGB888);
        frames << frame.convertToFormat(QImage::Format_RGB32);
    }
    // ffmpeg can end well without writing a picture, so an empty result needs its own message.
    if (frames.isEmpty())
        *error = QStringLiteral("ffmpeg decoded no frame");
    return frames;
}

// Mean absolute difference per channel, from 0 to 255: pictures that differ by 30 in red alone
// give 10. Unequal sizes count as the greatest difference.
double difference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255.0;
    // 64 bits, since a 4096 x 4096 picture could add up to over 12 thousand million.
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const auto c = channels(p[column]), d = channels(q[column]);
            for (int i = 0; i < 3; ++i)
                sum += std::abs(c[i] - d[i]);
        }
    }
    return double(sum) / (3.0 * x.width() * x.height());
}

// Finds local errors that the mean hides: one block of 625 that is off by 100 moves difference()
// by only 0.16, but gives 100 here.
double worstBlockDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 255.0;
    double worst = 0.0;
    for (int top = 0; top + BlockSide <= a.height(); top += BlockSide) {
        for (int left = 0; left + BlockSide <= a.width(); left += BlockSide) {
            const QRect block(left, top, BlockSide, BlockSide);
            worst = std::max(worst, difference(a.copy(block), b.copy(block)));
        }
    }
    return worst;
}

// Tries all 25 shifts of up to two pixels each way. The result says where the reference's content
// lies in shown: (1, 0) means one pixel to the right. Unequal or too small pictures give (0, 0),
// the same as no shift.
QPoint nearestShift(const QImage &reference, const QImage &shown)
{
    constexpr int Most = 2;
    const QImage ref = reference.convertToFormat(QImage::Format_RGB32);
    const QImage got = shown.convertToFormat(QImage::Format_RGB32);
    if (ref.size() != got.size() || ref.width() <= 2 * Most || ref.height() <= 2 * Most)
        return {};
    // Integer weights that add up to 1000; the scale does not matter, as the sums are only
    // compared with each other.
    const auto brightness = [](QRgb pixel) { return 299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel); };
    QPoint nearest;
    qint64 least = -1;
    for (int dy = -Most; dy <= Most; ++dy) {
        for (int dx = -Most; dx <= Most; ++dx) {
            qint64 sum = 0;
            // The border of two pixels keeps x + dx and y + dy inside the picture and gives every
            // shift the same number of pixels to sum.
            for (int y = Most; y < ref.height() - Most; ++y) {
                for (int x = Most; x < ref.width() - Most; ++x)
                    sum += std::abs(brightness(ref.pixel(x, y)) - brightness(got.pixel(x + dx, y + dy)));
            }
            // On a tie the earlier shift stays. In a picture of one colour all tie and the answer
            // is (-2, -2), so the result means something only where there is detail.
            if (least < 0 || sum < least) {
                least = sum;
                nearest = QPoint(dx, dy);
            }
        }
    }
    return nearest;
}

namespace {

// A picture's colour differences, blue and red less the brightness (BT.709
// weights), each a plane of width * height values.
std::array<std::vector<float>, 2> colourDifferences(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::array<std::vector<float>, 2> planes;
    for (auto &plane : planes)
        plane.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The weights add up to 1, so any grey gives 0 in both planes and only colour is left
            // to compare.
            const float brightness = 0.2126f * qRed(row[x]) + 0.7152f * qGreen(row[x]) + 0.0722f * qBlue(row[x]);
            planes[0].push_back(float(qBlue(row[x])) - brightness);
            planes[1].push_back(float(qRed(row[x])) - brightness);
        }
    }
    return planes;
}

} // namespace

// Like nearestShift() but in fractions of a pixel and on colour alone, with the same direction of
// the result and the same (0, 0) for pictures it cannot compare. The three passes reach at most
// 1.5 + 0.25 + 0.05 = 1.8 pixels, which with the extra pixel for interpolation stays within
// Border.
QPointF colourShift(const QImage &reference, const QImage &shown)
{
    constexpr int Border = 4;
    if (reference.size() != shown.size() || reference.width() <= 2 * Border || reference.height() <= 2 * Border)
        return {};
    const int width = reference.width(), height = reference.height();
    const auto ref = colourDifferences(reference), got = colourDifferences(shown);
    // The squared difference with shown read at (x + dx, y + dy), between
    // its pixels by straight-line interpolation.
    const auto cost = [&](double dx, double dy) {
        // floor, not a plain cast, so that the fraction stays between 0 and 1 for negative shifts
        // too: -0.3 becomes pixel -1 and fraction 0.7.
        const int ix = int(std::floor(dx)), iy = int(std::floor(dy));
        const double fx = dx - ix, fy = dy - iy;
        double sum = 0;
        for (std::size_t plane = 0; plane < ref.size(); ++plane) {
            const std::vector<float> &r = ref[plane], &g = got[plane];
            for (int y = Border; y < height - Border; ++y) {
                const float *top = g.data() + std::size_t(y + iy) * std::size_t(width) + ix;
                const float *bottom = top + width;
                const float *wanted = r.data() + std::size_t(y) * std::size_t(width);
                for (int x = Border; x < width - Border; ++x) {
                    const double value = (top[x] * (1 - fx) + top[x + 1] * fx) * (1 - fy)
                                       + (bottom[x] * (1 - fx) + bottom[x + 1] * fx) * fy;
                    sum += (value - wanted[x]) * (value - wanted[x]);
                }
            }
        }
        return sum;
    };
    // Coarse to fine: a quarter of a pixel up to a pixel and a half each way,
    // then twentieths, then hundredths around the best.
    QPointF best;
    // The steps are 0.25, 0.05 and 0.01. A true shift of 0.37 would typically be narrowed from
    // 0.25 to 0.35 and then to 0.37, with 411 trials instead of the many thousands a full search
    // in hundredths takes.
    for (const auto &[span, steps] : {std::pair{1.5, 6}, std::pair{0.25, 5}, std::pair{0.05, 5}}) {
        // A copy, because best moves while the pass is still stepping around its centre.
        const QPointF centre = best;
        double least = -1;
        for (int j = -steps; j <= steps; ++j) {
            for (int i = -steps; i <= steps; ++i) {
                const QPointF at = centre + QPointF(span * i / steps, span * j / steps);
                const double here = cost(at.x(), at.y());
                if (least < 0 || here < least) {
                    least = here;
                    best = at;
                }
            }
        }
    }
    return best;
}

// Compares mean colours in blocks where the reference is flat. Only the reference decides that, so
// a blemish in shown cannot take its block out of the comparison. Both are read at the same
// coordinates and must be equal in size. With no flat block nothing was compared, so callers need
// to look at flatBlocks too.
ColourMatch compareFlatAreas(const QImage &reference, const QImage &shown)
{
    const QImage ref = reference.convertToFormat(QImage::Format_RGB32);
    const QImage got = shown.convertToFormat(QImage::Format_RGB32);
    ColourMatch match;
    for (int top = 0; top + BlockSide <= ref.height(); top += BlockSide) {
        for (int left = 0; left + BlockSide <= ref.width(); left += BlockSide) {
            std::array<int, 3> low{255, 255, 255}, high{0, 0, 0}, refSum{}, gotSum{};
            for (int y = std::max(0, top - Margin); y < std::min(ref.height(), top + BlockSide + Margin); ++y) {
                for (int x = std::max(0, left - Margin); x < std::min(ref.width(), left + BlockSide + Margin); ++x) {
                    const auto r = channels(ref.pixel(x, y));
                    for (int i = 0; i < 3; ++i) {
                        low[i] = std::min(low[i], r[i]);
                        high[i] = std::max(high[i], r[i]);
                    }
                }
            }
            // The means cover the block alone; the margin serves only the flatness test.
            for (int y = top; y < top + BlockSide; ++y) {
                for (int x = left; x < left + BlockSide; ++x) {
                    const auto r = channels(ref.pixel(x, y)), g = channels(got.pixel(x, y));
                    for (int i = 0; i < 3; ++i) {
                        refSum[i] += r[i];
                        gotSum[i] += g[i];
                    }
                }
            }
            if (high[0] - low[0] > FlatSpread || high[1] - low[1] > FlatSpread || high[2] - low[2] > FlatSpread)
                continue;
            ++match.flatBlocks;
            constexpr int Pixels = BlockSide * BlockSide;
            // Whole levels, rounded down: sums 200 apart over 64 pixels count as 3, and a gap
            // under 64 as 0. Opposite errors inside a block cancel out.
            int worst = 0;
            for (int i = 0; i < 3; ++i)
                worst = std::max(worst, std::abs(refSum[i] - gotSum[i]) / Pixels);
            // Among equally bad blocks the first is the one described, by its top left pixel and
            // both mean colours.
            if (worst > match.worstLevels) {
                match.worstLevels = worst;
                match.worstAt = QStringLiteral("%1,%2: reference %3,%4,%5 shown %6,%7,%8")
                                    .arg(left).arg(top)
                                    .arg(refSum[0] / Pixels).arg(refSum[1] / Pixels).arg(refSum[2] / Pixels)
                                    .arg(gotSum[0] / Pixels).arg(gotSum[1] / Pixels).arg(gotSum[2] / Pixels);
            }
        }
    }
    return match;
}

} // namespace ReferenceFrames
