// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact_frame_decoder.h"

#include "engine/file_input.h"
#include "engine/scene_score.h"
#include "engine/yuv420_to_rgb.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <queue>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ExportMessages;

namespace {

struct FreeCodec
{
    void operator()(AVCodecContext *codec) const { avcodec_free_context(&codec); }
};
struct FreeFrame
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct FreePacket
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FreeScaler
{
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

// The quarter turns clockwise that make the picture upright, from the
// track's display matrix, rounded as FFmpeg's command-line tool does when it
// turns pictures itself.
int rotationOf(const AVStream &stream)
{
    std::size_t size = 0;
    const auto *matrix = reinterpret_cast<const std::int32_t *>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return 0;
    double theta = -std::round(av_display_rotation_get(matrix));
    if (!std::isfinite(theta))
        return 0;
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    for (const int turn : {90, 180, 270}) {
        if (std::fabs(theta - turn) < 1.0)
            return turn;
    }
    return 0;
}

// The matrix the frame's colours are converted with: its own, else the one
// the player shows an untagged frame with (BT.709 from 1280 wide or more
// than 576 high, BT.601 below).
int matrixOf(const AVFrame &frame)
{
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_SMPTE170M;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return frame.width >= 1280 || frame.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Whether the frame's samples use the full range: tagged so, or a format
// that is full range by nature (the JPEG ones); untagged is limited.
bool fullRange(const AVFrame &frame)
{
    if (frame.color_range == AVCOL_RANGE_JPEG)
        return true;
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// Copies a picture of width x height pixels of B bytes (bytes, when B is 0)
// into destination, turned clockwise by turn degrees.
template <int B>
void turnPixels(const std::uint8_t *source, std::size_t sourceStride, int width, int height,
                std::uint8_t *destination, std::size_t destinationStride, int turn, int bytes)
{
    const std::size_t size = B ? std::size_t(B) : std::size_t(bytes);
    const int outWidth = turn == 180 ? width : height;
    const int outHeight = turn == 180 ? height : width;
    for (int y = 0; y < outHeight; ++y) {
        std::uint8_t *row = destination + std::size_t(y) * destinationStride;
        for (int x = 0; x < outWidth; ++x) {
            int sx, sy;
            if (turn == 90) {
                sx = y;
                sy = height - 1 - x;
            } else if (turn == 270) {
                sx = width - 1 - y;
                sy = x;
            } else {
                sx = width - 1 - x;
                sy = height - 1 - y;
            }
            std::memcpy(row + std::size_t(x) * size, source + std::size_t(sy) * sourceStride + std::size_t(sx) * size,
                        size);
        }
    }
}

void turn(int bytes, const std::uint8_t *source, std::size_t sourceStride, int width, int height,
          std::uint8_t *destination, std::size_t destinationStride, int degrees)
{
    switch (bytes) {
    case 1:
        return turnPixels<1>(source, sourceStride, width, height, destination, destinationStride, degrees, 1);
    case 2:
        return turnPixels<2>(source, sourceStride, width, height, destination, destinationStride, degrees, 2);
    case 3:
        return turnPixels<3>(source, sourceStride, width, height, destination, destinationStride, degrees, 3);
    case 4:
        return turnPixels<4>(source, sourceStride, width, height, destination, destinationStride, degrees, 4);
    case 8:
        return turnPixels<8>(source, sourceStride, width, height, destination, destinationStride, degrees, 8);
    default:
        return turnPixels<0>(source, sourceStride, width, height, destination, destinationStride, degrees, bytes);
    }
}

// The decoded frame turned clockwise by degrees, plane by plane, before it
// is converted: FFmpeg's tool turns it so, and the colours' conversion then
// comes out the same to the bit (chroma is interpolated across the rows it
// has after the turn). None for the formats that cannot be turned so (bits
// packed in bytes, a palette, chroma halved one way only for a quarter turn),
// which are turned after conversion.
std::unique_ptr<AVFrame, FreeFrame> turnedPlanes(const AVFrame &frame, int degrees)
{
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    const bool quarter = degrees == 90 || degrees == 270;
    if (!format || (format->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))
        || (quarter && format->log2_chroma_w != format->log2_chroma_h))
        return {nullptr, {}};
    std::unique_ptr<AVFrame, FreeFrame> turned(av_frame_alloc());
    if (!turned)
        return turned;
    turned->format = frame.format;
    turned->width = quarter ? frame.height : frame.width;
    turned->height = quarter ? frame.width : frame.height;
    if (av_frame_get_buffer(turned.get(), 0) < 0 || av_frame_copy_props(turned.get(), &frame) < 0)
        return {nullptr, {}};
    for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
        int step = 0;
        for (int c = 0; c < format->nb_components; ++c) {
            if (format->comp[c].plane == plane)
                step = std::max(step, format->comp[c].step);
        }
        if (step == 0)
            return {nullptr, {}};
        const bool chroma = plane == 1 || plane == 2;
        const int width = AV_CEIL_RSHIFT(frame.width, chroma ? format->log2_chroma_w : 0);
        const int height = AV_CEIL_RSHIFT(frame.height, chroma ? format->log2_chroma_h : 0);
        turn(step, frame.data[plane], std::size_t(frame.linesize[plane]), width, height, turned->data[plane],
             std::size_t(turned->linesize[plane]), degrees);
    }
    return turned;
}

// The most temporal sub-layers an HEVC sequence parameter set of the
// track's extradata declares (from an hvcC box, or NAL units after start
// codes); 0 when there is none.
int hevcSubLayers(const AVCodecParameters &parameters)
{
    const std::uint8_t *data = parameters.extradata;
    const int size = parameters.extradata_size;
    int most = 0;
    // After the two bytes of the NAL unit's header: the parameter set's id
    // (4 bits), then sps_max_sub_layers_minus1 (3 bits).
    const auto fromUnit = [&most](const std::uint8_t *unit, int length) {
        if (length >= 3 && ((unit[0] >> 1) & 0x3f) == 33)
            most = std::max(most, ((unit[2] >> 1) & 7) + 1);
    };
    if (!data || size < 4)
        return 0;
    if (data[0] == 1 && size >= 23) {
        int at = 23;
        for (int array = 0; array < data[22] && at + 3 <= size; ++array) {
            const int units = (data[at + 1] << 8) | data[at + 2];
            at += 3;
            for (int unit = 0; unit < units && at + 2 <= size; ++unit) {
                const int length = (data[at] << 8) | data[at + 1];
                at += 2;
                if (length > size - at)
                    return most;
                fromUnit(data + at, length);
                at += length;
            }
        }
        return most;
    }
    for (int at = 0; at + 3 < size; ++at) {
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1)
            fromUnit(data + at + 3, size - at - 3);
    }
    return most;
}

// Whether the decoder, told to leave out pictures no other one refers to
// (skip_frame at AVDISCARD_NONREF), leaves out only those: then the pictures
// it decodes come out the same to the bit. So for FFmpeg's own decoders of
// H.264 (NAL units of nal_ref_idc 0), MPEG-1, MPEG-2 and MPEG-4 Part 2 (B
// pictures). HEVC's leaves out every sub-layer non-reference picture, which
// pictures of a higher temporal sub-layer may still refer to: only for a
// stream of one sub-layer. Other decoders are not told.
bool leavesOutOnlyUnreferred(const AVCodec &decoder, const AVCodecParameters &parameters)
{
    for (const char *name : {"h264", "mpeg1video", "mpeg2video", "mpeg4"}) {
        if (std::strcmp(decoder.name, name) == 0)
            return true;
    }
    return std::strcmp(decoder.name, "hevc") == 0 && hevcSubLayers(parameters) == 1;
}

Outcome outcomeOf(int error)
{
    return error == AVERROR(ENOMEM) ? Outcome::NoMemory : Outcome::Damaged;
}

} // namespace

