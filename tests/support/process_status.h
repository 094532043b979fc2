// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

// The value of one field of a process's /proc/PID/status ("VmRSS",
// "SigCgt" ...), as the kernel writes it after the colon, trimmed; empty when
// the process or the field is not there. pid 0 is this process.
QByteArray processStatus(qint64 pid, const QByteArray &field);
