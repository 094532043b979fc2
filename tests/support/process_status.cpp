// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/process_status.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

QByteArray processStatus(qint64 pid, const QByteArray &field)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

QList<ChildProcess> childProcesses()
{
    QList<ChildProcess> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[512];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        const QByteArray line(text, got);
        // pid (name) state ppid ...: the name may hold spaces and brackets.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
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

pid_t enginePid()
{
    for (const ChildProcess &child : childProcesses()) {
        if (child.name == "vidomira-engine" && child.state != 'Z')
            return child.pid;
    }
    return 0;
}