struct ExactFrameDecoder::State
{
    FileReading file{-1, 0};
    std::function<void(std::int64_t)> working;
    // While a Prepare decodes: whether a later request has made it needless
    // (looked at after each frame on the way).
    std::function<bool()> givenUp;
    std::chrono::steady_clock::time_point lastWord;
    std::int64_t reached = 0; // the frame told in the words that it is working

    std::unique_ptr<AVIOContext, CloseIo> io;
    std::unique_ptr<AVFormatContext, CloseInput> input;
    std::unique_ptr<AVCodecContext, FreeCodec> codec;
    std::unique_ptr<AVPacket, FreePacket> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FreeFrame> frame{av_frame_alloc()};
    int video = -1;
    int rotation = 0;
    AVRational base{1, 1};
    double start = 0.0; // the file's start time, which the frames' times are counted from

    // Read once, at the first need: all of them, or (for one frame of an
    // MP4 file) only as far as that frame's number is certain.
    bool read = false;
    Outcome readOutcome = Outcome::Done;
    int tooWide = 0, tooHigh = 0;
    std::vector<std::int64_t> times; // every frame's time stamp, in showing order
    // How many of times are final while only the first packets have been
    // read (see readTimesAsFarAs); all of them once read is set.
    std::size_t settled = 0;
    bool opened = false; // by ensureOpen
    std::vector<std::int64_t> keys;  // the key frames' time stamps, in order
    // Some packets carry no presentation time (AVI keeps only the decoding
    // order; a raw H.264 or bare MPEG video stream, which only a parser cuts
    // into frames, may carry no time at all): frames are then counted as the
    // decoder hands them out, from the start of the file.
    bool untimed = false;
    std::int64_t counted = 0; // frames handed out since the file was opened

