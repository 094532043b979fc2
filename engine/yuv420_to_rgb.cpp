// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/yuv420_to_rgb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace {

// libswscale's arithmetic, as its filters and colour tables are set up.

// Below this share of the whole, a filter's end taps are dropped.
constexpr double ReduceCutoff = 0.002;

// The whole part of log2(value); 0 for 0.
int log2Of(unsigned value)
{
    return value ? 31 - __builtin_clz(value) : 0;
}

// a / b rounded half away from zero.
std::int64_t roundedDivision(std::int64_t a, std::int64_t b)
{
    return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b;
}

// f / 65536 rounded, held in 16 signed bits.
int roundToInt16(std::int64_t f)
{
    const int r = int((f + (1 << 15)) >> 16);
    return r < -0x7FFF ? -0x8000 : std::min(r, 0x7FFF);
}

// The output stage's clip to 30 bits and its 8 bits out. A sum past 2^31
// has wrapped to a negative number there, and is clipped to 0 as such.
inline std::uint8_t channel(std::uint32_t sum)
{
    const std::int32_t value = std::int32_t(sum);
    return std::uint8_t(std::clamp<std::int32_t>(value, 0, (1 << 30) - 1) >> 22);
}

// Where the output stage starts each chroma sum of 12-bit weights: the half
// for rounding off 10 bits, less the middle of the range.
constexpr std::int32_t ChromaStart = (1 << 9) - (128 << 19);

// The loops over a row, apart with their pointers marked as not
// overlapping, so that the compiler vectorises them without checks.

// Two interleaved 4-tap filters, sample 2i from even[i..i+3] and 2i+1 from
// odd[i..i+3], clipped to 15 bits as libswscale's horizontal pass clips.
[[gnu::always_inline]] inline void twoPhases(const std::uint8_t *__restrict even, const std::uint8_t *__restrict odd,
                                             const std::int16_t *__restrict ce, const std::int16_t *__restrict co,
                                             std::int16_t *__restrict out, int pairs)
{
    const int e0 = ce[0], e1 = ce[1], e2 = ce[2], e3 = ce[3];
    const int o0 = co[0], o1 = co[1], o2 = co[2], o3 = co[3];
    for (int i = 0; i < pairs; ++i) {
        const int a = even[i] * e0 + even[i + 1] * e1 + even[i + 2] * e2 + even[i + 3] * e3;
        const int b = odd[i] * o0 + odd[i + 1] * o1 + odd[i + 2] * o2 + odd[i + 3] * o3;
        out[2 * i] = std::int16_t(std::min(a >> 7, (1 << 15) - 1));
        out[2 * i + 1] = std::int16_t(std::min(b >> 7, (1 << 15) - 1));
    }
}

// A chroma sum's first row weighed, then each next one added.
[[gnu::always_inline]] inline void weigh(const std::int16_t *__restrict row, int weight, std::int32_t *__restrict sum,
                                         int n)
{
    for (int x = 0; x < n; ++x)
        sum[x] = ChromaStart + row[x] * weight;
}
[[gnu::always_inline]] inline void addWeighed(const std::int16_t *__restrict row, int weight,
                                              std::int32_t *__restrict sum, int n)
{
    for (int x = 0; x < n; ++x)
        sum[x] += row[x] * weight;
}

using Coefficients = Yuv420ToRgb::Coefficients;

// The output stage, one pixel: luma and chroma (centred on 0, 9 bits
// below the 8) to packed RGB. The sums of 30 bits wrap past 2^31 as they do
// in libswscale.
[[gnu::always_inline]] inline void pixel(std::uint8_t *__restrict out, std::uint8_t luma, std::int32_t u,
                                         std::int32_t v, Coefficients k)
{
    const std::uint32_t U = std::uint32_t(u);
    const std::uint32_t V = std::uint32_t(v);
    const std::uint32_t Y = std::uint32_t((int(luma) << 9) - k.yOffset) * std::uint32_t(k.y) + (1u << 21);
    out[0] = channel(Y + V * std::uint32_t(k.vToR));
    out[1] = channel(Y + V * std::uint32_t(k.vToG) + U * std::uint32_t(k.uToG));
    out[2] = channel(Y + U * std::uint32_t(k.uToB));
}

// A row's luma and its chroma sums to packed RGB.
[[gnu::always_inline]] inline void toRgb(const std::uint8_t *__restrict luma, const std::int32_t *__restrict sumU,
                                         const std::int32_t *__restrict sumV, std::uint8_t *__restrict out, int n,
                                         Coefficients k)
{
    for (int x = 0; x < n; ++x)
        pixel(out + 3 * x, luma[x], sumU[x] >> 10, sumV[x] >> 10, k);
}

