// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/scene_score.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VIDOMIRA_SCENE_AVX2 1
#endif

namespace {

struct FreeFrame
{
    // av_frame_free wants the address of a pointer and nulls it; here that is just the local
    // parameter.
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct FreeScaler
{
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

#if defined(VIDOMIRA_SCENE_AVX2)
// The same, 32 bytes at a time where the processor has AVX2: every frame of
// the range is measured, and on 1080p the 16-byte loop alone took 5 % of the
// whole pass, half as much again as FFmpeg's own measure of the same sums.
__attribute__((target("avx2"))) std::uint64_t rowDifferenceAvx2(const std::uint8_t *a, const std::uint8_t *b, int n)
{
    __m256i total = _mm256_setzero_si256();
    int x = 0;
    // Whole blocks only, so nothing past n is read: with n = 70 two rounds cover 0 to 63, and the
    // loop below adds the last 6.
    for (; x + 32 <= n; x += 32) {
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x));
        const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x));
        // Each SAD gives four 64-bit sums, one per 8 bytes and at most 8 * 255 = 2040, so the
        // lanes have ample room for a row.
        total = _mm256_add_epi64(total, _mm256_sad_epu8(left, right));
    }
    std::uint64_t sum = std::uint64_t(_mm256_extract_epi64(total, 0)) + std::uint64_t(_mm256_extract_epi64(total, 1))
                        + std::uint64_t(_mm256_extract_epi64(total, 2)) + std::uint64_t(_mm256_extract_epi64(total, 3));
    for (; x < n; ++x)
        sum += std::uint64_t(std::abs(int(a[x]) - int(b[x])));
    return sum;
}

bool haveAvx2()
{
    // A static local is initialised once, even with several threads calling, so later rows pay
    // only for a check.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

// The sum of absolute differences of two rows of n bytes.
std::uint64_t rowDifference(const std::uint8_t *a, const std::uint8_t *b, int n)
{
#if defined(VIDOMIRA_SCENE_AVX2)
    if (haveAvx2())
        return rowDifferenceAvx2(a, b, n);
#endif
    std::uint64_t sum = 0;
    int x = 0;
#if defined(__SSE2__)
    __m128i total = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
        total = _mm_add_epi64(total, _mm_sad_epu8(left, right));
    }
    // SSE2 leaves two 64-bit sums; the upper one is moved down to be read. The loop below adds to
    // this, starting at the x reached here, or at 0 without SSE2.
    sum = std::uint64_t(_mm_cvtsi128_si64(total)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
    for (; x < n; ++x)
        sum += std::uint64_t(std::abs(int(a[x]) - int(b[x])));
    return sum;
}

// The same of two rows of n 16-bit samples.
std::uint64_t rowDifference16(const std::uint8_t *a, const std::uint8_t *b, int n)
{
    // n counts samples, not bytes, so the pointers must step by 16-bit words.
    const auto *left = reinterpret_cast<const std::uint16_t *>(a);
    const auto *right = reinterpret_cast<const std::uint16_t *>(b);
    std::uint64_t sum = 0;
    for (int x = 0; x < n; ++x)
        sum += std::uint64_t(std::abs(int(left[x]) - int(right[x])));
    return sum;
}

// Whether the frame's samples can be compared as they are: each component
// in a plane of its own, 8 bits in a byte or up to 16 in a little-endian
// word, no palette.
bool measurable(const AVPixFmtDescriptor &format)
{
    if (!(format.flags & AV_PIX_FMT_FLAG_PLANAR) || (format.flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL
                                                                     | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL
                                                                     | AV_PIX_FMT_FLAG_FLOAT)))
        return false;
    for (int c = 0; c < format.nb_components; ++c) {
        const AVComponentDescriptor &component = format.comp[c];
        // The step test also turns away interleaved chroma: NV12 has 8-bit components but a step
        // of 2, so it gets converted.
        if (component.offset != 0 || component.shift != 0 || component.depth > 16
            || component.step != (component.depth > 8 ? 2 : 1))
            return false;
    }
    return true;
}

} // namespace

// What one call of next() leaves for the following one. previous holds a reference to the last
// frame as measured, which may be the converted picture rather than the decoded one.
struct SceneScore::State
{
    std::unique_ptr<AVFrame, FreeFrame> previous{av_frame_alloc()};
    std::unique_ptr<AVFrame, FreeFrame> converted;
    std::unique_ptr<SwsContext, FreeScaler> scaler;
    bool havePrevious = false;
    double previousMean = 0.0;