    // Where the decoder is: packets have gone in since the last seek and it
    // has not been drained; lastShown is the stamp of the last frame it gave.
    bool decoding = false;
    bool ended = false;
    std::int64_t lastShown = INT64_MIN;
    // Pictures no other one refers to, shown before the frame wanted, are
    // left out of the decoding where the decoder can be told so
    // (leavesOutOnlyUnreferred); leftOutBefore is the latest frame time
    // they were left out before since the last seek: a frame at or after it
    // is never among them.
    bool mayLeaveOut = false;
    std::int64_t leftOutBefore = INT64_MIN;
    // The last frame reached, kept.
    std::unique_ptr<AVFrame, FreeFrame> kept{av_frame_alloc()};
    std::int64_t keptFrame = -1;
    // The converter of the last frame and what it was set up for, kept for
    // the next of the same shape and colours (the frames of a series).
    std::unique_ptr<SwsContext, FreeScaler> scaler;
    std::array<int, 8> scalerMadeFor{};
    // The direct conversion of 8-bit 4:2:0 pictures for that shape, when it
    // has one; trusted once its first picture came out as the converter's.
    // The shapes where it did not are left to the converter.
    std::unique_ptr<Yuv420ToRgb> direct;
    bool directTrusted = false;
    std::vector<std::array<int, 8>> directRefused;

