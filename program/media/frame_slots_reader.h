// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

// The program's side of the frame slots (protocol/frame_slots.h): the shared
// memory the engine process draws its pictures into, made and mapped to read
// here, the pictures copied out of it, and the slots copied out counted
// until they go back to the process.
class FrameSlotsReader
{
public:
    // Makes the slots' memory for pictures of frameSize, sealed at its size
    // so the process cannot shrink it under the program's reading. Throws
    // PlatformError when it cannot be made.
    explicit FrameSlotsReader(QSize frameSize);
    ~FrameSlotsReader();
    FrameSlotsReader(const FrameSlotsReader &) = delete;
    FrameSlotsReader &operator=(const FrameSlotsReader &) = delete;

    // The memory's descriptor, to hand to the process; -1 once let go.
    int descriptor() const { return m_descriptor; }
    // Lets go of the descriptor, once the process has its own.
    void closeDescriptor();
    // Lets go of the memory: nothing is copied out afterwards.
    void unmap();

    // Copies the picture in slot into picture, an RGB888 picture of the
    // frame size, and counts the slot copied out.
    void copyOut(std::uint32_t slot, QImage &picture);
    // Counts a slot copied out whose picture was let go without a look.
    void letGo(std::uint32_t slot) { m_copiedOut |= 1u << slot; }
    // The slots to give back to the process, a bit each, and forgets them:
    // all that were copied out, or, unless all, none until most were, as
    // each message wakes the process.
    std::uint32_t takeToGiveBack(bool all);

private:
    const std::size_t m_stride;
    const std::size_t m_slotBytes;
    int m_descriptor = -1;
    const uchar *m_slots = nullptr;
    // Slots copied out and not yet given back to the process, a bit each.
    std::uint32_t m_copiedOut = 0;
};
