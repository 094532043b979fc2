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
// The exact-frame decoder's process among them (not a zombie), of an
// export; 0 when there is none.
pid_t exportEnginePid();
// Whether pid is among them and not a zombie: an engine process that was
// ended and reaped is not.
bool childRuns(pid_t pid);

// A process's resident memory in KiB (VmRSS); -1 when it is not there. pid 0
// is this process.
qint64 residentKib(qint64 pid);

// The memory of this process in KiB: resident, and of the allocator's memory
// the part in use and the part freed but kept for reuse. Taken once the
// allocator has given back what it can, so resident memory follows the
// memory in use as closely as the allocator lets it. Built with the address
// sanitizer, its allocator's own counts: it keeps freed blocks in a
// quarantine of its own.
struct HeapMemory
{
    qint64 resident = -1;
    qint64 inUse = -1;
    qint64 keptFree = -1;
};
HeapMemory heapMemoryKib();
// Of them the memory in use alone, as it is now: quick enough to be taken
// often while the program works.
qint64 heapInUseKib();