// The same for the chroma filter of nearly every row, four rows: weighed
// in the same pass, the sums kept in registers.
struct FourRows
{
    const std::int16_t *__restrict row[4];
};
[[gnu::always_inline]] inline void fourRowsToRgb(const std::uint8_t *__restrict luma, FourRows u, FourRows v,
                                                 const std::int16_t *weights, std::uint8_t *__restrict out, int n,
                                                 Coefficients k)
{
    const int c0 = weights[0], c1 = weights[1], c2 = weights[2], c3 = weights[3];
    const std::int16_t *__restrict u0 = u.row[0], *__restrict u1 = u.row[1], *__restrict u2 = u.row[2],
                                   *__restrict u3 = u.row[3];
    const std::int16_t *__restrict v0 = v.row[0], *__restrict v1 = v.row[1], *__restrict v2 = v.row[2],
                                   *__restrict v3 = v.row[3];
    for (int x = 0; x < n; ++x) {
        const std::int32_t su = ChromaStart + u0[x] * c0 + u1[x] * c1 + u2[x] * c2 + u3[x] * c3;
        const std::int32_t sv = ChromaStart + v0[x] * c0 + v1[x] * c1 + v2[x] * c2 + v3[x] * c3;
        pixel(out + 3 * x, luma[x], su >> 10, sv >> 10, k);
    }
}

} // namespace

