// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

// A media file read by FFmpeg's reader through the descriptor the program
// handed over: the engine opens no file itself. Each reader keeps an offset
// of its own and reads with pread, so the frame times' reader and the frame
// exporter never move each other's place in the file.
struct FileReading
{
    int fd;
    std::int64_t offset;
};

// FFmpeg's input over the file, reading and seeking at file.offset (which
// must outlive it); null when memory runs out.
AVIOContext *openFileIo(FileReading &file);

struct CloseIo
{
    void operator()(AVIOContext *io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

struct CloseInput
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

// The video track the engine shows: the first that is not a cover picture;
// -1 when there is none.
int videoStream(const AVFormatContext &context);
