// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <vector>

// Puts the colour of a picture the engine's software renderer drew back under
// its brightness. The renderer hands FFmpeg's scaler its RGB target as one
// whose colour samples lie between the pixels, half a pixel right of and
// below each; the scaler works the colour out there, so every picture's
// colour detail comes out half a drawn pixel left of and above its
// brightness. On an axis where a picture has a colour sample for every pixel
// (both axes of RGB and 4:4:4 pictures, the rows of 4:2:2 ones), it takes
// those samples as lying where the picture's tag puts them between pixels,
// up to half a stored pixel right or down, too. Both are undone here on the drawn picture, the frame shown
// only: each pixel keeps its brightness and takes its colour from where it
// was drawn, between the drawn pixels by straight-line interpolation.
class ColourPlacement
{
public:
    // The picture as the engine hands it to the renderer: its pixel format,
    // where its colour samples lie and its colour matrix (the engine's
    // names: "yuv420p", "mpeg2/4/h264", "bt.709"), and its size.
    struct Stored
    {
        QString pixelFormat;
        QString chromaLocation;
        QString matrix;
        QSize size;
        bool operator==(const Stored &) const = default;
    };

    // Places nothing until told of a picture.
    ColourPlacement() = default;
    // For pictures stored as stored, drawn at drawn (before any turn).
    ColourPlacement(const Stored &stored, QSize drawn);

    // Puts the colour of a picture drawn at the size given to the
    // constructor, four bytes a pixel (blue, green, red and a fourth that
    // carries nothing) in rows of stride bytes, back in its place.
    void apply(uchar *rows, qsizetype stride);

private:
    // Where each pixel's colour is read from along one axis, how far the
    // renderer drew it (negative: left or up): whole pixels on, then weight
    // sixteenths of the way to the next; index is each pixel's whole pixels
    // on, kept inside the picture.
    struct Axis
    {
        int whole = 0;
        int weight = 0;
        std::vector<int> index;
        void size(int pixels, double from);
    };

    QSize m_drawn;
    Axis m_x, m_y;
    // The colour matrix's weights of red, green and blue in the brightness,
    // of 256.
    int m_red = 0, m_green = 0, m_blue = 0;
    // The picture read between rows, and between rows and pixels, in 256ths
    // of a level (see apply()).
    std::vector<std::uint16_t> m_between;
    std::vector<std::uint16_t> m_read;
    std::vector<int> m_lift;
};
