// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/go_to_target.h"

#include <QRegularExpression>

namespace {

// Turns typed text into a target, trying the frame pattern first and the time pattern second.
// Empty text, text that fits neither pattern and out-of-range parts all leave through refuse,
// which yields no target and fills error if the caller passed one; on success error is left
// untouched.
std::optional<GoToTarget> refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

QString goToHint()
{
    return QStringLiteral("Type a time such as 1:23.04 or a frame number such as #2076");
}

std::optional<GoToTarget> parseGoTo(const QString &text, QString *error)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return refuse(error, goToHint());

    // A frame number: #, then digits (at most 15, far beyond any file).
    static const QRegularExpression frame(QStringLiteral("^#([0-9]{1,15})$"));
    if (const QRegularExpressionMatch match = frame.match(typed); match.hasMatch()) {
        GoToTarget target;
        target.kind = GoToTarget::Kind::Frame;
        target.frame = match.captured(1).toLongLong();
        return target;
    }

    // A time: [[hours:]minutes:]seconds[.fraction]; only the seconds have a
    // fraction.
    static const QRegularExpression time(
        QStringLiteral("^(?:(?:([0-9]{1,6}):)?([0-9]{1,6}):)?([0-9]{1,9})(?:\\.([0-9]{1,9}))?$"));
    const QRegularExpressionMatch match = time.match(typed);
    if (!match.hasMatch())
        return refuse(error, goToHint());
    // A lone number is seconds and one colon means minutes:seconds; a group left out captures
    // nothing and converts to 0.
    const bool hasHours = match.hasCaptured(1);
    const bool hasMinutes = match.hasCaptured(2);
    const qint64 hours = match.captured(1).toLongLong();
    const qint64 minutes = match.captured(2).toLongLong();
    const qint64 wholeSeconds = match.captured(3).toLongLong();
    // Only a part that follows a colon is limited: 90 and 75:00 pass, 1:60 and 1:75:00 are
    // refused.
    if ((hasMinutes && wholeSeconds > 59) || (hasHours && minutes > 59))
        return refuse(error, QStringLiteral("Minutes and seconds after a colon go up to 59. ") + goToHint());
    const QString fraction = match.captured(4);
    GoToTarget target;
    target.kind = GoToTarget::Kind::Time;
    // The fraction is converted as decimal text to keep its leading zeros: 1:23.04 gives 60 + 23 +
    // 0.04 = 83.04.
    target.seconds = double(hours * 3600 + minutes * 60 + wholeSeconds)
                   + (fraction.isEmpty() ? 0.0 : QString(QStringLiteral("0.") + fraction).toDouble());
    return target;
}
