// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the fake engine (fake_engine.cpp) does, step by step, written by a
// test or a fuzz target to a file named by VIDOMIRA_FAKE_ENGINE_SCRIPT. Each
// step is an operation byte and its operands (little-endian 32-bit numbers,
// then bytes).

#include "protocol/engine_messages.h"

#include <cstdint>
#include <string>

namespace FakeEngine {

enum Op : char {
    Send = 'p',          // n, n bytes: one packet, as it is
    SendWithFiles = 'd', // n, n bytes: one packet with two descriptors of /dev/null
    Repeat = 'r',        // count, n, n bytes: the packet count times
    AwaitType = 'w',     // type: takes the program's messages until one of type comes
    FillSlots = 'm',     // offset, length, n, n bytes: the bytes over and over, length bytes
                         // of the frame slots from offset
    FillSlot = 'M',      // slot, n, n bytes: the bytes over and over, the whole slot
    Sleep = 'z',         // ms
    AliveFor = 'a',      // ms: Alive every 100 ms and nothing else, not reading
    Close = 'c',         // closes the socket and ends
    Serve = 'e',         // answers pings and questions until the program goes
};

constexpr const char *ScriptVariable = "VIDOMIRA_FAKE_ENGINE_SCRIPT";

class Script
{
public:
    Script &op(Op op) { m_bytes += char(op); return *this; }
    Script &number(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes += char((value >> (8 * i)) & 0xff);
        return *this;
    }
    Script &bytes(const std::string &bytes) { number(std::uint32_t(bytes.size())); m_bytes += bytes; return *this; }

    Script &send(const std::string &packet) { return op(Send).bytes(packet); }
    Script &sendWithFiles(const std::string &packet) { return op(SendWithFiles).bytes(packet); }
    Script &repeat(std::uint32_t count, const std::string &packet) { return op(Repeat).number(count).bytes(packet); }
    Script &await(EngineMessages::Type type) { return op(AwaitType).number(std::uint32_t(type)); }
    Script &fillSlots(std::uint32_t offset, const std::string &bytes, std::uint32_t length = 0)
    {
        return op(FillSlots).number(offset).number(length ? length : std::uint32_t(bytes.size())).bytes(bytes);
    }
    Script &fillSlot(std::uint32_t slot, const std::string &bytes) { return op(FillSlot).number(slot).bytes(bytes); }
    Script &sleep(std::uint32_t ms) { return op(Sleep).number(ms); }
    Script &aliveFor(std::uint32_t ms) { return op(AliveFor).number(ms); }
    Script &close() { return op(Close); }
    Script &serve() { return op(Serve); }

    const std::string &data() const { return m_bytes; }

private:
    std::string m_bytes;
};

// A packet of type with payload; size, when given, is written in its header
// instead of the payload's.
inline std::string packet(EngineMessages::Type type, const std::string &payload = {}, long size = -1)
{
    const EngineMessages::Header header{std::uint32_t(size < 0 ? payload.size() : std::size_t(size)),
                                        std::uint32_t(type)};
    return std::string(reinterpret_cast<const char *>(&header), sizeof header) + payload;
}

template<typename T>
std::string packet(EngineMessages::Type type, const T &payload)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return packet(type, std::string(reinterpret_cast<const char *>(&payload), sizeof payload));
}

// The engine's answer to the open of a video of length seconds.
inline std::string opened(double duration = 4.0, double frameRate = 25.0)
{
    EngineMessages::Opened opened{};
    opened.hasVideo = 1;
    opened.paused = 1;
    opened.duration = duration;
    opened.frameRate = frameRate;
    return packet(EngineMessages::Type::Opened, opened);
}

inline std::string frame(std::uint32_t slot, double position, std::uint32_t moves = 0,
                         EngineMessages::Drawn drawn = EngineMessages::Drawn::NewFrame)
{
    return packet(EngineMessages::Type::Frame, EngineMessages::Frame{slot, std::uint32_t(drawn), moves, 0, position});
}

inline std::string flag(EngineMessages::Type type, bool value)
{
    return packet(type, EngineMessages::Flag{std::uint8_t(value), {}});
}

// The handshake of a video that opens: the program's file and open taken,
// the open answered with its first frame.
inline Script opening(double duration = 4.0, double frameRate = 25.0)
{
    Script script;
    script.await(EngineMessages::Type::UseFile).await(EngineMessages::Type::Open);
    script.send(frame(0, 0.0)).send(opened(duration, frameRate));
    return script;
}

} // namespace FakeEngine