    void tellWorking()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastWord >= std::chrono::milliseconds(700)) {
            lastWord = now;
            if (working)
                working(reached);
        }
    }

    // Opens the file from its start with a decoder for its video track.
    Outcome openInput()
    {
        codec.reset();
        input.reset();
        io.reset();
        decoding = false;
        ended = false;
        lastShown = INT64_MIN;
        mayLeaveOut = false;
        leftOutBefore = INT64_MIN;
        counted = 0;
        file.offset = 0;
        io.reset(openFileIo(file));
        if (!io)
            return Outcome::NoMemory;
        AVFormatContext *opening = avformat_alloc_context();
        if (!opening)
            return Outcome::NoMemory;
        opening->pb = io.get();
        opening->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&opening, "", nullptr, nullptr) < 0)
            return Outcome::Unreadable; // the context is freed on failure
        input.reset(opening);
        if (avformat_find_stream_info(input.get(), nullptr) < 0)
            return Outcome::Unreadable;
        video = videoStream(*input);
        if (video < 0)
            return Outcome::Unreadable;
        for (unsigned i = 0; i < input->nb_streams; ++i)
            input->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVStream &stream = *input->streams[video];
        base = stream.time_base;
        rotation = rotationOf(stream);
        const AVCodecParameters &parameters = *stream.codecpar;
        if (parameters.width > MostSide || parameters.height > MostSide) {
            tooWide = parameters.width;
            tooHigh = parameters.height;
            return Outcome::TooLarge;
        }

        // VP9 with an alpha channel carries it beside the picture, which only
        // libvpx's decoder reads; FFmpeg's own decodes the picture alone.
        const AVCodec *decoder = nullptr;
        const AVDictionaryEntry *alpha = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
        if (parameters.codec_id == AV_CODEC_ID_VP9 && alpha && std::strcmp(alpha->value, "1") == 0)
            decoder = avcodec_find_decoder_by_name("libvpx-vp9");
        if (!decoder)
            decoder = avcodec_find_decoder(parameters.codec_id);
        if (!decoder)
            return Outcome::Unreadable;
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec)
            return Outcome::NoMemory;
        if (avcodec_parameters_to_context(codec.get(), &parameters) < 0)
            return Outcome::Unreadable;
        codec->pkt_timebase = base;
        // As many decoding threads as the machine has cores.
        codec->thread_count = 0;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        av_opt_set_int(codec.get(), "max_pixels", std::int64_t(MostSide) * MostSide, 0);
        const int opened = avcodec_open2(codec.get(), decoder, nullptr);
        if (opened < 0)
            return opened == AVERROR(ENOMEM) ? Outcome::NoMemory : Outcome::Unreadable;
        mayLeaveOut = leavesOutOnlyUnreferred(*decoder, parameters);
        return Outcome::Done;
    }

    // The time stamps of every frame and key frame, from the packets, nothing
    // decoded.
    Outcome readTimes()
    {
        const std::unique_ptr<AVPacket, FreePacket> reading(av_packet_alloc());
        if (!reading)
            return Outcome::NoMemory;
        bool stampless = false; // a packet with no time at all
        while (nextPacket(*reading)) {
            if (reading->stream_index == video && !(reading->flags & AV_PKT_FLAG_DISCARD)) {
                const std::int64_t stamp = reading->pts != AV_NOPTS_VALUE ? reading->pts : reading->dts;
                stampless = stampless || stamp == AV_NOPTS_VALUE;
                if (reading->pts == AV_NOPTS_VALUE)
                    untimed = true;
                times.push_back(stamp);
                if (reading->flags & AV_PKT_FLAG_KEY)
                    keys.push_back(stamp);
            }
            av_packet_unref(reading.get());
            tellWorking();
        }
        if (times.empty())
            return Outcome::Unreadable;
        if (stampless) {
            timeByFrameRate();
        } else {
            sortTimes();
        }
        return Outcome::Done;
    }

    // Reads the file's next packet into reading; false at the end, or at a
    // damaged tail (the frames before it stand).
    bool nextPacket(AVPacket &reading)
    {
        for (;;) {
            const int got = av_read_frame(input.get(), &reading);
            if (got != AVERROR(EAGAIN))
                return got >= 0;
        }
    }

    // The frame and key frame times read, put in showing order, counted from
    // the file's start.
    void sortTimes()
    {
        std::sort(times.begin(), times.end());
        std::sort(keys.begin(), keys.end());
        start = input->start_time == AV_NOPTS_VALUE ? 0.0 : double(input->start_time) / AV_TIME_BASE;
    }

    // Times for frames whose packets carry none, or only some: one frame
    // duration of the track's frame rate apart, the first at 0, as FFmpeg's
    // tool numbers the frames of such a stream (25 a second where the
    // stream tells no rate, as FFmpeg's reader takes it).
    void timeByFrameRate()
    {
        const AVStream &stream = *input->streams[video];
        AVRational rate = stream.r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream.avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{25, 1};
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i] = av_rescale_q(std::int64_t(i), av_inv_q(rate), base);
        keys.clear(); // not sought by time: counted from the start
        start = 0.0;
    }

    Outcome ensureRead()
    {
        if (!read) {
            read = true;
            times.clear();
            keys.clear();
            readOutcome = openInput();
            if (readOutcome == Outcome::Done)
                readOutcome = readTimes();
            settled = times.size();
        }
        return readOutcome;
    }

    // Makes frame number index's time and the key frames before it known:
    // from the first packets alone where that is certain, else by reading
    // them all.
    Outcome ensureKnown(std::int64_t index)
    {
        if (read || std::size_t(index) < settled)
            return read ? readOutcome : Outcome::Done;
        if (settled == 0 && ensureOpen() == Outcome::Done && readTimesAsFarAs(std::size_t(index)))
            return Outcome::Done;
        return ensureRead();
    }

    // Opens the file once, nothing read yet but its headers; a file that
    // cannot be opened is then done with.
    Outcome ensureOpen()
    {
        if (read)
            return readOutcome;
        if (!opened) {
            opened = true;
            const Outcome outcome = openInput();
            if (outcome != Outcome::Done) {
                read = true;
                readOutcome = outcome;
            }
        }
        return read ? readOutcome : Outcome::Done;
    }

    // Whether the packets of an MP4 file's video track come in strictly
    // rising decoding time: FFmpeg's MP4 reader gives each its decoding
    // time from the file's table of samples, read whole when the file is
    // opened (not so for a file cut in fragments, whose table holds fewer
    // samples than the track), and a presentation time no earlier (it
    // shifts them all so), so a packet not read yet shows no frame before
    // the decoding time of the last one read.
    bool decodingTimesRise() const
    {
        if (!std::strstr(input->iformat->name, "mp4"))
            return false;
        const AVStream *stream = input->streams[video];
        const int entries = avformat_index_get_entries_count(stream);
        if (entries < 1 || stream->nb_frames != entries)
            return false;
        std::int64_t previous = INT64_MIN;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(const_cast<AVStream *>(stream), i);
            if (!entry || entry->timestamp <= previous)
                return false;
            previous = entry->timestamp;
        }
        return true;
    }

    // Reads packets from the start only until frame number index is
    // certain: when the packets rise in decoding time (decodingTimesRise),
    // every frame shown no later than the last packet's decoding time has
    // been read, so once index + 1 of them have, the first index + 1 of the
    // sorted times are final. False when that cannot be told (then the
    // caller reads them all, from a fresh start); at the end of the file all
    // are read and read is set.
    bool readTimesAsFarAs(std::size_t index)
    {
        if (!decodingTimesRise())
            return false;
        const std::unique_ptr<AVPacket, FreePacket> reading(av_packet_alloc());
        if (!reading)
            return false;
        // The times read that are later than the decoding time reached.
        std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> waiting;
        std::int64_t lastDecoded = INT64_MIN;
        while (nextPacket(*reading)) {
            if (reading->stream_index != video) {
                av_packet_unref(reading.get());
                continue;
            }
            const std::int64_t shown = reading->pts, decoded = reading->dts;
            const bool counted = !(reading->flags & AV_PKT_FLAG_DISCARD);
            const bool key = reading->flags & AV_PKT_FLAG_KEY;
            av_packet_unref(reading.get());
            if (shown == AV_NOPTS_VALUE || decoded == AV_NOPTS_VALUE || decoded <= lastDecoded || shown < decoded) {
                times.clear();
                keys.clear();
                return false;
            }
            lastDecoded = decoded;
            if (counted) {
                times.push_back(shown);
                if (key)
                    keys.push_back(shown);
                waiting.push(shown);
            }
            std::size_t final = times.size() - waiting.size();
            while (!waiting.empty() && waiting.top() <= lastDecoded) {
                waiting.pop();
                ++final;
            }
            tellWorking();
            if (final > index) {
                sortTimes();
                settled = final;
                return true;
            }
        }
        if (times.empty()) {
            keys.clear();
            return false;
        }
        sortTimes();
        settled = times.size();
        read = true;
        readOutcome = Outcome::Done;
        return true;
    }

    // The last key frame at or before stamp; INT64_MIN when none.
    std::int64_t keyBefore(std::int64_t stamp) const
    {
        auto after = std::upper_bound(keys.begin(), keys.end(), stamp);
        return after == keys.begin() ? INT64_MIN : *std::prev(after);
    }

    // Puts the reader at the key frame at or before stamp, or at the file's
    // start for INT64_MIN.
    Outcome seekBefore(std::int64_t stamp)
    {
        if (stamp != INT64_MIN && av_seek_frame(input.get(), video, stamp, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(codec.get());
            decoding = true;
            ended = false;
            lastShown = INT64_MIN;
            leftOutBefore = INT64_MIN;
            return Outcome::Done;
        }
        // From the start: opened afresh, which every reader can do.
        const Outcome reopened = openInput();
        decoding = reopened == Outcome::Done;
        return reopened;
    }

    enum class Reached { Target, Passed, Missing, Failed, GivenUp };

    // After each frame decoded on the way to the one wanted: says it is
    // working, and whether to stop there (a Prepare given up). The decoder is
    // left where it is, ready to decode on or to seek.
    bool stopsHere()
    {
        tellWorking();
        return givenUp && givenUp();
    }

    // Decodes on until the frame stamped target comes out; Passed when the
    // first frame out is already later, or none came out before the end (the
    // seek landed too late, past the key frame a reader such as MPEG's
    // program stream's guesses its way to), Missing when a later frame or
    // the end came after earlier ones (the decoder dropped it).
    Reached decodeTo(std::int64_t target, int &error)
    {
        bool seenEarlier = false;
        for (;;) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                // The packet's own time stamp, as the frame times are read;
                // FFmpeg's guess where the packet had none (its guess is
                // none for the last frames drained from some MPEG files).
                const std::int64_t stamp = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
                if (stamp != AV_NOPTS_VALUE)
                    lastShown = stamp;
                if (stamp == target) {
                    av_frame_unref(kept.get());
                    av_frame_move_ref(kept.get(), frame.get());
                    return Reached::Target;
                }
                av_frame_unref(frame.get());
                if (stamp != AV_NOPTS_VALUE && stamp > target)
                    return seenEarlier ? Reached::Missing : Reached::Passed;
                seenEarlier = true;
                if (stopsHere())
                    return Reached::GivenUp;
                continue;
            }
            if (received == AVERROR_EOF) {
                decoding = false;
                return seenEarlier ? Reached::Missing : Reached::Passed;
            }
            if (received != AVERROR(EAGAIN)) {
                // A damaged frame: the decoder goes on with the next, as
                // FFmpeg's own tool does.
                if (received == AVERROR(ENOMEM)) {
                    error = received;
                    return Reached::Failed;
                }
                continue;
            }
            if (ended) {
                // Drained: what the decoder held has come out.
                decoding = false;
                return seenEarlier ? Reached::Missing : Reached::Passed;
            }
            if (!feedPacket(target)) {
                error = AVERROR(ENOMEM);
                return Reached::Failed;
            }
        }
    }

    // Gives the decoder the file's next packet of the video track, or tells
    // it the file has ended; false when memory ran out. A picture of a
    // packet whose time is known and before the time before (never the
    // frame wanted, never one without a time) is left out when no other
    // refers to it. The decoder reads skip_frame as it takes each packet in
    // (a frame thread copies it when handed the packet), and it has taken
    // in all of this one, and what its bitstream filter made of it, before
    // it asks for the next.
    bool feedPacket(std::int64_t before = INT64_MIN)
    {
        const int got = av_read_frame(input.get(), packet.get());
        if (got == AVERROR(EAGAIN))
            return true;
        if (got < 0) {
            ended = true;
            avcodec_send_packet(codec.get(), nullptr);
            return true;
        }
        bool fed = true;
        if (packet->stream_index == video) {
            const bool leaveOut = mayLeaveOut && packet->pts != AV_NOPTS_VALUE && packet->pts < before;
            codec->skip_frame = leaveOut ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (leaveOut)
                leftOutBefore = std::max(leftOutBefore, before);
            fed = avcodec_send_packet(codec.get(), packet.get()) != AVERROR(ENOMEM);
        }
        av_packet_unref(packet.get());
        return fed;
    }

    // Decodes on until the frame handed out as number index since the file
    // was opened comes out.
    Outcome countTo(std::int64_t index)
    {
        for (;;) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                if (counted++ == index) {
                    av_frame_unref(kept.get());
                    av_frame_move_ref(kept.get(), frame.get());
                    return Outcome::Done;
                }
                av_frame_unref(frame.get());
                if (stopsHere())
                    return Outcome::Superseded;
                continue;
            }
            if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && ended)) {
                decoding = false;
                return Outcome::Damaged;
            }
            if (received == AVERROR(ENOMEM))
                return Outcome::NoMemory;
            if (received != AVERROR(EAGAIN))
                continue; // a damaged frame: the decoder goes on with the next
            if (!feedPacket())
                return Outcome::NoMemory;
        }
    }

    // Decodes frame number index into kept.
    Outcome reach(std::int64_t index)
    {
        if (index == keptFrame)
            return Outcome::Done;
        keptFrame = -1;
        if (untimed) {
            // Counted from the start: on from where the decoder is, else
            // from the file opened afresh.
            if (!decoding || counted > index) {
                const Outcome reopened = openInput();
                if (reopened != Outcome::Done)
                    return reopened;
                decoding = true;
            }
            const Outcome found = countTo(index);
            if (found == Outcome::Done)
                keptFrame = index;
            else if (found != Outcome::Superseded)
                decoding = false;
            return found;
        }
        const std::int64_t target = times[std::size_t(index)];
        std::int64_t from = keyBefore(target);
        // Decoding on reaches it without a seek when a seek would land
        // no later than where the decoder is, and it was not left out on the
        // way to a later frame (a decoding given up before reaching it).
        const bool onward = decoding && lastShown < target && from != INT64_MIN && from <= lastShown
                            && target >= leftOutBefore;
        if (!onward) {
            const Outcome sought = seekBefore(from);
            if (sought != Outcome::Done)
                return sought;
        }
        for (;;) {
            int error = 0;
            switch (decodeTo(target, error)) {
            case Reached::Target:
                keptFrame = index;
                return Outcome::Done;
            case Reached::GivenUp:
                return Outcome::Superseded;
            case Reached::Failed:
                decoding = false;
                return outcomeOf(error);
            case Reached::Missing:
                decoding = false;
                return Outcome::Damaged;
            case Reached::Passed:
                // The seek landed after the frame: from the key frame before.
                if (from == INT64_MIN) {
                    decoding = false;
                    return Outcome::Damaged;
                }
                from = keyBefore(from - 1);
                const Outcome sought = seekBefore(from);
                if (sought != Outcome::Done)
                    return sought;
                break;
            }
        }
    }

    Answer answerFor(std::int64_t index, Outcome outcome) const
    {
        Answer answer{};
        answer.outcome = std::uint32_t(outcome);
        answer.frame = index;
        answer.frameCount = std::int64_t(times.size());
        if (index >= 0 && std::size_t(index) < times.size())
            answer.seconds = double(times[std::size_t(index)]) * av_q2d(base) - start;
        if (outcome == Outcome::TooLarge) {
            answer.width = tooWide;
            answer.height = tooHigh;
        }
        return answer;
    }

    Answer decode(std::int64_t index)
    {
        const Outcome readable = index >= 0 ? ensureKnown(index) : ensureRead();
        if (readable != Outcome::Done)
            return answerFor(index, readable);
        if (index < 0 || std::size_t(index) >= times.size())
            return answerFor(index, Outcome::NoSuchFrame);
        Answer answer = answerFor(index, reach(index));
        if (answer.outcome == std::uint32_t(Outcome::Done)) {
            const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(kept->format));
            answer.bitDepth = format ? format->comp[0].depth : 8;
        }
        return answer;
    }

    // Converts the first picture of a new shape directly as well, beside
    // the converter's picture in converted: the direct conversion is
    // trusted for the shape's next pictures when the two are the same, byte
    // for byte, else it is put aside for the shape (and said once).
    void checkDirect(const Yuv420ToRgb::Planes &planes, const std::uint8_t *converted, std::size_t stride)
    {
        const int height = direct->height();
        const std::size_t rowBytes = std::size_t(direct->width()) * 3;
        std::vector<std::uint8_t> again(stride * std::size_t(height));
        direct->convert(planes, again.data(), std::ptrdiff_t(stride), av_cpu_count());
        for (int y = 0; y < height; ++y) {
            const std::size_t at = std::size_t(y) * stride;
            if (std::memcmp(converted + at, again.data() + at, rowBytes) != 0) {
                std::fprintf(stderr,
                             "vidomira-export-engine: the direct conversion of %d x %d pictures differs from "
                             "libswscale's (row %d); libswscale converts them\n",
                             direct->width(), height, y);
                directRefused.push_back(scalerMadeFor);
                direct.reset();
                return;
            }
        }
        directTrusted = true;
    }

    // Converts the kept frame into picture, upright.
    Answer convert(std::int64_t index, bool keepStoredPixels, std::uint8_t *picture)
    {
        Answer answer = decode(index);
        if (answer.outcome != std::uint32_t(Outcome::Done))
            return answer;
        const AVFrame &source = *kept;
        const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(source.format));
        if (!format)
            return answerFor(index, Outcome::Damaged);
        const bool alpha = format->flags & AV_PIX_FMT_FLAG_ALPHA;
        const bool deep = answer.bitDepth > 8;
        const Layout layout = deep ? (alpha ? Layout::Rgba64 : Layout::Rgbx64) : (alpha ? Layout::Rgba32 : Layout::Rgb24);
        const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64LE : alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        const int bytes = bytesPerPixel(layout);

        // Square pixels: the stored width scaled by the pixel aspect, as
        // scale=iw*sar:ih does (the fraction dropped).
        int width = source.width;
        const AVRational aspect = av_guess_sample_aspect_ratio(input.get(), input->streams[video], kept.get());
        if (!keepStoredPixels && aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
            const std::int64_t scaled = std::int64_t(source.width) * aspect.num / aspect.den;
            width = int(std::clamp<std::int64_t>(scaled, 1, std::int64_t(MostSide) * 4));
        }
        const bool quarter = rotation == 90 || rotation == 270;
        const int outWidth = quarter ? source.height : width;
        const int outHeight = quarter ? width : source.height;
        if (outWidth > MostSide || outHeight > MostSide) {
            Answer refused = answerFor(index, Outcome::TooLarge);
            refused.width = outWidth;
            refused.height = outHeight;
            return refused;
        }
        // Turned before conversion where the format allows, else after.
        std::unique_ptr<AVFrame, FreeFrame> turnedFirst(nullptr);
        if (rotation != 0)
            turnedFirst = turnedPlanes(source, rotation);
        const AVFrame &converted = turnedFirst ? *turnedFirst : source;
        const int turnAfter = rotation != 0 && !turnedFirst ? rotation : 0;
        const int scaledWidth = turnedFirst ? outWidth : width;
        const int scaledHeight = turnedFirst ? outHeight : source.height;

        // Converted as FFmpeg's scale filter does when given the matrix and
        // range: the same converter, the same steps and flags. Its slices
        // on as many threads as the machine has cores: each output row is
        // worked out from the same input rows as on one thread, so the
        // pixels are the same to the bit. 8-bit 4:2:0 pictures at their own
        // size, nearly all there are, are converted directly instead
        // (engine/yuv420_to_rgb.h), to the same bytes in a fifth of the time,
        // once the first picture of their shape has come out the same both
        // ways.
        const std::array<int, 8> shape{converted.width, converted.height, converted.format, scaledWidth,
                                       scaledHeight,    target,           matrixOf(source), fullRange(source) ? 1 : 0};
        if (!scaler || shape != scalerMadeFor) {
            direct.reset();
            directTrusted = false;
            scaler.reset(sws_alloc_context());
            if (!scaler)
                return answerFor(index, Outcome::NoMemory);
            av_opt_set_int(scaler.get(), "srcw", converted.width, 0);
            av_opt_set_int(scaler.get(), "srch", converted.height, 0);
            av_opt_set_int(scaler.get(), "src_format", converted.format, 0);
            av_opt_set_int(scaler.get(), "dstw", scaledWidth, 0);
            av_opt_set_int(scaler.get(), "dsth", scaledHeight, 0);
            av_opt_set_int(scaler.get(), "dst_format", target, 0);
            av_opt_set_int(scaler.get(), "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
            av_opt_set_int(scaler.get(), "threads", 0, 0);
            if (sws_init_context(scaler.get(), nullptr, nullptr) < 0) {
                scaler.reset();
                return answerFor(index, Outcome::Damaged);
            }
            int *inverse = nullptr, *table = nullptr;
            int sourceFull = 0, targetFull = 0, brightness = 0, contrast = 0, saturation = 0;
            sws_getColorspaceDetails(scaler.get(), &inverse, &sourceFull, &table, &targetFull, &brightness,
                                     &contrast, &saturation);
            const int *matrix = sws_getCoefficients(matrixOf(source));
            sws_setColorspaceDetails(scaler.get(), matrix, fullRange(source) ? 1 : 0, matrix, targetFull,
                                     brightness, contrast, saturation);
            scalerMadeFor = shape;

            const bool plain = (converted.format == AV_PIX_FMT_YUV420P || converted.format == AV_PIX_FMT_YUVJ420P)
                               && target == AV_PIX_FMT_RGB24 && !turnedFirst && scaledWidth == converted.width
                               && scaledHeight == converted.height;
            if (plain && std::find(directRefused.begin(), directRefused.end(), shape) == directRefused.end()) {
                const Yuv420ToRgb::Colours colours{matrix, fullRange(source), brightness, contrast, saturation};
                try {
                    direct = std::make_unique<Yuv420ToRgb>(converted.width, converted.height, colours);
                } catch (const std::bad_alloc &) {
                    return answerFor(index, Outcome::NoMemory);
                }
            }
        }

        const std::size_t stride = strideOf(scaledWidth, bytes);
        std::uint8_t *into = picture;
        std::unique_ptr<std::uint8_t, decltype(&av_free)> turning(nullptr, &av_free);
        if (turnAfter) {
            turning.reset(static_cast<std::uint8_t *>(av_malloc(stride * std::size_t(scaledHeight))));
            if (!turning)
                return answerFor(index, Outcome::NoMemory);
            into = turning.get();
        }
        // The picture memory as the frame the converter writes into.
        const std::unique_ptr<AVFrame, FreeFrame> written(av_frame_alloc());
        if (!written)
            return answerFor(index, Outcome::NoMemory);
        written->format = target;
        written->width = scaledWidth;
        written->height = scaledHeight;
        written->buf[0] = av_buffer_create(into, stride * std::size_t(scaledHeight), [](void *, std::uint8_t *) {},
                                           nullptr, 0);
        if (!written->buf[0])
            return answerFor(index, Outcome::NoMemory);
        written->data[0] = into;
        written->linesize[0] = int(stride);
        Yuv420ToRgb::Planes planes;
        for (int plane = 0; plane < 3; ++plane) {
            planes.data[plane] = converted.data[plane];
            planes.stride[plane] = converted.linesize[plane];
        }
        try {
            if (direct && directTrusted) {
                direct->convert(planes, into, std::ptrdiff_t(stride), av_cpu_count());
            } else {
                if (sws_scale_frame(scaler.get(), written.get(), &converted) < 0)
                    return answerFor(index, Outcome::Damaged);
                if (direct)
                    checkDirect(planes, into, stride);
            }
        } catch (const std::bad_alloc &) {
            return answerFor(index, Outcome::NoMemory);
        }
        const std::size_t outStride = strideOf(outWidth, bytes);
        if (turnAfter)
            turn(bytes, into, stride, scaledWidth, scaledHeight, picture, outStride, turnAfter);

        answer.width = outWidth;
        answer.height = outHeight;
        answer.layout = std::uint32_t(layout);
        answer.stride = std::uint32_t(outStride);
        return answer;
    }
};

