// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Converts 8-bit 4:2:0 planar pictures (yuv420p, yuvj420p) to packed RGB, 3
// bytes a pixel, at their own size: the very bytes libswscale writes when the
// exporter asks it for that conversion (bicubic filters, accurate rounding,
// full chroma interpolation; exact_frame_decoder.cpp), in a fifth of its
// time. The chroma filters are worked out as libswscale works them out, in
// the same integers (its horizontal filters padded to 4 taps and its vertical
// ones to 2, as on x86), and applied with the same rounding, the same clip
// to 15 bits between the two passes and the same shortcuts of its output
// stage for rows of one or two chroma taps; the colour coefficients are the
// ones it takes from the matrix, range, brightness, contrast and saturation.
//
// The pictures of a series are converted in bands of rows, one a core, as
// libswscale's slices are: each output row comes from the same input rows
// whatever the band.
class Yuv420ToRgb
{
public:
    // What libswscale is told of the colours: the matrix's four
    // coefficients (sws_getCoefficients), whether the source uses the full
    // range, and the adjustments (brightness 0, contrast and saturation
    // 1 << 16 leave the picture as it is).
    struct Colours
    {
        const int *coefficients = nullptr;
        bool fullRange = false;
        int brightness = 0;
        int contrast = 1 << 16;
        int saturation = 1 << 16;
    };

    // The colour coefficients as libswscale's output stage holds them: luma's
    // offset and scale, and each chroma component's part in each channel.
    struct Coefficients
    {
        int yOffset = 0;
        int y = 0;
        int vToR = 0;
        int vToG = 0;
        int uToG = 0;
        int uToB = 0;
    };

    // A picture's three planes and the bytes from one row to the next of each.
    struct Planes
    {
        const std::uint8_t *data[3] = {};
        int stride[3] = {};
    };

    // For pictures of width x height (both at least 1).
    Yuv420ToRgb(int width, int height, const Colours &colours);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Writes the picture into rgb, rows of rgbStride bytes, in as many bands
    // as threads (the calling thread takes one). Throws std::bad_alloc when
    // memory runs out.
    void convert(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int threads) const;
    // Only the output rows first to end (not included).
    void convertRows(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int first, int end) const;

private:
    // One direction's chroma filter: for each output sample, the first
    // input sample it reads (position) and size coefficients in 14-bit
    // (horizontal) or 12-bit (vertical) fixed point.
    struct Filter
    {
        int size = 0;
        std::vector<int> position;
        std::vector<std::int16_t> coefficients;
    };
    static Filter bicubic(int step, int sourceSize, int size, int align, int one);
    void across(const std::uint8_t *source, std::uint8_t *padded, std::int16_t *out) const;
    // convertRows's work, compiled a second time for processors with AVX2.
    void rows(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int first, int end) const;
    void rowsAvx2(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int first, int end) const;

    int m_width;
    int m_height;
    int m_chromaWidth;
    Filter m_across; // chroma, from m_chromaWidth to m_width samples
    Filter m_down;   // chroma, from half the rows to m_height
    // Where the horizontal filter repeats every two samples, advancing one
    // input sample: samples m_periodicFrom to m_periodicTo (not included).
    int m_periodicFrom = 0;
    int m_periodicTo = 0;
    Coefficients m_coefficients;
};
