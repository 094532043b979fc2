// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/colour_placement.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Where the tag puts the colour samples, right of and below the first pixel,
// in 256ths of a stored pixel, as the engine hands it to the scaler (for
// "unknown" it hands nothing, and the scaler's own placement is right).
struct Siting
{
    int x = 0, y = 0;
};

Siting sitingOf(const QString &chromaLocation)
{
    if (chromaLocation == QLatin1String("mpeg2/4/h264"))
        return {0, 128};
    if (chromaLocation == QLatin1String("mpeg1/jpeg"))
        return {128, 128};
    return {};
}

// The weights of red and blue in the brightness, as the scaler converts with
// the engine's matrix (BT.601 for any it has no table of, RGB among them).
std::pair<double, double> weightsOf(const QString &matrix)
{
    if (matrix == QLatin1String("bt.709"))
        return {0.2126, 0.0722};
    if (matrix == QLatin1String("smpte-240m"))
        return {0.212, 0.087};
    if (matrix.startsWith(QLatin1String("bt.2020")))
        return {0.2627, 0.0593};
    return {0.299, 0.114};
}

// How far the colour belonging to a pixel was drawn from it, in drawn
// pixels along one axis: half a drawn pixel back, where the scaler worked
// the colour out for the pixel before it; on an axis with a colour sample
// for every stored pixel, as far on as the tag puts those samples between
// stored pixels (the scaler honours the tag on an axis with fewer samples,
// where it means something).
double offsetAlong(int subsampling, int siting, int stored, int drawn)
{
    const double storedOff = subsampling == 0 ? siting / 256.0 : 0.0;
    return storedOff * drawn / stored - 0.5;
}

} // namespace

ColourPlacement::ColourPlacement(const Stored &stored, QSize drawn)
    : m_drawn(drawn)
{
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(av_get_pix_fmt(stored.pixelFormat.toUtf8().constData()));
    if (!format || stored.size.isEmpty() || drawn.isEmpty())
        return;
    const Siting siting = sitingOf(stored.chromaLocation);
    m_x.size(drawn.width(), offsetAlong(format->log2_chroma_w, siting.x, stored.size.width(), drawn.width()));
    m_y.size(drawn.height(), offsetAlong(format->log2_chroma_h, siting.y, stored.size.height(), drawn.height()));
    const auto [red, blue] = weightsOf(stored.matrix);
    m_red = int(std::lround(red * 256));
    m_blue = int(std::lround(blue * 256));
    m_green = 256 - m_red - m_blue;
}

void ColourPlacement::Axis::size(int pixels, double from)
{
    const int sixteenths = int(std::lround(from * 16));
    whole = sixteenths >> 4;
    weight = sixteenths & 15;
    index.resize(std::size_t(pixels) + 1);
    for (int i = 0; i <= pixels; ++i)
        index[std::size_t(i)] = std::clamp(i + whole, 0, pixels - 1);
}

// Each pixel becomes its own brightness and the colour, the pixel less its
// brightness, read where it was drawn. As reading between pixels is
// straight-line interpolation, that is the picture read there, less the
// brightness of what was read, plus the pixel's own: the brightness stays
// exactly (the weights add up to one) whichever matrix the picture has.
void ColourPlacement::apply(uchar *rows, qsizetype stride)
{
    const int width = m_drawn.width(), height = m_drawn.height();
    if (m_y.index.empty() || (m_x.whole == 0 && m_x.weight == 0 && m_y.whole == 0 && m_y.weight == 0))
        return;
    const std::size_t values = std::size_t(width) * 4;
    // A row read between two rows, in sixteenths of a level, with the
    // pixels at its ends repeated as far as it is read beyond them.
    const int margin = (std::abs(m_x.whole) + 1) * 4;
    m_between.resize(values + 2 * std::size_t(margin));
    m_read.resize(values * std::size_t(height));
    const int wx = m_x.weight, wy = m_y.weight;
    for (int y = 0; y < height; ++y) {
        const uchar *top = rows + m_y.index[std::size_t(y)] * stride;
        const uchar *bottom = rows + m_y.index[std::size_t(y) + 1] * stride;
        std::uint16_t *between = m_between.data() + margin;
        for (std::size_t i = 0; i < values; ++i)
            between[i] = std::uint16_t(top[i] * (16 - wy) + bottom[i] * wy);
        for (int i = 1; i <= margin / 4; ++i) {
            std::copy_n(between, 4, between - 4 * i);
            std::copy_n(between + values - 4, 4, between + values + 4 * (i - 1));
        }
        const std::uint16_t *from = between + 4 * m_x.whole;
        std::uint16_t *read = m_read.data() + std::size_t(y) * values;
        for (std::size_t i = 0; i < values; ++i)
            read[i] = std::uint16_t(from[i] * (16 - wx) + from[i + 4] * wx);
    }
    // Then each pixel's brightness less that of what was read for it, and
    // that added to what was read, all four bytes of each pixel alike (the
    // fourth carries nothing), in loops the compiler vectorises.
    const int red = m_red, green = m_green, blue = m_blue;
    m_lift.resize(std::size_t(width));
    for (int y = 0; y < height; ++y) {
        uchar *row = rows + y * stride;
        const std::uint16_t *read = m_read.data() + std::size_t(y) * values;
        int *lift = m_lift.data();
        for (int x = 0; x < width; ++x) {
            const int own = blue * row[4 * x] + green * row[4 * x + 1] + red * row[4 * x + 2];
            const int there = (blue * read[4 * x] + green * read[4 * x + 1] + red * read[4 * x + 2]) >> 8;
            lift[x] = own - there + 128;
        }
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = uchar(std::clamp((read[4 * x + c] + lift[x]) >> 8, 0, 255));
        }
    }
}