ExactFrameDecoder::ExactFrameDecoder(int fd, std::function<void(std::int64_t)> working)
    : m(std::make_unique<State>())
{
    m->file.fd = fd;
    m->working = std::move(working);
}

ExactFrameDecoder::~ExactFrameDecoder() = default;

ExactFrameDecoder::Answer ExactFrameDecoder::prepare(std::int64_t frame, std::function<bool()> givenUp)
{
    m->lastWord = std::chrono::steady_clock::now();
    m->givenUp = std::move(givenUp);
    const Answer answer = m->decode(frame);
    m->givenUp = nullptr;
    return answer;
}

ExactFrameDecoder::Answer ExactFrameDecoder::times(double *seconds, std::size_t most)
{
    m->lastWord = std::chrono::steady_clock::now();
    const Outcome readable = m->ensureRead();
    Answer answer = m->answerFor(0, readable);
    if (readable != Outcome::Done)
        return answer;
    if (m->times.size() > most)
        return m->answerFor(0, Outcome::NoMemory);
    const double base = av_q2d(m->base);
    for (std::size_t i = 0; i < m->times.size(); ++i)
        seconds[i] = double(m->times[i]) * base - m->start;
    return answer;
}

ExactFrameDecoder::Answer ExactFrameDecoder::convert(std::int64_t frame, bool keepStoredPixels, std::uint8_t *picture)
{
    m->lastWord = std::chrono::steady_clock::now();
    return m->convert(frame, keepStoredPixels, picture);
}

