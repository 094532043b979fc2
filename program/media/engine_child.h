// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArrayList>
#include <QSize>
#include <QString>
#include <memory>
#include <sys/types.h>
#include <utility>
#include <vector>

// The engine process itself (vidomira-engine, or vidomira-export-engine for
// the frame exporter, see engine/): started with the
// socket and the frame slots' memory at the descriptors it expects
// (protocol/engine_messages.h), its own signal handling and nothing else of
// the program's, and reaped when it ends, with the cause of its end in words.
class EngineChild
{
public:
    // Starts the engine executable drawing pictures of frameSize, handing it
    // socket and frames. Throws PlatformError when it cannot be started.
    EngineChild(QSize frameSize, int socket, int frames);
    // Starts the export engine executable (vidomira-export-engine,
    // protocol/export_messages.h), handing it socket, the media file and the
    // picture memory. Throws PlatformError as above.
    static std::unique_ptr<EngineChild> exporter(int socket, int media, int picture);
    // A process still running is killed and reaped.
    ~EngineChild();
    EngineChild(const EngineChild &) = delete;
    EngineChild &operator=(const EngineChild &) = delete;

    // Whether the process is there; false once it is reaped.
    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Waits for the process to end, killing it first when kill, or when it
    // takes longer than it may to end; says why it ended. Empty once reaped.
    QString reap(bool kill);

    // The engine executable: beside the program's own, else where it is
    // installed.
    static QString executable();

private:
    EngineChild() = default;
    // The executable called name: beside the program's own, else installed
    // at installed (relative to the program's folder).
    static QString located(const QString &name, const QString &installed);
    // Starts executable with arguments, each descriptor's first
    // put at its second in the process.
    void spawn(const QString &executable, const QByteArrayList &arguments,
               const std::vector<std::pair<int, int>> &descriptors);

    pid_t m_pid = -1;
};
