// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

// The time of every frame of a file's video track, so that a frame's number
// and a time can be turned into one another exactly, also where frames last
// unequal times (variable frame rate). The engine process reads them from
// the file's packets with FFmpeg's reader (engine/frame_times.h), nothing is
// decoded, in a thread of its own, so a long file's first frame is not kept
// waiting, and hands them over with take(); until then the index is not
// ready.
//
// Frames are numbered from 0 in the order they are shown, as FFmpeg's
// decoder hands them out (the numbers of its `select` filter), and their
// times are in seconds from the start of the file as FFmpeg's reader tells
// it; the engine gives its positions on the same clock once it has read them.
class FrameIndex : public QObject
{
    Q_OBJECT

public:
    enum class State { Building, Ready, Failed };

    using QObject::QObject;

    State state() const { return m_state; }
    bool isReady() const { return m_state == State::Ready; }

    // Once ready:
    qint64 frameCount() const { return qint64(m_times.size()); }
    // The time frame starts to be shown; frame is taken into the file's range.
    double timeOf(qint64 frame) const;
    // The frame shown at seconds: the last that starts at or before it
    // (within half a millisecond, so a frame's own time finds it), the first
    // frame before the first and the last after the last.
    qint64 frameAt(double seconds) const;

    // The frame times, sorted, in seconds from the start of the file; none
    // when they could not be read. The index is ready, or has failed.
    void take(std::optional<std::vector<double>> times);

signals:
    // The index is ready, or has failed: state() says which.
    void finished();

private:
    State m_state = State::Building;
    std::vector<double> m_times;
};
