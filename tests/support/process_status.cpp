// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/process_status.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator's own counts (its allocator_interface.h,
// which this compiler does not ship).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_free_bytes();
#endif

QByteArray processStatus(qint64 pid, const QByteArray &field)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    // The colon keeps a field from matching a longer name that begins with it.
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

// Walks the numeric entries of /proc and keeps those whose parent is this process. Processes may
// end during the walk; one whose stat can no longer be read is skipped.
QList<ChildProcess> childProcesses()
{
    QList<ChildProcess> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Passes over names that are not entirely a number, such as "self".
        if (end == entry->d_name || *end)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[512];
        // One read of up to 511 bytes is enough, as the fields wanted stand at the start of the
        // line.
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        const QByteArray line(text, got);
        // pid (name) state ppid ...: the name may hold spaces and brackets.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        // With "42 (a (b) c) S 7 ..." the last bracket ends the name "a (b) c"; skipping it and
        // the space leaves "S" as rest[0] and the parent, 7, as rest[1].
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != getpid())
            continue;
        found.append({pid_t(pid), rest[0].isEmpty() ? '?' : rest[0][0], line.mid(open + 1, close - open - 1)});
    }
    ::closedir(proc);
    return found;
}

namespace {

// The child of that name (as /proc gives it: cut to 15 characters) that is
// not a zombie; 0 when there is none.
pid_t runningChild(const QByteArray &name)
{
    for (const ChildProcess &child : childProcesses()) {
        if (child.name == name && child.state != 'Z')
            return child.pid;
    }
    return 0;
}

} // namespace

pid_t enginePid()
{
    // Exactly 15 characters, so the kernel's cut leaves it whole.
    return runningChild("vidomira-engine");
}

pid_t exportEnginePid()
{
    // Cut as the kernel cuts it, to "vidomira-export", which also keeps it distinct from the name
    // enginePid() looks for.
    return runningChild(QByteArray("vidomira-export-engine").left(15));
}

bool childRuns(pid_t pid)
{
    for (const ChildProcess &child : childProcesses()) {
        if (child.pid == pid)
            return child.state != 'Z';
    }
    return false;
}

qint64 residentKib(qint64 pid)
{
    // A zombie has no VmRSS line, so it gives -1 just as a missing process does.
    const QByteArray resident = processStatus(pid, "VmRSS"); // "123456 kB"
    return resident.isEmpty() ? -1 : resident.split(' ').value(0).toLongLong();
}

qint64 heapInUseKib()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes()) / 1024;
#else
    // uordblks counts the bytes in use in the arenas, and hblkhd those of large blocks mapped on
    // their own, which uordblks leaves out.
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks + heap.hblkhd) / 1024;
#endif
}

HeapMemory heapMemoryKib()
{
    // Trimming comes before the measurements; otherwise resident memory would still include freed
    // pages the allocator can return.
    malloc_trim(0);
    HeapMemory memory;
    memory.inUse = heapInUseKib();
#if defined(__SANITIZE_ADDRESS__)
    memory.keptFree = qint64(__sanitizer_get_free_bytes()) / 1024;
#else
    // Free bytes in the arenas: trimming returns whole pages only, so some remain.
    memory.keptFree = qint64(mallinfo2().fordblks) / 1024;
#endif
    memory.resident = residentKib(0);
    return memory;
}
