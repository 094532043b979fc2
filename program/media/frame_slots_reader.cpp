// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/frame_slots_reader.h"

#include "program/desktop/platform_error.h"
#include "protocol/frame_slots.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace EngineMessages;

// Makes the shared memory, maps it read-only and turns its slots into RGB888 pictures. The mapping
// outlives the descriptor, which can be closed early, and lasts until unmap(). copyOut() marks its
// slot in a bit mask, which takeToGiveBack() hands over and clears.
FrameSlotsReader::FrameSlotsReader(QSize frameSize)
    : m_stride(strideOf(frameSize.width(), frameSize.height()))
    , m_slotBytes(slotBytes(frameSize.width(), frameSize.height()))
{
    // The program maps the slots to read, the process to draw.
    m_descriptor = int(::memfd_create("vidomira-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    const std::size_t bytes = m_slotBytes * FrameSlots;
    void *mapped = MAP_FAILED;
    // The size is set before the seals, which forbid changing it afterwards; F_SEAL_SEAL keeps
    // further seals from being added.
    if (m_descriptor >= 0 && ::ftruncate(m_descriptor, off_t(bytes)) == 0
        && ::fcntl(m_descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, m_descriptor, 0);
    if (mapped == MAP_FAILED) {
        // Saved first, as closing may overwrite errno. The destructor does not run when the
        // constructor throws, so the descriptor is closed here.
        const int error = errno;
        closeDescriptor();
        throw PlatformError(QStringLiteral("The media engine could not be started: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    m_slots = static_cast<const uchar *>(mapped);
}

FrameSlotsReader::~FrameSlotsReader()
{
    closeDescriptor();
    unmap();
}

void FrameSlotsReader::closeDescriptor()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

void FrameSlotsReader::unmap()
{
    if (m_slots)
        ::munmap(const_cast<uchar *>(std::exchange(m_slots, nullptr)), m_slotBytes * FrameSlots);
    m_copiedOut = 0;
}

// From the slots' form (protocol/frame_slots.h) to three bytes a pixel.
void FrameSlotsReader::copyOut(std::uint32_t slot, QImage &picture)
{
    if (!m_slots)
        return;
    const uchar *from = m_slots + slot * m_slotBytes;
    // The loops follow the picture's own size, so it must not be larger than the frame size given
    // to the constructor.
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *pixel = from + std::size_t(y) * m_stride;
        uchar *to = picture.scanLine(y);
        for (int x = 0; x < width; ++x, pixel += SlotPixelBytes, to += 3) {
            to[0] = pixel[SlotRed];
            to[1] = pixel[SlotGreen];
            to[2] = pixel[SlotBlue];
        }
    }
    m_copiedOut |= 1u << slot;
}

// The process always has one slot free: the slots go back before it could
// run out of them.
std::uint32_t FrameSlotsReader::takeToGiveBack(bool all)
{
    // With four slots, for example, two copied out return 0, and the third returns all three bits
    // at once.
    if (!all && std::popcount(m_copiedOut) < int(FrameSlots) - 1)
        return 0;
    return std::exchange(m_copiedOut, 0u);
}
