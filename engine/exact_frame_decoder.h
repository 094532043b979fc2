// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "protocol/export_messages.h"

#include <cstdint>
#include <functional>
#include <memory>

// Decodes exact frames of one file with FFmpeg's libraries, at their own
// size, and converts them to RGB with the file's own matrix and range.
//
// Frame N is the N-th frame in the order they are shown, as FFmpeg's decoder
// hands them out: the N-th of the video packets' times, sorted (as the
// frame times the program shows are read, engine/frame_times.h); for one
// frame of an MP4 file the packets are read only as far as its number is
// certain, the rest only when a request needs them. To reach it, the
// decoder seeks to the key frame before it and decodes forward, leaving out
// the pictures shown before it that no other refers to where the codec's
// decoder can be told so (B pictures, H.264's non-reference pictures);
// one decoder stays open, so a later frame nearby is reached by decoding on
// from where it stopped, without a new seek. The last frame reached is
// kept, so converting it again (after Prepare) decodes nothing.
//
// Reads the file open as fd with pread alone.
class ExactFrameDecoder
{
public:
    using Outcome = ExportMessages::Outcome;
    using Answer = ExportMessages::Answer;

    // Called about every second while decoding, so the program can tell a
    // long decode from a hang, with the frame reached while finding cuts
    // (else 0).
    explicit ExactFrameDecoder(int fd, std::function<void(std::int64_t reached)> working);
    ~ExactFrameDecoder();

    // Decodes frame and keeps it. The answer has the outcome, the frame's
    // time and the frame count; no picture. givenUp is asked after each frame
    // decoded on the way: when it says so, the decoding stops there, nothing
    // is kept and the outcome is Superseded.
    Answer prepare(std::int64_t frame, std::function<bool()> givenUp);
    // Decodes frame if it is not the one kept and writes it upright, RGB,
    // square pixels unless keepStoredPixels, into picture (at least
    // ExportMessages::PictureBytes).
    Answer convert(std::int64_t frame, bool keepStoredPixels, std::uint8_t *picture);
    // Writes every frame's time, in seconds as the answers give them, into
    // seconds (room for most); the answer's frameCount says how many.
    Answer times(double *seconds, std::size_t most);
    // Finds the scene cuts from frame first to last (see the scene cuts in
    // protocol/export_messages.h) by decoding every frame of the range, and
    // writes their frame numbers into cuts (room for most); the answer's
    // items says how many. A frame that cannot be decoded is passed over:
    // the next is measured against the last one decoded.
    Answer cuts(std::int64_t first, std::int64_t last, double threshold, std::int64_t *cuts, std::size_t most);
    // Writes what the file is (codec, frame rate, length) into description.
    Answer describe(ExportMessages::Description &description);

private:
    struct State;
    std::unique_ptr<State> m;
};
