// SPDX-License-Identifier: GPL-2.0-or-later
// The message check on bytes from either side: the first byte says who sent
// them (even: the engine, odd: the program), the rest is the packet, in a
// buffer of exactly its size, so a read past it is caught. A packet the check
// lets through must be one its receiver can take apart: its payload is as
// long as its type says.

#include "protocol/engine_messages.h"

#include <cstdlib>
#include <vector>

using namespace EngineMessages;

namespace {

std::size_t payloadSize(Type type)
{
    switch (type) {
    case Type::Open: return sizeof(Open);
    case Type::SetPaused:
    case Type::PausedChanged:
    case Type::EndReachedChanged:
    case Type::FrameTimesEnd: return sizeof(Flag);
    case Type::SeekExactly:
    case Type::SeekToPercent: return sizeof(Number);
    case Type::Ask: return sizeof(Ask);
    case Type::Release: return sizeof(Released);
    case Type::Opened: return sizeof(Opened);
    case Type::Refused: return sizeof(Refused);
    case Type::Frame: return sizeof(Frame);
    case Type::Noticed: return sizeof(Noticed);
    case Type::Answer: return sizeof(Answer);
    case Type::FrameTimes: return sizeof(FrameTimes);
    case Type::SetSound:
    case Type::SoundSet: return sizeof(Sound);
    default: return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const Sender from = data[0] % 2 ? Sender::Program : Sender::Engine;
    const std::vector<std::uint8_t> packet(data + 1, data + size);
    if (check(from, packet.data(), packet.size()))
        return 0;
    const Type type = typeOf(packet.data());
    const std::size_t room = packet.size() - sizeof(Header);
    if (room < payloadSize(type) || room > MostMessageBytes)
        std::abort();
    if (type == Type::FrameTimes && room != sizeof(FrameTimes) + payloadOf<FrameTimes>(packet.data()).count * sizeof(double))
        std::abort();
    return 0;
}
