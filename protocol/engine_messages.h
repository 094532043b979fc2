// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The messages between the program and its media engine process
// (vidomira-engine), used on both sides. They travel over a socket pair of
// the SOCK_SEQPACKET kind, one message a packet: a fixed header (the size of
// what follows and the message's type), then the payload, a plain structure
// of fixed size (or, for frame times, a count and that many times). Pictures
// do not travel in messages: the engine draws them into shared memory the
// program made (the frame slots, protocol/frame_slots.h) and says which
// slot.
//
// Every message is checked on receipt by check(): its size against the size
// its type has, the type against the types the sender may send, and every
// value against its range. The program takes a message from the engine that
// fails the check for the engine failing.

#include "protocol/frame_slots.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace EngineMessages {

// The descriptors the engine process is started with.
constexpr int SocketFd = 3;     // the socket to the program
constexpr int FramesFd = 5;     // the shared memory of the frame slots
// The descriptors of the media file, which come later, with UseFile (the
// process is started before the user has chosen the file), and are put here.
constexpr int MediaFd = 4;      // the media file, read-only
constexpr int FrameTimesFd = 6; // the media file again, for the frame times
constexpr int FilesWithUseFile = 2;

// The largest message, header included: a packet of frame times.
constexpr std::size_t MostFrameTimes = 4096;
constexpr std::size_t MostMessageBytes = 8 + 8 + MostFrameTimes * 8;

enum class Type : std::uint32_t {
    // From the program.
    Open = 1,       // Open: load the media file with a reader
    SetPaused,      // Flag
    SeekExactly,    // Number: seconds
    SeekToPercent,  // Number: percent
    StepForward,    // nothing
    StepBack,       // nothing
    Ask,            // Ask: the engine answers with Answer
    Release,        // Released: the program has copied these slots out
    Ping,           // nothing: the engine answers with Alive
    ReadFrameTimes, // nothing: start reading the frame times
    UseFile,        // nothing, with the media file's two descriptors (MediaFd, FrameTimesFd), once
    SetSound,       // Sound: the engine answers with SoundSet
    // From the engine.
    Alive = 100,     // nothing: the engine is working (answer to Ping, or during an open)
    Opened,          // Opened
    Refused,         // Refused: the open failed
    Frame,           // Frame: a picture was drawn into a slot
    Restarted,       // nothing: playback started again after a seek or back step
    PausedChanged,   // Flag
    EndReachedChanged, // Flag
    Failed,          // nothing: playing ended on an error
    Noticed,         // Noticed: the engine's own word on its length, rate and position (see Frame)
    Answer,          // Answer
    FrameTimes,      // FrameTimes: some of the frame times, in order of reading
    FrameTimesEnd,   // Flag: all read (1) or unreadable (0)
    SoundSet,        // Sound: the level the engine plays at now (answer to SetSound)
};

// The first and the last type each side sends.
constexpr Type FirstFromProgram = Type::Open, LastFromProgram = Type::SetSound;
constexpr Type FirstFromEngine = Type::Alive, LastFromEngine = Type::SoundSet;

// The seeks and steps: each moves the engine away from the picture shown,
// and both sides count them (see Frame).
constexpr bool isMove(Type type)
{
    return type == Type::SeekExactly || type == Type::SeekToPercent || type == Type::StepForward
        || type == Type::StepBack;
}

struct Header
{
    std::uint32_t size; // bytes of payload after the header
    std::uint32_t type;
};
static_assert(sizeof(Header) == 8);

// Which readers open the file: the engine's own (with FFmpeg's for the
// formats it has none for), or FFmpeg's for every format.
enum class Reader : std::uint8_t { Own = 0, FFmpeg = 1 };
// Whether another reader will be asked if this one finds nothing.
enum class LastTry : std::uint8_t { No = 0, Yes = 1 };

// The engine never learns the file's name or path.
struct Open
{
    std::uint8_t reader;  // Reader
    std::uint8_t lastTry; // LastTry
    std::uint8_t reserved[6];
};

struct Flag
{
    std::uint8_t value; // 0 or 1
    std::uint8_t reserved[7];
};

struct Number
{
    double value; // finite
};

// The slots the program has copied out, a bit each (slot n is bit n). Each
// message wakes the engine, so while playing the program gives back the
// slots of FrameSlots - 1 frames in one.
struct Released
{
    std::uint32_t slotBits; // not 0, below 1 << FrameSlots
    std::uint32_t reserved;
};

// What drawing did: nothing (never sent), the picture shown again, or a new
// frame.
enum class Drawn : std::uint32_t { Nothing = 0, Again = 1, NewFrame = 2 };