    // The frame as measured: itself, or converted to 8-bit YUV 4:4:4.
    const AVFrame *measured(const AVFrame &frame)
    {
        const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
        if (format && measurable(*format))
            return &frame;
        // sws_getCachedContext either returns the context it is given or frees it and makes
        // another, so ownership is released to it first; otherwise the old context would be freed
        // twice.
        scaler.reset(sws_getCachedContext(scaler.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                          frame.width, frame.height, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr, nullptr,
                                          nullptr));
        // A new frame each time: previous still refers to the buffer of the last conversion, and
        // writing into that would compare a picture with itself.
        std::unique_ptr<AVFrame, FreeFrame> out(av_frame_alloc());
        if (!scaler || !out)
            throw std::bad_alloc();
        out->format = AV_PIX_FMT_YUV444P;
        out->width = frame.width;
        out->height = frame.height;
        if (av_frame_get_buffer(out.get(), 0) < 0)
            throw std::bad_alloc();
        sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, out->data, out->linesize);
        converted = std::move(out);
        // The result stays owned by converted, so the pointer is good until the next conversion.
        return converted.get();
    }
};

SceneScore::SceneScore()
    : m(std::make_unique<State>())
{
    // next() and reset() use previous without a check, so a failed allocation has to stop
    // construction.
    if (!m->previous)
        throw std::bad_alloc();
}

// Defaulted here, where State is complete, as unique_ptr needs that to delete it.
SceneScore::~SceneScore() = default;

void SceneScore::reset()
{
    av_frame_unref(m->previous.get());
    m->havePrevious = false;
    m->previousMean = 0.0;
}

double SceneScore::next(const AVFrame &decoded)
{
    // From here on frame is the measured picture, so the format compared and stored is the one
    // after any conversion.
    const AVFrame &frame = *m->measured(decoded);
    AVFrame &previous = *m->previous;
    // Equal format and size let one descriptor and one set of plane dimensions serve both frames.
    const bool comparable = m->havePrevious && previous.format == frame.format && previous.width == frame.width
                            && previous.height == frame.height;
    double score = 0.0;
    if (comparable) {
        const AVPixFmtDescriptor &format = *av_pix_fmt_desc_get(AVPixelFormat(frame.format));
        // The first component's depth stands for all planes. It also sets the scale below: at 10
        // bits a mean of 40 is divided by 4 and counts as 10.
        const int depth = format.comp[0].depth;
        std::uint64_t difference = 0;
        std::uint64_t samples = 0;
        for (int c = 0; c < format.nb_components; ++c) {
            const int plane = format.comp[c].plane;
            // Planes 1 and 2 may be subsampled; plane 0 and an alpha plane 3 are full size. For
            // planar RGB the shifts are 0, so this changes nothing there.
            const bool chroma = plane == 1 || plane == 2;
            // Rounded up, so an odd edge keeps its chroma sample: 1919 wide at a shift of 1 gives
            // 960.
            const int width = AV_CEIL_RSHIFT(frame.width, chroma ? format.log2_chroma_w : 0);
            const int height = AV_CEIL_RSHIFT(frame.height, chroma ? format.log2_chroma_h : 0);
            for (int y = 0; y < height; ++y) {
                // The product is taken in ptrdiff_t, as a line size may be negative when a picture
                // is stored bottom up.
                const std::uint8_t *a = frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
                const std::uint8_t *b = previous.data[plane] + std::ptrdiff_t(y) * previous.linesize[plane];
                difference += depth > 8 ? rowDifference16(a, b, width) : rowDifference(a, b, width);
            }
            // Planes weigh by their sample count: 1920x1080 in 4:2:0 has 2073600 luma and 2 *
            // 518400 chroma samples, so chroma makes up a third of the mean.
            samples += std::uint64_t(width) * std::uint64_t(height);
        }
        // The mean difference on the scale of 8-bit samples.
        const double mean = samples ? double(difference) / double(samples) / double(1u << (std::max(depth, 8) - 8)) : 0.0;
        // The smaller of the difference and its change counts. A mean of 40 after one of 2 gives
        // min(40, 38) / 100 = 0.38; a steady 10 after 10 gives 0; and a quiet 2 following the 40
        // gives min(2, 38) / 100 = 0.02.
        score = std::clamp(std::min(mean, std::fabs(mean - m->previousMean)) / 100.0, 0.0, 1.0);
        m->previousMean = mean;
    } else {
        // A mean from before the break must not count against the next pair, whose score is then
        // simply its own mean / 100, up to 1.
        m->previousMean = 0.0;
    }
    // Kept by reference, not copied: the decoder hands out a new buffer for
    // each frame.
    av_frame_unref(&previous);
    // av_frame_ref needs an empty destination, hence the unref before it. On failure previous
    // holds no picture, so havePrevious is cleared and the next frame is treated as a first one.
    if (av_frame_ref(&previous, &frame) < 0) {
        m->havePrevious = false;
        throw std::bad_alloc();
    }
    m->havePrevious = true;
    return score;
}
