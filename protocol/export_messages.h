// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The messages between the program's frame exporter
// (program/media/frame_exporter.h) and the export engine process
// (vidomira-export-engine, engine/export_server.h). They
// travel over a socket pair of the SOCK_SEQPACKET kind, one fixed-size
// structure a packet. The picture does not travel in a message: the engine
// writes it into shared memory the program made, as large as the largest
// picture allowed, and says its size and layout.

#include "protocol/decode_limits.h"

#include <cstddef>
#include <cstdint>

namespace ExportMessages {

// The descriptors the export engine process is started with.
constexpr int SocketFd = 3;  // the socket to the program
constexpr int MediaFd = 4;   // the media file, read-only
constexpr int PictureFd = 5; // the shared memory the picture is written into

// The largest picture side decoded or written, as for playing: a larger
// picture is refused, not decoded.
constexpr int MostSide = DecodeLimits::MostPictureSide;
// Rows are padded to 64 bytes, as the converter writes fastest.
constexpr std::size_t strideOf(int width, int bytesPerPixel)
{
    return (std::size_t(width) * std::size_t(bytesPerPixel) + 63) / 64 * 64;
}
// The shared memory holds the largest picture at 8 bytes a pixel; it is
// sparse, only the pages written take memory.
constexpr std::size_t PictureBytes = strideOf(MostSide, 8) * std::size_t(MostSide);

enum class Ask : std::uint32_t {
    Export = 1,  // convert the frame into the shared memory and answer Done
    Prepare = 2, // decode the frame and keep it; answer Done with no picture, or Superseded (see Outcome)
    Times = 3,   // write every frame's time (a double, seconds) into the shared memory; frameCount says how many
    Cuts = 4,    // find the scene cuts from frame to last (see SceneCuts); Working answers say the frame reached
    Describe = 5, // write the file's Description into the shared memory
};

struct Request
{
    std::uint32_t ask;  // Ask
    std::uint32_t id;   // echoed in the answer
    std::int64_t frame; // from 0
    std::uint32_t keepStoredPixels; // 0 or 1
    std::uint32_t reserved;
    std::int64_t last;  // Cuts: the last frame of the range, frame or later
    double threshold;   // Cuts: the scene score a cut needs, MinThreshold to 1
};
static_assert(sizeof(Request) == 40);

// Scene cuts. Each frame's score is FFmpeg's scene score: the mean absolute
// difference of its samples from the frame before (all planes, scaled to 8
// bits), and of that from the previous frame's; the smaller of the two, over
// 100. A hard cut scores high once; a fade changes every frame by a little,
// so it scores low throughout; fast motion changes every frame much, but by
// about as much as the frame before. A frame scoring above the threshold
// starts a new scene: a cut "at N" means frame N is the first of the new
// scene. The answer's items say how many cuts, their frame numbers written
// into the shared memory in order (int64).
constexpr double MinThreshold = 0.01;
constexpr double DefaultThreshold = 0.3;
inline bool thresholdInRange(double threshold)
{
    return threshold >= MinThreshold && threshold <= 1.0;
}

// The layout of the picture in the shared memory, rows of stride bytes.
enum class Layout : std::uint32_t {
    Rgb24 = 1,  // R, G, B bytes
    Rgba32 = 2, // R, G, B, A bytes, not premultiplied
    Rgbx64 = 3, // R, G, B, A 16-bit little-endian words, A = 0xffff
    Rgba64 = 4, // R, G, B, A 16-bit little-endian words, not premultiplied
};
constexpr int bytesPerPixel(Layout layout)
{
    return layout == Layout::Rgb24 ? 3 : layout == Layout::Rgba32 ? 4 : 8;
}

enum class Outcome : std::uint32_t {
    Done = 0,        // the picture (Export) or the frame times (Times) are in the shared memory, or the frame is decoded (Prepare)
    Working = 1,     // still decoding; sent about every second, so a hang is told from a long decode
    Unreadable = 2,  // the file holds no video track the decoder can read
    NoSuchFrame = 3, // the frame is past the last; frameCount says how many there are
    TooLarge = 4,    // the picture is larger than MostSide x MostSide; width and height say how large
    Damaged = 5,     // the frame could not be decoded
    NoMemory = 6,    // the engine ran out of memory
    Superseded = 7,  // Prepare alone: given up, nothing kept, for a request the program sent after it that
                     // needs another frame (an export or a Prepare of the same frame is answered by its decoding)
};

struct Answer
{
    std::uint32_t id;      // the request's
    std::uint32_t outcome; // Outcome
    std::int32_t width;    // of the picture written (Done) or refused (TooLarge)
    std::int32_t height;
    std::uint32_t layout;  // Layout
    std::uint32_t stride;  // bytes a row
    std::int64_t frame;
    std::int64_t frameCount; // frames in the file, as far as known
    double seconds;          // the frame's time from the start of the file
    std::int32_t bitDepth;   // bits a sample in the decoded frame
    std::uint32_t items;     // Cuts: how many cuts; Describe: sizeof(Description)
};
static_assert(sizeof(Answer) == 56);

// What the engine tells of the file (Describe), for a contact sheet's header.
struct Description
{
    char codec[64];   // "h264 (High)": FFmpeg's name of the codec and its profile, NUL-terminated, printable ASCII
    std::int32_t rateNumerator;   // the frames a second, as a fraction; 0/1 when not known
    std::int32_t rateDenominator;
    double duration;  // seconds, as the container says; 0 when not known
};
static_assert(sizeof(Description) == 80);

// Why an answer is not well formed; nullptr when it is.
inline const char *checkAnswer(const Answer &answer)
{
    if (answer.outcome > std::uint32_t(Outcome::Superseded))
        return "unknown outcome";
    if (answer.outcome != std::uint32_t(Outcome::Done))
        return nullptr;
    if (answer.layout == 0) // the answers to Prepare, Times, Cuts and Describe carry no picture
        return answer.items <= PictureBytes / sizeof(std::int64_t) ? nullptr : "too many items";
    if (answer.layout < std::uint32_t(Layout::Rgb24) || answer.layout > std::uint32_t(Layout::Rgba64))
        return "unknown picture layout";
    if (answer.width < 1 || answer.height < 1 || answer.width > MostSide || answer.height > MostSide)
        return "picture size out of range";
    if (answer.stride != strideOf(answer.width, bytesPerPixel(Layout(answer.layout))))
        return "row length does not match the picture";
    if (answer.bitDepth < 1 || answer.bitDepth > 16)
        return "bit depth out of range";
    if (answer.frame < 0 || answer.frameCount <= answer.frame || !(answer.seconds >= 0.0 || answer.seconds < 0.0))
        return "frame out of range";
    return nullptr;
}

// Why the cuts found from first to last are not well formed: each after
// first, no later than last, in order, each once; nullptr when they are.
inline const char *checkCuts(const std::int64_t *cuts, std::size_t count, std::int64_t first, std::int64_t last)
{
    std::int64_t previous = first;
    for (std::size_t i = 0; i < count; ++i) {
        if (cuts[i] <= previous || cuts[i] > last)
            return "cut out of order or out of range";
        previous = cuts[i];
    }
    return nullptr;
}

// Why a description is not well formed; nullptr when it is.
inline const char *checkDescription(const Description &description)
{
    std::size_t length = 0;
    while (length < sizeof description.codec && description.codec[length] != 0) {
        if (description.codec[length] < 0x20 || description.codec[length] > 0x7e)
            return "codec name not printable";
        ++length;
    }
    if (length == 0 || length == sizeof description.codec)
        return "codec name empty or unterminated";
    if (description.rateNumerator < 0 || description.rateDenominator < 1)
        return "frame rate out of range";
    if (!(description.duration >= 0.0) || description.duration > 1e9)
        return "duration out of range";
    return nullptr;
}

} // namespace ExportMessages
