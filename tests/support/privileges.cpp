// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/privileges.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// These are capabilities 1, 2 and 3, so the mask is 2 + 4 + 8 = 14 and lies wholly in the first
// 32-bit word, data[0].
constexpr unsigned PermissionOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    // Version 3 spreads 64 capabilities over two structures, hence the array of two; pid 0 means
    // the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

WithoutPermissionOverride::WithoutPermissionOverride()
{
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data, false))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // Only the effective set loses the bits. The permitted set keeps them, and without that the
    // destructor could not raise them again.
    data[0].effective &= ~PermissionOverrides;
    m_active = capabilities(data, true);
}

WithoutPermissionOverride::~WithoutPermissionOverride()
{
    if (!m_active)
        return;
    // capset writes all the sets at once, so the current ones are read first and only the
    // effective words are put back. This must happen on the thread that ran the constructor.
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data, false))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    capabilities(data, true);
}

QString runAsNamespaceRoot(const std::function<QString()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<no pipe>");
    // Read before unshare(): in a new user namespace with no mapping yet, the ids would no longer
    // read as the outer ones.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The child of a fork has one thread, as a new user namespace needs.
        QByteArray result;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            // The kernel lets an ordinary user write gid_map only after setgroups is denied. For
            // user 1000 the map is "0 1000 1": id 0 inside is 1000 outside, for one id.
            result = QByteArray("<no user namespace here: ") + std::strerror(errno) + '>';
        } else if (!writeProcFile("/proc/self/setgroups", "deny")
                   || !writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
                   || !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            // Made private recursively, so that what work mounts does not spread to the namespace
            // the parent lives in.
            result = "<cannot map this user to root of the namespace>";
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            result = QByteArray("<cannot make the mounts private: ") + std::strerror(errno) + '>';
        } else {
            result = work().toUtf8();
        }
        // The exit code is 0 only if the whole result was sent. _exit() skips the exit handlers
        // and static destructors copied from the parent.
        const bool sent = ::write(channel[1], result.constData(), size_t(result.size())) == result.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[512];
    ssize_t got;
    // Reading ends when no write end is open, so the parent closed its own above. It reads before
    // waiting, since a child with a result larger than the pipe holds would otherwise block for
    // good.
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    // A failed fork ends here too: with no child to hold the write end, the loop above stopped at
    // once.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<the child in the user namespace did not finish>");
    return QString::fromUtf8(result);
}
