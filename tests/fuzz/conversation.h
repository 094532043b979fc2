// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How a fuzz target's input is turned into messages: a list of steps, each
// an operation byte, a 16-bit length and that many bytes. Most steps make
// well-sized packets (the header written from the bytes), so the mutations
// reach past the size check into the values.

#include "protocol/engine_messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace FuzzConversation {

enum class Step { Sized, Raw, SizedWithFiles, Slots, Repeated, Close };
constexpr int Steps = 6;
// More steps than this are not taken: each costs the peer a packet or more.
constexpr int MostSteps = 64;

// Calls take(step, bytes) for each step of data.
inline void steps(const std::uint8_t *data, std::size_t size,
                  const std::function<void(Step, const std::string &)> &take)
{
    std::size_t at = 0;
    for (int n = 0; n < MostSteps && at + 3 <= size; ++n) {
        const auto step = Step(data[at] % Steps);
        const std::size_t length = std::min<std::size_t>(data[at + 1] | std::size_t(data[at + 2]) << 8, size - at - 3);
        take(step, std::string(reinterpret_cast<const char *>(data) + at + 3, length));
        at += 3 + length;
    }
}

// A packet whose header says the size of bytes after the first, which picks
// the type among count types from first.
inline std::string sized(const std::string &bytes, std::uint32_t first, std::uint32_t count)
{
    const std::uint32_t type = first + (bytes.empty() ? 0 : std::uint8_t(bytes[0]) % count);
    const std::string payload = bytes.empty() ? std::string() : bytes.substr(1);
    const std::uint32_t header[2] = {std::uint32_t(payload.size()), type};
    return std::string(reinterpret_cast<const char *>(header), sizeof header) + payload;
}

// A packet of one of the types the engine sends, or the program sends.
inline std::string fromEngine(const std::string &bytes)
{
    using namespace EngineMessages;
    return sized(bytes, std::uint32_t(FirstFromEngine), std::uint32_t(LastFromEngine) - std::uint32_t(FirstFromEngine) + 1);
}

inline std::string fromProgram(const std::string &bytes)
{
    using namespace EngineMessages;
    return sized(bytes, std::uint32_t(FirstFromProgram), std::uint32_t(LastFromProgram) - std::uint32_t(FirstFromProgram) + 1);
}

} // namespace FuzzConversation
