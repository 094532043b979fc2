// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/) from well
// formed messages: every message of either side for the message check, and
// short conversations of each kind for the program's and the engine's
// targets, in the form tests/fuzz/conversation.h reads.
//
//   fuzz_make_seeds tests/fuzz/corpus

#include "protocol/engine_messages.h"
#include "protocol/export_messages.h"
#include "tests/fuzz/conversation.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace EngineMessages;

namespace {

// Copies the value as it lies in memory, padding included and in this machine's byte order, which
// is how the targets copy messages back out. T must therefore be a plain struct or number without
// pointers.
template<typename T>
std::string bytesOf(const T &value)
{
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

// Builds a whole packet: the header, then the payload. The header's size counts the payload alone,
// so a message without one says 0.
std::string packet(Type type, const std::string &payload = {})
{
    return bytesOf(Header{std::uint32_t(payload.size()), std::uint32_t(type)}) + payload;
}

// A step of a conversation; for a sized step, bytes start with the type's
// place after first.
std::string step(FuzzConversation::Step step, const std::string &bytes)
{
    // The length goes low byte first, as steps() reads it: 300 bytes give 0x2c, 0x01. It has 16
    // bits, so bytes must stay below 65536; beyond that the upper bits are lost and the remainder
    // would be read as further steps.
    return std::string(1, char(step)) + char(bytes.size() & 0xff) + char(bytes.size() >> 8) + bytes;
}

// The inverse of FuzzConversation::sized(): it stores how far type lies after first, and the
// reader adds that to its own first type. No header is written here, since the reader makes it
// from the number of bytes that follow the place.
std::string sized(Type type, Type first, const std::string &payload = {}, FuzzConversation::Step kind = FuzzConversation::Step::Sized)
{
    return step(kind, std::string(1, char(std::uint32_t(type) - std::uint32_t(first))) + payload);
}

// Places are counted from Alive here but from FirstFromEngine by the reader. The two must be the
// same type, or the seeds turn into other messages than they are named for.
std::string fromEngine(Type type, const std::string &payload = {}, FuzzConversation::Step kind = FuzzConversation::Step::Sized)
{
    return sized(type, Type::Alive, payload, kind);
}

// As for the engine's side, Open must be the type the reader calls FirstFromProgram.
std::string fromProgram(Type type, const std::string &payload = {}, FuzzConversation::Step kind = FuzzConversation::Step::Sized)
{
    return sized(type, Type::Open, payload, kind);
}

// Replaces a seed of the same name and leaves other files in the folder alone, so a renamed seed's
// old file stays until it is deleted.
void write(const std::filesystem::path &folder, const std::string &name, const std::string &bytes)
{
    std::filesystem::create_directories(folder);
    FILE *file = std::fopen((folder / name).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The payload of a FrameTimes message: its fixed part with the count, then the doubles. Three
// values give a count of 3 and 24 bytes after the fixed part; the message check's target demands
// exactly that agreement.
std::string times(std::vector<double> values)
{
    std::string payload = bytesOf(FrameTimes{std::uint32_t(values.size()), 0});
    for (double value : values)
        payload += bytesOf(value);
    return payload;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    using FuzzConversation::Step;

    // These values are made once and used twice: in bare packets for the message check, and as
    // payloads in the conversations further down.
    Opened opened{1, 1, 0, {}, 4.0, 25.0, 0.0};
    Refused refused{};
    refused.refusal = std::uint8_t(Refusal::Other);
    refused.nothingDecodable = 1;
    // Counts the characters of "no reader" without an ending zero. This number, the text and the
    // length copied below must change together.
    refused.wordsLength = 9;
    std::memcpy(refused.words, "no reader", 9);
    const Frame frame{0, std::uint32_t(Drawn::NewFrame), 0, 0, 0.04};
    const Flag yes{1, {}};
    const Noticed noticed{4.0, 25.0, 1.0};
    Answer answer;
    answer.question = std::uint32_t(Question::Counts);
    answer.position = 1.0;
    answer.droppedFrames = 0;
    answer.counts = Counts{100, 0, 0, 2};
    Open open{0, 0, {}};
    const Sound sound{45.0, 1, {}};

    // The message check: the first byte says the sender (0: the engine, 1: the program).
    const auto engine = [&](const std::string &name, const std::string &packet) {
        // The byte is built from a count and a character, because the literal "\0" converted to a
        // string would be empty and the packet would lose its sender byte.
        write(root / "fuzz_message_check", name, std::string(1, '\0') + packet);
    };
    const auto program = [&](const std::string &name, const std::string &packet) {
        write(root / "fuzz_message_check", name, std::string(1, '\1') + packet);
    };
    engine("alive", packet(Type::Alive));
    engine("opened", packet(Type::Opened, bytesOf(opened)));
    engine("refused", packet(Type::Refused, bytesOf(refused)));
    engine("frame", packet(Type::Frame, bytesOf(frame)));
    engine("restarted", packet(Type::Restarted));
    engine("paused-changed", packet(Type::PausedChanged, bytesOf(yes)));
    engine("end-reached-changed", packet(Type::EndReachedChanged, bytesOf(yes)));
    engine("failed", packet(Type::Failed));
    engine("noticed", packet(Type::Noticed, bytesOf(noticed)));
    engine("answer", packet(Type::Answer, bytesOf(answer)));
    engine("frame-times", packet(Type::FrameTimes, times({0.0, 0.04, 0.08})));
    engine("frame-times-end", packet(Type::FrameTimesEnd, bytesOf(yes)));
    engine("sound-set", packet(Type::SoundSet, bytesOf(sound)));
    program("open", packet(Type::Open, bytesOf(open)));
    program("set-paused", packet(Type::SetPaused, bytesOf(yes)));
    program("seek-exactly", packet(Type::SeekExactly, bytesOf(Number{1.5})));
    program("seek-to-percent", packet(Type::SeekToPercent, bytesOf(Number{50.0})));
    program("step-forward", packet(Type::StepForward));
    program("step-back", packet(Type::StepBack));
    program("ask", packet(Type::Ask, bytesOf(Ask{std::uint32_t(Question::Position), 0})));
    program("release", packet(Type::Release, bytesOf(Released{0b0111, 0})));
    program("ping", packet(Type::Ping));
    program("read-frame-times", packet(Type::ReadFrameTimes));
    program("use-file", packet(Type::UseFile));
    program("set-sound", packet(Type::SetSound, bytesOf(sound)));

    // The export answers' checks: the first byte says what follows (0: an
    // answer, 1: scene cuts after the range's first and last, 2: a
    // description).
    const auto exported = [&](const std::string &name, char kind, const std::string &bytes) {
        write(root / "fuzz_export_check", name, std::string(1, kind) + bytes);
    };
    // Named with its namespace, since plain Answer is the engine's conversation message here.
    ExportMessages::Answer picture{};
    picture.outcome = std::uint32_t(ExportMessages::Outcome::Done);
    picture.width = 320;
    picture.height = 240;
    picture.layout = std::uint32_t(ExportMessages::Layout::Rgb24);
    // Taken from the protocol's own function so that the seed follows its rule for rows. A row of
    // 320 pixels at 3 bytes needs 960 bytes by itself.
    picture.stride = std::uint32_t(ExportMessages::strideOf(320, 3));
    picture.frame = 5;
    picture.frameCount = 40;
    picture.bitDepth = 8;
    exported("answer-picture", 0, bytesOf(picture));
    // Layout stays 0, which the target treats as an answer without a picture: it then measures
    // items instead, here 3 * 8 = 24 bytes.
    ExportMessages::Answer cutsFound{};
    cutsFound.items = 3;
    exported("answer-cuts", 0, bytesOf(cutsFound));
    // The range is 10 to 100 and the cuts are 40, 70 and 100. Cuts must rise, lie after the first
    // frame and not pass the last, so the third sits right on the upper bound.
    exported("cuts", 1, bytesOf(std::int64_t(10)) + bytesOf(std::int64_t(100)) + bytesOf(std::int64_t(40))
                            + bytesOf(std::int64_t(70)) + bytesOf(std::int64_t(100)));
    ExportMessages::Description described{};
    // Copies the 11 characters only; the zero that ends the text comes from the empty braces
    // above. The target requires one inside the field.
    std::memcpy(described.codec, "h264 (High)", 11);
    described.rateNumerator = 25;
    described.rateDenominator = 1;
    described.duration = 8.0;
    exported("description", 2, bytesOf(described));

    // The program's reading of a conversation: the first byte says what the
    // program does after the open (1: reads the frame times, 2: asks the
    // position, 4: the counts, 8: steps, 16: seeks, 32: pauses and plays).
    const auto conversation = [&](const std::string &name, std::uint8_t after, const std::string &steps) {
        write(root / "fuzz_engine_conversation", name, std::string(1, char(after)) + steps);
    };
    // Most conversations include this step, because the target acts on the first byte only once
    // the open went through.
    const std::string openedStep = fromEngine(Type::Opened, bytesOf(opened));
    // The first two bytes are the place in the slots, low byte first and in units of 16, so this
    // writes 64 bytes from the start. The explicit length 2 keeps the zeros, which would otherwise
    // end the string.
    const std::string slotBytes = step(Step::Slots, std::string("\0\0", 2) + std::string(64, '\x7f'));
    // The slot bytes and a first frame are sent ahead of the answer to the open, so a picture is
    // waiting while the program still loads. The eight zeros are a flag that is off, again with
    // their length given.
    conversation("open-and-play", 2 | 4 | 32,
                 slotBytes + fromEngine(Type::Frame, bytesOf(frame)) + openedStep
                     + fromEngine(Type::PausedChanged, std::string("\0\0\0\0\0\0\0\0", 8))
                     + fromEngine(Type::Frame, bytesOf(Frame{1, 2, 0, 0, 0.08}))
                     + fromEngine(Type::Noticed, bytesOf(noticed)) + fromEngine(Type::EndReachedChanged, bytesOf(yes))
                     + fromEngine(Type::Restarted) + fromEngine(Type::Failed));
    conversation("refused", 0, fromEngine(Type::Alive) + fromEngine(Type::Refused, bytesOf(refused)));
    conversation("frame-times", 1,
                 openedStep + fromEngine(Type::FrameTimes, times({0.0, 0.04, 0.08}))
                     + fromEngine(Type::FrameTimesEnd, bytesOf(yes)));
    conversation("answers", 2 | 4, openedStep + fromEngine(Type::Answer, bytesOf(answer)));
    conversation("sound-set", 0, openedStep + fromEngine(Type::SoundSet, bytesOf(sound)));
    conversation("descriptors", 8, fromEngine(Type::Alive, {}, Step::SizedWithFiles) + openedStep
                                       + fromEngine(Type::Frame, bytesOf(frame), Step::SizedWithFiles));
    // Built with step() directly, as a repeated step has its count in front of the type's place.
    // 0x40 is 64, and the target sends 64 % 200 + 1 = 65 copies of the frame.
    conversation("flood", 16, openedStep + step(Step::Repeated, std::string(1, '\x40') + std::string(1, char(Type::Frame) - char(Type::Alive)) + bytesOf(frame)));
    conversation("close-after-open", 2, openedStep + fromEngine(Type::Frame, bytesOf(frame)) + step(Step::Close, {}));
    // A raw step is sent as it stands, so this one has to bring its own header.
    conversation("raw", 0, step(Step::Raw, packet(Type::Opened, bytesOf(opened))));

    // The engine's reading of the program's messages.
    const auto messages = [&](const std::string &name, const std::string &steps) {
        // No leading byte here: this target passes its whole input to steps(), and an extra byte
        // would shift the first operation.
        write(root / "fuzz_program_messages", name, steps);
    };
    messages("use-file-and-open", fromProgram(Type::UseFile, {}, Step::SizedWithFiles) + fromProgram(Type::Open, bytesOf(open)));
    messages("transport", fromProgram(Type::SetPaused, bytesOf(yes)) + fromProgram(Type::SeekExactly, bytesOf(Number{1.5}))
                              + fromProgram(Type::SeekToPercent, bytesOf(Number{50.0})) + fromProgram(Type::StepForward)
                              + fromProgram(Type::StepBack));
    messages("questions", fromProgram(Type::Ask, bytesOf(Ask{1, 0})) + fromProgram(Type::Ask, bytesOf(Ask{3, 0}))
                              + fromProgram(Type::Ping));
    messages("sound", fromProgram(Type::SetSound, bytesOf(sound)) + fromProgram(Type::UseFile, {}, Step::SizedWithFiles)
                          + fromProgram(Type::Open, bytesOf(open)) + fromProgram(Type::SetSound, bytesOf(Sound{0.0, 0, {}})));
    messages("release", fromProgram(Type::Release, bytesOf(Released{0b1111, 0})));
    messages("frame-times", fromProgram(Type::UseFile, {}, Step::SizedWithFiles) + fromProgram(Type::ReadFrameTimes));
    // This target has no slots to fill, so it uses that step for other numbers of descriptors:
    // three if the first byte, here the place of Ping, is odd, and one if it is even. The step
    // with files attaches two.
    messages("descriptors-elsewhere", fromProgram(Type::Ping, {}, Step::SizedWithFiles) + fromProgram(Type::Ping, {}, Step::Slots));
    messages("raw", step(Step::Raw, packet(Type::Ping)));
    return 0;
}
