// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/frame_index.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QMetaObject>
#include <algorithm>
#include <memory>

namespace {

// A frame's own time, as the engine reports it, may differ from the one
// read here by rounding; half a millisecond is far below any frame's length.
constexpr double SameTime = 0.0005;
// More packet times than this are not kept: a damaged header can make a
// small file seem to hold any number of them.
constexpr std::size_t MostFrames = 50'000'000;

int interrupted(void *cancel)
{
    return static_cast<const std::atomic<bool> *>(cancel)->load() ? 1 : 0;
}

struct CloseInput
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

// The video track the engine shows: the first that is not a cover picture.
int videoStream(const AVFormatContext &context)
{
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream &stream = *context.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

} // namespace

FrameIndex::FrameIndex(const QString &path, QObject *parent)
    : QObject(parent)
{
    m_reader = std::thread([this, path] {
        auto times = readFrameTimes(path, m_cancel);
        if (m_cancel)
            return;
        // The times are handed over on the thread that owns the index; the
        // call is dropped if the index goes first.
        QMetaObject::invokeMethod(this, [this, times = std::move(times)]() mutable { take(std::move(times)); },
                                  Qt::QueuedConnection);
    });
}

FrameIndex::~FrameIndex()
{
    m_cancel = true;
    if (m_reader.joinable())
        m_reader.join();
}

void FrameIndex::take(std::optional<std::vector<double>> times)
{
    if (times && !times->empty()) {
        m_times = std::move(*times);
        m_state = State::Ready;
    } else {
        m_state = State::Failed;
    }
    emit finished();
}

double FrameIndex::timeOf(qint64 frame) const
{
    if (m_times.empty())
        return 0.0;
    return m_times[std::size_t(std::clamp<qint64>(frame, 0, frameCount() - 1))];
}

qint64 FrameIndex::frameAt(double seconds) const
{
    const auto after = std::upper_bound(m_times.begin(), m_times.end(), seconds + SameTime);
    return std::max<qint64>(0, qint64(after - m_times.begin()) - 1);
}

std::optional<std::vector<double>> FrameIndex::readFrameTimes(const QString &path, const std::atomic<bool> &cancel)
{
    AVFormatContext *opening = avformat_alloc_context();
    if (!opening)
        return std::nullopt;
    // Reading stops as soon as cancel is set, also inside FFmpeg's reader.
    opening->interrupt_callback.callback = interrupted;
    opening->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(&cancel);
    if (avformat_open_input(&opening, path.toUtf8().constData(), nullptr, nullptr) < 0)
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
    // The engine counts time from the start of the file, as FFmpeg's reader
    // gives it.
    const double start = context->start_time == AV_NOPTS_VALUE ? 0.0 : double(context->start_time) / AV_TIME_BASE;
    std::vector<double> times;
    const std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    if (!packet)
        return std::nullopt;
    while (!cancel) {
        const int read = av_read_frame(context.get(), packet.get());
        if (read == AVERROR(EAGAIN))
            continue;
        if (read < 0)
            break; // the end, or a damaged tail: the frames before it stand
        if (packet->stream_index == video && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (stamp == AV_NOPTS_VALUE || times.size() >= MostFrames) {
                av_packet_unref(packet.get());
                return std::nullopt;
            }
            times.push_back(double(stamp) * av_q2d(base) - start);
        }
        av_packet_unref(packet.get());
    }
    if (cancel)
        return std::nullopt;
    // Packets come in decoding order; frames are shown in time order.
    std::sort(times.begin(), times.end());
    return times;
}
