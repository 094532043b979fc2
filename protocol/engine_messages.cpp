// SPDX-License-Identifier: GPL-2.0-or-later
#include "protocol/engine_messages.h"

#include <cerrno>
#include <cmath>
#include <sys/socket.h>
#include <sys/uio.h>

namespace EngineMessages {

namespace {

// Checks and sends the messages that the program and the engine exchange over a socket. A message
// is a Header followed by a payload whose size and meaning depend on its type. check() tests the
// header first and then hands the payload to the rules for its sender, which return null for a
// message that may be used or a fixed text saying what is wrong. send() and sendWithFiles() build
// the header themselves and share sendMessage(), which reports success only if the whole message
// went out.
bool isFlag(std::uint8_t value)
{
    return value <= 1;
}

// A count the engine gives: -1 where it cannot tell, never less.
bool isCount(std::int64_t value)
{
    return value >= -1;
}

// Shared by SetSound and SoundSet, so a volume is held to the same bounds in both directions.
const char *checkSound(const char *payload, std::size_t size)
{
    if (size != sizeof(Sound))
        return "wrong size";
    Sound sound;
    // Copied out because the payload is plain bytes that need not be aligned for the struct; the
    // other checks do the same.
    std::memcpy(&sound, payload, sizeof sound);
    // Written so that NaN fails too.
    if (!(sound.volume >= 0.0 && sound.volume <= MostVolume) || !isFlag(sound.muted))
        return "value out of range";
    return nullptr;
}

// Accepts only the types the program sends. In each case the size is compared before the payload
// is read, so a copy never runs past its end.
const char *checkFromProgram(Type type, const char *payload, std::size_t size)
{
    const auto sized = [size](std::size_t wanted) { return size == wanted; };
    switch (type) {
    case Type::Open: {
        if (!sized(sizeof(Open)))
            return "wrong size";
        Open open;
        std::memcpy(&open, payload, sizeof open);
        // The fields are compared as plain numbers, before anything treats them as enum values.
        if (open.reader > std::uint8_t(Reader::FFmpeg) || !isFlag(open.lastTry))
            return "value out of range";
        return nullptr;
    }
    case Type::SetPaused: {
        if (!sized(sizeof(Flag)))
            return "wrong size";
        return isFlag(payload[0]) ? nullptr : "value out of range";
    }
    case Type::SeekExactly:
    case Type::SeekToPercent: {
        if (!sized(sizeof(Number)))
            return "wrong size";
        Number number;
        std::memcpy(&number, payload, sizeof number);
        // Turns away NaN and the infinities only; a negative or very large number passes.
        return std::isfinite(number.value) ? nullptr : "value out of range";
    }
    case Type::Ask: {
        if (!sized(sizeof(Ask)))
            return "wrong size";
        Ask ask;
        std::memcpy(&ask, payload, sizeof ask);
        return ask.question >= std::uint32_t(Question::Position) && ask.question <= std::uint32_t(Question::Counts)
            ? nullptr
            : "value out of range";
    }
    case Type::Release: {
        if (!sized(sizeof(Released)))
            return "wrong size";
        Released released;
        std::memcpy(&released, payload, sizeof released);
        // One bit stands for each slot: with three slots, 1 to 7 would pass. Zero names no slot
        // and is refused.
        return released.slotBits != 0 && released.slotBits < (1u << FrameSlots) ? nullptr : "slot out of range";
    }
    case Type::SetSound:
        return checkSound(payload, size);
    case Type::StepForward:
    case Type::StepBack:
    case Type::Ping:
    case Type::ReadFrameTimes:
    case Type::UseFile:
        return sized(0) ? nullptr : "wrong size";
    default:
        return "unknown type";
    }
}

// The counterpart for what the engine sends. A type that belongs to the other direction ends in
// the default case, as an unknown one does.
const char *checkFromEngine(Type type, const char *payload, std::size_t size)
{
    const auto sized = [size](std::size_t wanted) { return size == wanted; };
    switch (type) {
    case Type::Alive:
    case Type::Restarted:
    case Type::Failed:
        return sized(0) ? nullptr : "wrong size";
    case Type::PausedChanged:
    case Type::EndReachedChanged:
    case Type::FrameTimesEnd:
        if (!sized(sizeof(Flag)))
            return "wrong size";
        return isFlag(std::uint8_t(payload[0])) ? nullptr : "value out of range";
    case Type::Opened: {
        if (!sized(sizeof(Opened)))
            return "wrong size";
        Opened opened;
        std::memcpy(&opened, payload, sizeof opened);
        if (!isFlag(opened.hasVideo) || !isFlag(opened.paused) || !isFlag(opened.atEnd))
            return "value out of range";
        if (!std::isfinite(opened.duration) || !std::isfinite(opened.frameRate) || !std::isfinite(opened.position))
            return "value out of range";
        return nullptr;
    }
    case Type::Refused: {
        if (!sized(sizeof(Refused)))
            return "wrong size";
        Refused refused;
        std::memcpy(&refused, payload, sizeof refused);
        // The length may not exceed the room for the words, or whoever reads that many bytes would
        // run past the struct.
        if (refused.refusal > std::uint8_t(Refusal::Last) || !isFlag(refused.nothingDecodable)
            || !isFlag(refused.soundPlays) || refused.wordsLength > sizeof refused.words)
            return "value out of range";
        return nullptr;
    }
    case Type::Frame: {
        if (!sized(sizeof(Frame)))
            return "wrong size";
        Frame frame;
        std::memcpy(&frame, payload, sizeof frame);
        if (frame.slot >= FrameSlots)
            return "slot out of range";
        if ((frame.drawn != std::uint32_t(Drawn::Again) && frame.drawn != std::uint32_t(Drawn::NewFrame))
            || !std::isfinite(frame.position))
            return "value out of range";
        return nullptr;
    }
    case Type::Noticed: {
        if (!sized(sizeof(Noticed)))
            return "wrong size";
        Noticed noticed;
        std::memcpy(&noticed, payload, sizeof noticed);
        if (!std::isfinite(noticed.duration) || !std::isfinite(noticed.frameRate) || !std::isfinite(noticed.position))
            return "value out of range";
        return nullptr;
    }
    case Type::Answer: {
        if (!sized(sizeof(Answer)))
            return "wrong size";
        Answer answer;
        std::memcpy(&answer, payload, sizeof answer);
        if (answer.question < std::uint32_t(Question::Position) || answer.question > std::uint32_t(Question::Counts))
            return "value out of range";
        const Counts &counts = answer.counts;
        if (!std::isfinite(answer.position) || !isCount(answer.droppedFrames) || !isCount(counts.framesExpected)
            || !isCount(counts.framesDropped) || !isCount(counts.decoderFramesDropped)
            || counts.decodingThreads < -1)
            return "value out of range";
        return nullptr;
    }
    case Type::FrameTimes: {
        // The one message of varying length: a fixed part with the count, then that many doubles.
        // The fixed part has to be there before the count can be read.
        if (size < sizeof(FrameTimes))
            return "wrong size";
        FrameTimes times;
        std::memcpy(&times, payload, sizeof times);
        // Bounding the count first keeps the size worked out below, and the loop, within limits.
        if (times.count > MostFrameTimes)
            return "more frame times than may come";
        // The size must match exactly: a count of 3 needs the fixed part and 24 bytes, no more and
        // no less.
        if (size != sizeof(FrameTimes) + std::size_t(times.count) * sizeof(double))
            return "wrong size";
        for (std::uint32_t i = 0; i < times.count; ++i) {
            double time;
            std::memcpy(&time, payload + sizeof(FrameTimes) + i * sizeof(double), sizeof time);
            if (!std::isfinite(time))
                return "value out of range";
        }
        return nullptr;
    }
    case Type::SoundSet:
        return checkSound(payload, size);
    default:
        return "unknown type";
    }
}

} // namespace

// The order matters: the first test makes sure a header can be copied and keeps the later
// subtraction from wrapping below zero.
const char *check(Sender from, const void *packet, std::size_t size)
{
    if (size < sizeof(Header))
        return "shorter than a header";
    if (size > MostMessageBytes)
        return "too long";
    Header header;
    std::memcpy(&header, packet, sizeof header);
    // The header states the size of the payload alone, which must be what remains of the packet.
    if (std::size_t(header.size) != size - sizeof(Header))
        return "size does not match";
    const char *payload = static_cast<const char *>(packet) + sizeof(Header);
    const Type type = Type(header.type);
    return from == Sender::Program ? checkFromProgram(type, payload, header.size)
                                   : checkFromEngine(type, payload, header.size);
}

namespace {

// Tries again when a signal interrupts the call before anything is sent. Other errors, and a
// message sent only in part, give false.
bool sendMessage(int socket, msghdr &message, std::size_t size)
{
    for (;;) {
        // MSG_NOSIGNAL makes a closed other end come back as an error; otherwise SIGPIPE would end
        // the process by default.
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent >= 0)
            return std::size_t(sent) == sizeof(Header) + size;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

bool send(int socket, Type type, const void *payload, std::size_t size)
{
    const Header header{std::uint32_t(size), std::uint32_t(type)};
    // Header and payload go out in one call without being joined in a buffer first. The casts are
    // there because iovec has no const pointer; sendmsg only reads the bytes.
    iovec parts[2] = {{const_cast<Header *>(&header), sizeof header}, {const_cast<void *>(payload), size}};
    msghdr message{};
    message.msg_iov = parts;
    // Without a payload the second part is left out, so the pointer may then be null.
    message.msg_iovlen = size ? 2 : 1;
    return sendMessage(socket, message, size);
}

// Sends a bare header with open files attached. The descriptors travel as control data, so the
// header's size is 0. The receiver gets descriptors of its own, and the caller's stay open.
bool sendWithFiles(int socket, Type type, const int *fds, std::size_t count)
{
    const Header header{0, std::uint32_t(type)};
    iovec part{const_cast<Header *>(&header), sizeof header};
    // Aligned as a cmsghdr because the macros below lay one over these bytes.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * FilesWithUseFile)] = {};
    // Must come before the copy, as the buffer has room for FilesWithUseFile descriptors and no
    // more.
    if (count > std::size_t(FilesWithUseFile))
        return false;
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // CMSG_SPACE counts the padding after the data, CMSG_LEN below does not: for one descriptor on
    // 64-bit Linux that is 24 against 20 bytes. Both this and msg_control must be set before
    // CMSG_FIRSTHDR, which reads them.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr *files = CMSG_FIRSTHDR(&message);
    files->cmsg_level = SOL_SOCKET;
    files->cmsg_type = SCM_RIGHTS;
    files->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(files), fds, sizeof(int) * count);
    return sendMessage(socket, message, 0);
}

} // namespace EngineMessages
