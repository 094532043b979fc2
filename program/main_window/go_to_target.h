// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Where the "Go to" dialog goes: a time, or a frame by its number.
struct GoToTarget
{
    enum class Kind { Time, Frame };
    Kind kind = Kind::Time;
    double seconds = 0.0; // for a time
    qint64 frame = 0;     // for a frame, numbered from 0
};

// Reads what the user typed in the "Go to" dialog, spaces around it left
// out: a time as seconds (83.04), minutes and seconds (1:23.04) or hours,
// minutes and seconds (0:01:23.040), or a frame number after # (#2076).
// Anything else gives no target and, in error, the words to show the user.
std::optional<GoToTarget> parseGoTo(const QString &text, QString *error = nullptr);

// The words shown when the text is not a time or a frame number.
QString goToHint();