// The bicubic filter (B = 0, C = 0.6) from sourceSize samples to size, the
// chroma samples' centres placed as libswscale places them by default for
// 4:2:0 (both grids at the same position): its filter set-up step by step,
// with the taps padded to a multiple of align and normalised to one.
Yuv420ToRgb::Filter Yuv420ToRgb::bicubic(int step, int sourceSize, int size, int align, int one)
{
    constexpr int SourcePosition = 128;
    constexpr int OutputPosition = 128;
    const std::int64_t unit = 1LL << (54 - std::min(log2Of(unsigned(sourceSize / size)), 8));
    Filter made;
    std::vector<int> &position = made.position;
    position.resize(std::size_t(size));
    int taps;
    std::vector<std::int64_t> weights;
    if (std::abs(step - 0x10000) < 10 && SourcePosition == OutputPosition) {
        taps = 1;
        weights.assign(std::size_t(size), unit);
        for (int i = 0; i < size; ++i)
            position[std::size_t(i)] = i;
    } else {
        taps = step <= 1 << 16 ? 1 + 4 : 1 + (4 * sourceSize + size - 1) / size;
        taps = std::max(std::min(taps, sourceSize - 2), 1);
        weights.resize(std::size_t(size) * std::size_t(taps));
        const std::int64_t B = 0;
        const std::int64_t C = std::int64_t(0.6 * (1 << 24));
        std::int64_t centre = ((OutputPosition * std::int64_t(step)) >> 7) - ((SourcePosition * 0x10000LL) >> 7);
        for (int i = 0; i < size; ++i) {
            int x = int((centre - (taps - 2) * (1LL << 16)) / (1 << 17));
            position[std::size_t(i)] = x;
            for (int j = 0; j < taps; ++j, ++x) {
                std::int64_t d = std::abs(std::int64_t(x) * (1 << 17) - centre) << 13;
                if (step > 1 << 16)
                    d = d * size / sourceSize;
                std::int64_t weight = 0;
                if (d < 1LL << 31) {
                    const std::int64_t dd = (d * d) >> 30;
                    const std::int64_t ddd = (dd * d) >> 30;
                    if (d < 1LL << 30)
                        weight = (12 * (1 << 24) - 9 * B - 6 * C) * ddd + (-18 * (1 << 24) + 12 * B + 6 * C) * dd
                                 + (6 * (1 << 24) - 2 * B) * (1 << 30);
                    else
                        weight = (-B - 6 * C) * ddd + (6 * B + 30 * C) * dd + (-12 * B - 48 * C) * d
                                 + (8 * B + 24 * C) * (1 << 30);
                }
                weights[std::size_t(i) * std::size_t(taps) + std::size_t(j)] = weight / ((1LL << 54) / unit);
            }
            centre += 2LL * step;
        }
    }

    // Taps near zero at either end are dropped (a filter's first taps only
    // while its position stays before the next one's).
    int fewest = 0;
    for (int i = size - 1; i >= 0; --i) {
        std::int64_t *w = weights.data() + std::size_t(i) * std::size_t(taps);
        std::int64_t cut = 0;
        for (int j = 0; j < taps; ++j) {
            cut += std::abs(w[0]);
            if (double(cut) > ReduceCutoff * double(unit))
                break;
            if (i < size - 1 && position[std::size_t(i)] >= position[std::size_t(i) + 1])
                break;
            std::memmove(w, w + 1, std::size_t(taps - 1) * sizeof *w);
            w[taps - 1] = 0;
            ++position[std::size_t(i)];
        }
        int kept = taps;
        cut = 0;
        for (int j = taps - 1; j > 0; --j) {
            cut += std::abs(w[j]);
            if (double(cut) > ReduceCutoff * double(unit))
                break;
            --kept;
        }
        fewest = std::max(fewest, kept);
    }
    // x86's alignment: one tap stays one where the alignment is 2 (the
    // vertical filters).
    if (fewest == 1 && align == 2)
        align = 1;
    made.size = (fewest + align - 1) & ~(align - 1);
    const int n = made.size;
    std::vector<std::int64_t> padded(std::size_t(size) * std::size_t(n), 0);
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < std::min(n, taps); ++j)
            padded[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                weights[std::size_t(i) * std::size_t(taps) + std::size_t(j)];
    }

    // Taps before the first sample or after the last are folded onto it.
    for (int i = 0; i < size; ++i) {
        std::int64_t *w = padded.data() + std::size_t(i) * std::size_t(n);
        int &at = position[std::size_t(i)];
        if (at < 0) {
            for (int j = 1; j < n; ++j) {
                const int left = std::max(j + at, 0);
                w[left] += w[j];
                w[j] = 0;
            }
            at = 0;
        }
        if (at + n > sourceSize) {
            const int shift = at + std::min(n - sourceSize, 0);
            std::int64_t beyond = 0;
            for (int j = n - 1; j >= 0; --j) {
                if (at + j >= sourceSize) {
                    beyond += w[j];
                    w[j] = 0;
                }
            }
            for (int j = n - 1; j >= 0; --j)
                w[j] = j < shift ? 0 : w[j - shift];
            at -= shift;
            w[sourceSize - 1 - at] += beyond;
        }
    }

    // Normalised to one, each tap's rounding error carried to the next.
    made.coefficients.resize(std::size_t(size) * std::size_t(n));
    for (int i = 0; i < size; ++i) {
        const std::int64_t *w = padded.data() + std::size_t(i) * std::size_t(n);
        std::int64_t sum = 0;
        for (int j = 0; j < n; ++j)
            sum += w[j];
        sum = (sum + one / 2) / one;
        if (sum == 0)
            sum = 1;
        std::int64_t error = 0;
        for (int j = 0; j < n; ++j) {
            const std::int64_t v = w[j] + error;
            const int rounded = int(roundedDivision(v, sum));
            made.coefficients[std::size_t(i) * std::size_t(n) + std::size_t(j)] = std::int16_t(rounded);
            error = v - std::int64_t(rounded) * sum;
        }
    }
    return made;
}

