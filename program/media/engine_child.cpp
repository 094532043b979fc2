// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/engine_child.h"

#include "program/desktop/platform_error.h"
#include "protocol/engine_messages.h"
#include "protocol/export_messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a helper executable with posix_spawn(), gives it a few descriptors at agreed numbers, and
// later turns its exit status into a phrase for the user. The public constructor and exporter()
// both go through spawn(), which sets m_pid only once the start has succeeded. reap() is the
// counterpart: it waits, kills if it must, and sets m_pid back to -1. That one field tells whether
// there is still a process to signal or wait for, so reap() may be called again and the destructor
// calls it without asking.
extern char **environ;

namespace {

// How long a process told to end may take before it is killed.
constexpr int EndingMs = 2000;

// Descriptors for the process are moved above this first, so that putting
// them in place (3, 4, 5, 6) never overwrites one still to be moved.
constexpr int HandOverFloor = 64;

// Expects a status as waitpid() fills it in: exit(3) gives "exit status 3". WTERMSIG means
// something only once WIFSIGNALED holds, hence the order of the tests.
QString causeOf(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("it ended unexpectedly (exit status %1)").arg(WEXITSTATUS(status));
    if (!WIFSIGNALED(status))
        return QStringLiteral("it ended unexpectedly");
    switch (WTERMSIG(status)) {
    case SIGSEGV:
        return QStringLiteral("it crashed (segmentation fault)");
    case SIGABRT:
        return QStringLiteral("it crashed (aborted)");
    case SIGBUS:
        return QStringLiteral("it crashed (bus error)");
    case SIGILL:
        return QStringLiteral("it crashed (illegal instruction)");
    case SIGFPE:
        return QStringLiteral("it crashed (arithmetic error)");
    case SIGSYS:
        return QStringLiteral("it tried to do what it may not do");
    case SIGXCPU:
        return QStringLiteral("it used up the time it may take");
    case SIGKILL:
        return QStringLiteral("it was killed");
    default:
        return QStringLiteral("it was ended by signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    }
}

// Takes the error as an argument because posix_spawn() returns it instead of setting errno, and
// closing descriptors may change errno before the message is made.
QString notStarted(int error)
{
    return QStringLiteral("The media engine could not be started: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString EngineChild::located(const QString &name, const QString &installed)
{
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Returned without a check: if nothing is there, posix_spawn() in spawn() reports it.
    return QCoreApplication::applicationDirPath() + u'/' + installed;
}

QString EngineChild::executable()
{
    return located(QStringLiteral("vidomira-engine"), QStringLiteral(VIDOMIRA_ENGINE_INSTALLED));
}

EngineChild::EngineChild(QSize frameSize, int socket, int frames)
{
    spawn(executable(), {QByteArray::number(frameSize.width()), QByteArray::number(frameSize.height())},
          {{socket, EngineMessages::SocketFd}, {frames, EngineMessages::FramesFd}});
}

std::unique_ptr<EngineChild> EngineChild::exporter(int socket, int media, int picture)
{
    // std::make_unique cannot reach the private constructor. If spawn() throws, m_pid is still -1
    // and the destructor has nothing to reap.
    std::unique_ptr<EngineChild> child(new EngineChild);
    child->spawn(located(QStringLiteral("vidomira-export-engine"), QStringLiteral(VIDOMIRA_EXPORT_ENGINE_INSTALLED)),
                 {},
                 {{socket, ExportMessages::SocketFd}, {media, ExportMessages::MediaFd},
                  {picture, ExportMessages::PictureFd}});
    return child;
}

void EngineChild::spawn(const QString &executable, const QByteArrayList &arguments,
                        const std::vector<std::pair<int, int>> &descriptors)
{
    // Moved out of the way first, then put in place by the spawn, which
    // clears their close-on-exec flag there alone.
    std::vector<int> moved(descriptors.size(), -1);
    const auto closeMoved = [&moved] {
        for (const int fd : moved) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        // Gives the lowest free number from 64 up. With 5 meant for 3 and 3 meant for 4, putting
        // the first in place would overwrite the second; as 64 and 65 they cannot collide.
        moved[i] = ::fcntl(descriptors[i].first, F_DUPFD_CLOEXEC, HandOverFloor);
        if (moved[i] < 0) {
            const int error = errno;
            closeMoved();
            throw PlatformError(notStarted(error));
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, moved[i], descriptors[i].second);
    // Its own signal handling, whatever the program set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the two sets are disregarded, and the process inherits the signals
    // blocked or ignored here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray program = QFile::encodeName(executable);
    QByteArray name = QFile::encodeName(QFileInfo(executable).fileName());
    // These pointers lead into name and arguments, which must stay unchanged until posix_spawn()
    // returns.
    std::vector<char *> argv{name.data()};
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeMoved();
    if (error != 0)
        throw PlatformError(QStringLiteral("%1 (%2)").arg(notStarted(error), QString::fromLocal8Bit(program)));
    m_pid = pid;
}

EngineChild::~EngineChild()
{
    reap(true);
}

QString EngineChild::reap(bool kill)
{
    // Also guards the kill below: a pid of -1 would signal every process the program is allowed to
    // signal.
    if (m_pid <= 0)
        return {};
    if (kill)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Polled about every millisecond, since waitpid() has no time limit of its own. 0 means
        // still running; an error other than EINTR ends the wait.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR))
            break;
        // SIGKILL cannot be caught or ignored, so the wait after it may block.
        if (done == 0 && waited.elapsed() > EndingMs) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done == 0)
            ::usleep(1000);
    }
    // The system may reuse a reaped pid, so it must not be signalled again.
    m_pid = -1;
    return causeOf(status);
}