ExactFrameDecoder::Answer ExactFrameDecoder::cuts(std::int64_t first, std::int64_t last, double threshold,
                                                  std::int64_t *cuts, std::size_t most)
{
    m->lastWord = std::chrono::steady_clock::now();
    const Outcome readable = m->ensureRead();
    if (readable != Outcome::Done)
        return m->answerFor(first, readable);
    const auto count = std::int64_t(m->times.size());
    if (first < 0 || first >= count)
        return m->answerFor(first, Outcome::NoSuchFrame);
    last = std::min(last, count - 1);
    // From the frame before the range, so that the first frame after its
    // start is measured as every other one is.
    SceneScore score;
    std::size_t found = 0;
    bool measuredAny = false;
    for (std::int64_t index = std::max<std::int64_t>(first - 1, 0); index <= last; ++index) {
        m->reached = index;
        m->tellWorking();
        const Outcome decoded = m->reach(index);
        if (decoded == Outcome::NoMemory)
            return m->answerFor(index, Outcome::NoMemory);
        if (decoded != Outcome::Done) {
            if (index == first && !measuredAny)
                score.reset(); // nothing before the range to measure against
            continue;
        }
        const bool cut = score.next(*m->kept) > threshold && measuredAny && index > first;
        measuredAny = true;
        if (cut) {
            if (found == most)
                return m->answerFor(index, Outcome::NoMemory);
            cuts[found++] = index;
        }
    }
    m->reached = 0;
    Answer answer = m->answerFor(first, Outcome::Done);
    answer.items = std::uint32_t(found);
    return answer;
}