Yuv420ToRgb::Yuv420ToRgb(int width, int height, const Colours &colours)
    : m_width(width)
    , m_height(height)
    , m_chromaWidth((width + 1) >> 1)
{
    const int chromaHeight = (height + 1) >> 1;
    const int stepAcross = int(((std::int64_t(m_chromaWidth) << 16) + (width >> 1)) / width);
    const int stepDown = int(((std::int64_t(chromaHeight) << 16) + (height >> 1)) / height);
    m_across = bicubic(stepAcross, m_chromaWidth, width, 4, 1 << 14);
    m_down = bicubic(stepDown, chromaHeight, height, 2, 1 << 12);

    // The output stage takes a row of one chroma tap, or of two that are
    // not negative, as the nearer row alone (the first, up to half the
    // weight on the second) or the two rows' mean: those weights, here.
    if (m_down.size == 1) {
        std::fill(m_down.coefficients.begin(), m_down.coefficients.end(), std::int16_t(4096));
    } else if (m_down.size == 2) {
        for (int y = 0; y < height; ++y) {
            std::int16_t *c = m_down.coefficients.data() + 2 * std::size_t(y);
            const unsigned first = std::uint16_t(c[0]);
            const unsigned second = std::uint16_t(c[1]);
            if (first + second == 4096 && second <= 4096) {
                c[0] = second < 2048 ? 4096 : 2048;
                c[1] = second < 2048 ? 0 : 2048;
            }
        }
    }

    // The run of the horizontal filter, around the middle, that repeats
    // every two output samples and one input sample: worked out without
    // looking the filter up for each sample.
    if (m_across.size == 4 && width >= 4) {
        const int middle = width / 2 - 1;
        const auto repeats = [this, middle](int x) {
            const int like = middle + ((x - middle) & 1);
            return m_across.position[std::size_t(x)] == m_across.position[std::size_t(like)] + (x - like) / 2
                   && std::equal(&m_across.coefficients[4 * std::size_t(x)],
                                 &m_across.coefficients[4 * std::size_t(x) + 4],
                                 &m_across.coefficients[4 * std::size_t(like)]);
        };
        int from = middle;
        while (from > 0 && repeats(from - 1))
            --from;
        int to = middle + 2;
        while (to < width && repeats(to))
            ++to;
        m_periodicFrom = from;
        m_periodicTo = from + (to - from) / 2 * 2;
    }

    // The colour coefficients from the matrix, range and adjustments.
    std::int64_t crv = colours.coefficients[0];
    std::int64_t cbu = colours.coefficients[1];
    std::int64_t cgu = -colours.coefficients[2];
    std::int64_t cgv = -colours.coefficients[3];
    std::int64_t cy = 1 << 16;
    std::int64_t oy = 0;
    if (!colours.fullRange) {
        cy = (cy * 255) / 219;
        oy = 16 << 16;
    } else {
        crv = (crv * 224) / 255;
        cbu = (cbu * 224) / 255;
        cgu = (cgu * 224) / 255;
        cgv = (cgv * 224) / 255;
    }
    cy = (cy * colours.contrast) >> 16;
    crv = (crv * colours.contrast * colours.saturation) >> 32;
    cbu = (cbu * colours.contrast * colours.saturation) >> 32;
    cgu = (cgu * colours.contrast * colours.saturation) >> 32;
    cgv = (cgv * colours.contrast * colours.saturation) >> 32;
    oy -= 256LL * colours.brightness;
    m_coefficients.y = roundToInt16(cy * (1 << 13));
    m_coefficients.yOffset = roundToInt16(oy * (1 << 9));
    m_coefficients.vToR = roundToInt16(crv * (1 << 13));
    m_coefficients.vToG = roundToInt16(cgv * (1 << 13));
    m_coefficients.uToG = roundToInt16(cgu * (1 << 13));
    m_coefficients.uToB = roundToInt16(cbu * (1 << 13));
}

// One chroma row filtered to the output's width, in 15 bits: source copied
// into padded first, so that no tap reads past the row.
[[gnu::always_inline]] inline void Yuv420ToRgb::across(const std::uint8_t *source, std::uint8_t *padded,
                                                       std::int16_t *out) const
{
    const int taps = m_across.size;
    std::memcpy(padded, source, std::size_t(m_chromaWidth));
    std::memset(padded + m_chromaWidth, 0, std::size_t(taps));
    const int *position = m_across.position.data();
    const std::int16_t *coefficients = m_across.coefficients.data();
    const auto one = [&](int x) {
        const std::uint8_t *s = padded + position[x];
        const std::int16_t *c = coefficients + std::size_t(x) * std::size_t(taps);
        int sum = 0;
        for (int k = 0; k < taps; ++k)
            sum += int(s[k]) * c[k];
        out[x] = std::int16_t(std::min(sum >> 7, (1 << 15) - 1));
    };
    for (int x = 0; x < m_periodicFrom; ++x)
        one(x);
    if (m_periodicTo > m_periodicFrom) {
        const std::int16_t *ce = coefficients + 4 * std::size_t(m_periodicFrom);
        twoPhases(padded + position[m_periodicFrom], padded + position[m_periodicFrom + 1], ce, ce + 4,
                  out + m_periodicFrom, (m_periodicTo - m_periodicFrom) / 2);
    }
    for (int x = std::max(m_periodicTo, m_periodicFrom); x < m_width; ++x)
        one(x);
}

