// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frame_times.h"

#include "engine/file_input.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A frame's own time, as the engine reports it, may differ from the one
// read here by rounding; half a millisecond is far below any frame's length.
constexpr double SameTime = 0.0005;
// More packet times than this are not kept: a damaged header can make a
// small file seem to hold any number of them.
constexpr std::size_t MostFrames = 50'000'000;

// The engine's times of the frames of a bare MPEG video stream (see
// FrameTimesRead::engineTimes), from its packets' own and decoding times in
// decoding order, sorted; none where a packet has neither.
std::vector<double> enginesTimes(const std::vector<double> &shownAt, const std::vector<double> &decodedAt,
                                 double frame)
{
    std::vector<double> engine;
    for (std::size_t i = 0; i < shownAt.size(); ++i) {
        double at = shownAt[i];
        if (std::isnan(at) && i + 1 < decodedAt.size())
            at = decodedAt[i + 1];
        else if (std::isnan(at) && !engine.empty() && frame > 0.0)
            at = engine.back() + frame;
        if (std::isnan(at))
            return {};
        engine.push_back(at);
    }
    std::sort(engine.begin(), engine.end());
    return engine;
}

int interrupted(void *cancel)
{
    return static_cast<const std::atomic<bool> *>(cancel)->load() ? 1 : 0;
}

} // namespace

std::optional<FrameTimesRead> readFrameTimes(int fd, const std::atomic<bool> &cancel)
{
    FileReading file{fd, 0};
    const std::unique_ptr<AVIOContext, CloseIo> io(openFileIo(file));
    if (!io)
        return std::nullopt;
    AVFormatContext *opening = avformat_alloc_context();
    if (!opening)
        return std::nullopt;
    opening->pb = io.get();
    opening->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Reading stops as soon as cancel is set, also inside FFmpeg's reader.
    opening->interrupt_callback.callback = interrupted;
    opening->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(&cancel);
    if (avformat_open_input(&opening, "", nullptr, nullptr) < 0)
        return std::nullopt; // the context is freed on failure
    const std::unique_ptr<AVFormatContext, CloseInput> context(opening);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;
    const int video = videoStream(*context);
    if (video < 0)
        return std::nullopt;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVRational base = context->streams[video]->time_base;
    FrameTimesRead read;
    read.start = context->start_time == AV_NOPTS_VALUE ? 0.0 : double(context->start_time) / AV_TIME_BASE;
    const double start = read.start;
    std::vector<double> &times = read.times;
    // A bare MPEG video stream: the packets' own times and their decoding
    // times, in decoding order, for the engine's times.
    const bool bareMpeg = std::strcmp(context->iformat->name, "mpegvideo") == 0;
    std::vector<double> shownAt, decodedAt;
    const std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    if (!packet)
        return std::nullopt;
    while (!cancel) {
        const int got = av_read_frame(context.get(), packet.get());
        if (got == AVERROR(EAGAIN))
            continue;
        if (got < 0)
            break; // the end, or a damaged tail: the frames before it stand
        if (packet->stream_index == video && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (stamp == AV_NOPTS_VALUE || times.size() >= MostFrames) {
                av_packet_unref(packet.get());
                return std::nullopt;
            }
            times.push_back(double(stamp) * av_q2d(base) - start);
            if (bareMpeg) {
                shownAt.push_back(packet->pts != AV_NOPTS_VALUE ? double(packet->pts) * av_q2d(base) - start : NAN);
                decodedAt.push_back(packet->dts != AV_NOPTS_VALUE ? double(packet->dts) * av_q2d(base) - start : NAN);
            }
        }
        av_packet_unref(packet.get());
    }
    if (cancel)
        return std::nullopt;
    // Packets come in decoding order; frames are shown in time order.
    std::sort(times.begin(), times.end());
    if (bareMpeg) {
        const AVRational rate = context->streams[video]->avg_frame_rate;
        const double frame = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
        read.engineTimes = enginesTimes(shownAt, decodedAt, frame);
        // Only times the engine gives every frame are of use.
        if (read.engineTimes.size() != times.size())
            read.engineTimes.clear();
    }
    return read;
}

double onOtherClock(double seconds, const std::vector<double> &from, const std::vector<double> &to)
{
    if (from.empty() || from.size() != to.size() || !std::isfinite(seconds))
        return seconds;
    const auto after = std::upper_bound(from.begin(), from.end(), seconds + SameTime);
    const std::size_t frame = after == from.begin() ? 0 : std::size_t(after - from.begin()) - 1;
    double moved = to[frame] + (seconds - from[frame]);
    if (frame + 1 < to.size())
        moved = std::min(moved, to[frame + 1] - 2 * SameTime);
    return seconds >= 0.0 ? std::max(0.0, moved) : moved;
}
