// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/file_input.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads at the reader's own offset, which moves on only by the bytes got, so the next call carries
// on after a short read.
int readPacket(void *opaque, std::uint8_t *buffer, int size)
{
    auto *file = static_cast<FileReading *>(opaque);
    for (;;) {
        const ssize_t got = ::pread(file->fd, buffer, std::size_t(size), file->offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        file->offset += got;
        return int(got);
    }
}

std::int64_t seekTo(void *opaque, std::int64_t offset, int whence)
{
    auto *file = static_cast<FileReading *>(opaque);
    struct stat status;
    // A question about the size, not a move: the offset stays as it is.
    if (whence & AVSEEK_SIZE)
        return ::fstat(file->fd, &status) == 0 ? std::int64_t(status.st_size) : AVERROR(errno);
    // AVSEEK_FORCE is a flag added to whence, masked off so the cases match.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += file->offset;
        break;
    case SEEK_END:
        if (::fstat(file->fd, &status) != 0)
            return AVERROR(errno);
        offset += status.st_size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Checked before the offset is stored, so a refused seek leaves the reader's place unchanged.
    if (offset < 0)
        return AVERROR(EINVAL);
    file->offset = offset;
    return offset;
}

constexpr int IoBufferBytes = 64 * 1024;

} // namespace

AVIOContext *openFileIo(FileReading &file)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext *io = avio_alloc_context(buffer, IoBufferBytes, 0, &file, readPacket, nullptr, seekTo);
    // The context owns the buffer only once it is made; afterwards CloseIo frees both.
    if (!io)
        av_free(buffer);
    return io;
}

int videoStream(const AVFormatContext &context)
{
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream &stream = *context.streams[i];
        // FFmpeg lists a cover picture as a video stream too, told apart only by its disposition.
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}