[[gnu::always_inline]] inline void Yuv420ToRgb::rows(const Planes &picture, std::uint8_t *rgb,
                                                     std::ptrdiff_t rgbStride, int first, int end) const
{
    const int width = m_width;
    const std::size_t w = std::size_t(width);
    const int taps = m_down.size;
    const int lastChromaRow = (m_height - 1) >> 1;
    // The chroma rows filtered across, kept while the rows below need them.
    const int kept = taps + 1;
    std::vector<std::int16_t> acrossU(std::size_t(kept) * w), acrossV(std::size_t(kept) * w);
    std::vector<int> keptRow(std::size_t(kept), -1);
    std::vector<std::uint8_t> padded(std::size_t(m_chromaWidth + m_across.size));
    std::vector<std::int32_t> sumU(w), sumV(w);
    const std::int16_t *rowsU[8];
    const std::int16_t *rowsV[8];
    std::vector<const std::int16_t *> manyU, manyV;
    const std::int16_t **u = rowsU;
    const std::int16_t **v = rowsV;
    if (taps > 8) {
        manyU.resize(std::size_t(taps));
        manyV.resize(std::size_t(taps));
        u = manyU.data();
        v = manyV.data();
    }

    const Coefficients coefficients = m_coefficients;
    for (int y = first; y < end; ++y) {
        const int top = m_down.position[std::size_t(y)];
        for (int j = 0; j < taps; ++j) {
            // (A tap past the last row, which only the smallest pictures
            // have, weighs nothing.)
            const int row = std::min(top + j, lastChromaRow);
            const std::size_t slot = std::size_t(row % kept);
            if (keptRow[slot] != row) {
                across(picture.data[1] + std::ptrdiff_t(row) * picture.stride[1], padded.data(),
                       acrossU.data() + slot * w);
                across(picture.data[2] + std::ptrdiff_t(row) * picture.stride[2], padded.data(),
                       acrossV.data() + slot * w);
                keptRow[slot] = row;
            }
            u[j] = acrossU.data() + slot * w;
            v[j] = acrossV.data() + slot * w;
        }

        // Down: the chroma rows weighed in 12 bits, rounded, centred on 0;
        // then the colours.
        const std::int16_t *c = m_down.coefficients.data() + std::size_t(y) * std::size_t(taps);
        const std::uint8_t *luma = picture.data[0] + std::ptrdiff_t(y) * picture.stride[0];
        std::uint8_t *out = rgb + std::ptrdiff_t(y) * rgbStride;
        if (taps == 4) {
            fourRowsToRgb(luma, {{u[0], u[1], u[2], u[3]}}, {{v[0], v[1], v[2], v[3]}}, c, out, width,
                          coefficients);
            continue;
        }
        weigh(u[0], c[0], sumU.data(), width);
        weigh(v[0], c[0], sumV.data(), width);
        for (int j = 1; j < taps; ++j) {
            addWeighed(u[j], c[j], sumU.data(), width);
            addWeighed(v[j], c[j], sumV.data(), width);
        }
        toRgb(luma, sumU.data(), sumV.data(), out, width, coefficients);
    }
}

#if defined(__x86_64__)
// The same loops in 256-bit registers, the bytes of three channels woven
// into pixels with byte shuffles that SSE2 lacks.
__attribute__((target("avx2"))) void Yuv420ToRgb::rowsAvx2(const Planes &picture, std::uint8_t *rgb,
                                                           std::ptrdiff_t rgbStride, int first, int end) const
{
    rows(picture, rgb, rgbStride, first, end);
}
#else
void Yuv420ToRgb::rowsAvx2(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int first,
                           int end) const
{
    rows(picture, rgb, rgbStride, first, end);
}
#endif

void Yuv420ToRgb::convertRows(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int first,
                              int end) const
{
#if defined(__x86_64__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (avx2) {
        rowsAvx2(picture, rgb, rgbStride, first, end);
        return;
    }
#endif
    rows(picture, rgb, rgbStride, first, end);
}

void Yuv420ToRgb::convert(const Planes &picture, std::uint8_t *rgb, std::ptrdiff_t rgbStride, int threads) const
{
    const int bands = std::clamp(threads, 1, m_height);
    const int rows = (m_height + bands - 1) / bands;
    std::vector<std::thread> others;
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(bands));
    const auto band = [&](int b) {
        try {
            convertRows(picture, rgb, rgbStride, b * rows, std::min(m_height, (b + 1) * rows));
        } catch (...) {
            failed[std::size_t(b)] = std::current_exception();
        }
    };
    int onThisThread = 0;
    for (int b = 1; b < bands; ++b) {
        if (b * rows >= m_height)
            break;
        try {
            others.emplace_back(band, b);
        } catch (const std::system_error &) {
            // No thread to be had: this band on the calling thread.
            onThisThread = b;
            break;
        }
    }
    band(0);
    if (onThisThread) {
        for (int b = onThisThread; b < bands && b * rows < m_height; ++b)
            band(b);
    }
    for (std::thread &other : others)
        other.join();
    for (const std::exception_ptr &failure : failed) {
        if (failure)
            std::rethrow_exception(failure);
    }
}
