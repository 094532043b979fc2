// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/position_readout.h"

#include <cmath>

// Formats positions as text, with positionTime as the shared base of the other functions. A
// negative frame number marks a position without a frame: positionReadout then falls back to the
// time, and capturedFrameLabel to nothing.
QString positionTime(double seconds)
{
    // Rounds to whole milliseconds first, so the parts carry correctly: 59.9996 s becomes 60000
    // and reads 00:01:00.000. Infinite, NaN and negative times read as zero, and the cap keeps the
    // product within qint64.
    const qint64 ms = std::isfinite(seconds) && seconds > 0.0 ? std::llround(std::min(seconds, 1e12) * 1000.0) : 0;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString positionReadout(const MediaDevice::FramePosition &at, bool open)
{
    if (!open)
        return QString();
    const QString time = positionTime(at.seconds);
    if (at.frame < 0)
        return time;
    const QString count = at.indexing ? QStringLiteral("indexing\u2026") : QString::number(at.frameCount);
    return QStringLiteral("%1   %2 / %3").arg(time).arg(at.frame).arg(count);
}

QString capturedFrameLabel(const MediaDevice::FramePosition &at)
{
    if (at.frame < 0)
        return QString();
    return QStringLiteral("frame %1 \u00b7 %2").arg(at.frame).arg(positionTime(at.seconds));
}

QString markedRangeReadout(std::optional<qint64> in, std::optional<qint64> out, qint64 frames, double seconds)
{
    // One mark is enough for a readout.
    if (!in && !out)
        return QString();
    return QStringLiteral("In %1 \u00b7 Out %2\n%3 frame%4\n%5")
        .arg(in ? QString::number(*in) : QStringLiteral("start"), out ? QString::number(*out) : QStringLiteral("end"))
        .arg(frames)
        .arg(frames == 1 ? QString() : QStringLiteral("s"))
        .arg(positionTime(seconds));
}