struct Frame
{
    std::uint32_t slot;
    std::uint32_t drawn; // Drawn
    // The seeks and steps the engine had been asked for when it drew the
    // picture, counted from the open: a picture drawn before the last one
    // asked for was taken in hand is not its picture.
    std::uint32_t moves;
    // For a new frame: how many frames on from the last new frame sent this
    // one is, counted as the engine's video output was handed them (1 when
    // none was left out between, and one more for each left out); 0 where
    // the engine cannot tell. Counted from an exactly known frame, they name
    // each picture played exactly, however late it was drawn.
    std::uint32_t framesOn;
    // The engine's position when it drew the picture: while frames are
    // drawn, the position goes with them rather than in a Noticed of its
    // own, so playing wakes the program once a frame, not twice. While
    // playing, a frame drawn late can come with the next frame's position.
    double position; // finite
};

struct Opened
{
    std::uint8_t hasVideo;
    std::uint8_t paused;
    std::uint8_t atEnd;
    std::uint8_t reserved[5];
    double duration;
    double frameRate;
    double position;
};

// Why an open failed, for the program to put in words with the file's name
// (program/media/media_refusals.h).
enum class Refusal : std::uint8_t {
    UnknownFormat = 0, // no reader knows the format
    NothingToPlay,     // no picture or sound it can decode
    LoadingFailed,     // damaged, or not a media file
    NothingInside,     // ended without error and without anything to play
    Redirect,          // a playlist or a reference to other files
    Other,             // anything else; the engine's words say why
    TookTooLong,
    NoPicture,      // pictures damaged or too large
    NoPictureShown, // sound plays, no picture
    CannotDraw,
    NotStarted,     // the engine itself could not start; its words say why
    Last = NotStarted,
};

struct Refused
{
    std::uint8_t refusal;          // Refusal
    std::uint8_t nothingDecodable; // 0 or 1: another reader may find something
    std::uint8_t soundPlays;       // 0 or 1
    std::uint8_t wordsLength;      // up to sizeof words
    std::uint32_t reserved;
    char words[120];               // UTF-8
};

struct Noticed
{
    double duration;
    double frameRate;
    double position;
};

enum class Question : std::uint32_t { Position = 1, DroppedFrames, Counts };

// The engine's counts, for measuring: the frames the file is estimated to
// hold, and those the output and the decoder left out; -1 where the engine
// cannot tell, as with no file open.
struct Counts
{
    std::int64_t framesExpected = -1;
    std::int64_t framesDropped = -1;
    std::int64_t decoderFramesDropped = -1;
    std::int32_t decodingThreads = -1; // threads the engine decodes pictures with
    std::int32_t reserved = 0;
};

struct Ask
{
    std::uint32_t question; // Question
    std::uint32_t reserved;
};

// The answer to one question; what was not asked, or cannot be told, keeps
// its value here.
struct Answer
{
    std::uint32_t question = 0;    // Question
    std::uint32_t reserved = 0;
    double position = 0.0;         // Position: seconds
    std::int64_t droppedFrames = -1; // DroppedFrames: -1 where the engine cannot tell
    Counts counts;                 // Counts
};

struct FrameTimes
{
    std::uint32_t count; // up to MostFrameTimes, that many times follow
    std::uint32_t reserved;
    // double times[count];
};

// The loudness of the sound, for the file open and every file after it
// (one set before a file is opened applies when it opens).
constexpr double MostVolume = 100.0;
struct Sound
{
    double volume;       // 0 to MostVolume: a percentage of the file's own loudness
    std::uint8_t muted;  // 0 or 1: no sound whatever the volume
    std::uint8_t reserved[7];
};

// Who sent a message: each side sends its own types alone.
enum class Sender { Program, Engine };

// Why a received message is not well formed; nullptr when it is. size is
// the packet's size, header included.
const char *check(Sender from, const void *packet, std::size_t size);

// The header's type of a checked packet.
inline Type typeOf(const void *packet)
{
    Header header;
    std::memcpy(&header, packet, sizeof header);
    return Type(header.type);
}

// The payload of a checked packet.
template<typename T>
T payloadOf(const void *packet)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, static_cast<const char *>(packet) + sizeof(Header), sizeof value);
    return value;
}

// Sends one message on a socket; false when the other side is gone.
bool send(int socket, Type type, const void *payload = nullptr, std::size_t size = 0);
// Sends a message without payload together with descriptors.
bool sendWithFiles(int socket, Type type, const int *fds, std::size_t count);
template<typename T>
bool send(int socket, Type type, const T &payload)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return send(socket, type, &payload, sizeof payload);
}

} // namespace EngineMessages
