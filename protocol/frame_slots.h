// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The frame slots: the shared memory the engine process draws pictures into
// and the program copies them out of, and the form of a picture in a slot.

#include <cstddef>
#include <cstdint>

namespace EngineMessages {

// Slots in the shared memory: the engine draws into a free one while the
// program copies out another. The program gives slots back a few at a time
// (see Released), so the engine always has one free.
constexpr std::uint32_t FrameSlots = 4;
// The largest frame side the engine process is asked to draw.
constexpr int MostFrameSide = 4096;

// A pixel as the engine's software renderer draws it: four bytes, blue,
// green and red, and one that carries nothing. SlotPixelFormat is the
// renderer's name for that form.
constexpr const char *SlotPixelFormat = "bgr0";
constexpr std::size_t SlotPixelBytes = 4;
constexpr std::size_t SlotBlue = 0;
constexpr std::size_t SlotGreen = 1;
constexpr std::size_t SlotRed = 2;

// A slot is square, so a picture turned a quarter fits too.
constexpr std::size_t slotSide(int width, int height)
{
    return std::size_t(width > height ? width : height);
}
// Rows of a slot are padded to 64 bytes: the software renderer wants
// aligned rows.
constexpr std::size_t strideOf(int width, int height)
{
    return (slotSide(width, height) * SlotPixelBytes + 63) / 64 * 64;
}
constexpr std::size_t slotBytes(int width, int height)
{
    return strideOf(width, height) * slotSide(width, height);
}

} // namespace EngineMessages
