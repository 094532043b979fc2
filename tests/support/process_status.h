// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <sys/types.h>

// The value of one field of a process's /proc/PID/status ("VmRSS",
// "SigCgt" ...), as the kernel writes it after the colon, trimmed; empty when
// the process or the field is not there. pid 0 is this process.
QByteArray processStatus(qint64 pid, const QByteArray &field);

struct ChildProcess
{
    pid_t pid;
    char state; // as /proc/PID/stat says: 'Z' for a zombie
    QByteArray name;
};

// This process's children, zombies included. Plain system calls: a thread
// of a test may look too.
QList<ChildProcess> childProcesses();

// The media engine process among them (not a zombie); 0 when there is none.
pid_t enginePid();