ExactFrameDecoder::Answer ExactFrameDecoder::describe(Description &description)
{
    m->lastWord = std::chrono::steady_clock::now();
    // The headers tell it all; but for an MP4 file, whose table of samples
    // shows it has frames, the frames are read, so that a file without any
    // is refused here.
    Outcome readable = m->ensureOpen();
    if (readable == Outcome::Done && !m->read && m->settled == 0 && !m->decodingTimesRise())
        readable = m->ensureRead();
    Answer answer = m->answerFor(0, readable);
    if (readable != Outcome::Done)
        return answer;
    description = Description{};
    const AVStream &stream = *m->input->streams[m->video];
    const char *name = avcodec_get_name(stream.codecpar->codec_id);
    const char *profile = avcodec_profile_name(stream.codecpar->codec_id, stream.codecpar->profile);
    std::string codec = name ? name : "unknown";
    if (profile)
        codec += std::string(" (") + profile + ")";
    // Printable ASCII, within the room.
    for (char &c : codec)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    codec.resize(std::min(codec.size(), sizeof description.codec - 1));
    std::memcpy(description.codec, codec.c_str(), codec.size() + 1);
    AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate
                                                                                    : stream.r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{0, 1};
    description.rateNumerator = rate.num;
    description.rateDenominator = rate.den;
    const std::int64_t duration = m->input->duration;
    description.duration = duration > 0 && duration != AV_NOPTS_VALUE ? double(duration) / AV_TIME_BASE : 0.0;
    answer.items = std::uint32_t(sizeof(Description));
    return answer;
}
