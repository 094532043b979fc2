// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/frame_index.h"

#include <algorithm>

namespace {

// A frame's own time, as the engine reports it, may differ from the one
// read by rounding; half a millisecond is far below any frame's length.
constexpr double SameTime = 0.0005;

} // namespace

void FrameIndex::take(std::optional<std::vector<double>> times)
{
    if (times && !times->empty()) {
        m_times = std::move(*times);
        m_state = State::Ready;
    } else {
        m_state = State::Failed;
    }
    emit finished();
}

double FrameIndex::timeOf(qint64 frame) const
{
    if (m_times.empty())
        return 0.0;
    return m_times[std::size_t(std::clamp<qint64>(frame, 0, frameCount() - 1))];
}

qint64 FrameIndex::frameAt(double seconds) const
{
    const auto after = std::upper_bound(m_times.begin(), m_times.end(), seconds + SameTime);
    return std::max<qint64>(0, qint64(after - m_times.begin()) - 1);
}
