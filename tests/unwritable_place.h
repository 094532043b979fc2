// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Places a picture file cannot be saved to, made for real on this machine:
// missing and wrong folders, read-only files and folders, a read-only file
// system and a full disk. Used by the bitmap writer's tests and by the save
// command's tests, which check the same places through the error box.
//
// Each place lives in its own folder (root()) holding an old file, so a test
// can check that a failed save leaves every byte as it was and no stray file
// behind: snapshot() before, release() (which lifts the protection again so
// the folder can be read and removed), snapshot() after.
//
// Read-only protection needs different means for different users: an
// ordinary user is stopped by permission bits, root is not, so as root the
// files and folders get the immutable attribute instead. The read-only file
// system and the full disk are small file systems mounted for the place,
// which needs root, or root of a user namespace (see
// tests/support/privileges.h). Places this user cannot make (mounts outside
// a namespace as an ordinary user, "no rights" for root) report a skip
// reason; their rows run as test entries of their own (rowInThisRun), so the
// test command reports a skip as one.
//
// A place can also be made for an ordinary user's save while the test runs
// as root (byOrdinaryUser): it is then protected by permission bits and owned
// by OrdinaryUser, and the save is made by a process that has become that
// user (saveFrame in the writer's test), or by root held to permission bits
// (WithoutPermissionOverride, in the save command's test).

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

enum class Unwritable {
    FolderGone,         // the file's folder does not exist
    PathIsFolder,       // the name is an existing folder's
    ParentIsFile,       // the "folder" in the path is a file
    ReadOnlyFile,       // an existing file the user may not write
    ReadOnlyFolder,     // an existing, writable file in a folder the user may not write
    NoRights,           // a folder the user may not even look into
    ReadOnlyFileSystem, // an existing file on a file system mounted read-only
    FullDisk,           // an existing file on a file system with no room for the new one
};

// Whether a place of this kind may be skipped for want of rights: every kind
// but the plain wrong paths, unless it is made for an ordinary user's save.
inline bool mayNeedPrivileges(Unwritable kind, bool byOrdinaryUser = false)
{
    return !byOrdinaryUser && kind != Unwritable::FolderGone && kind != Unwritable::PathIsFolder
           && kind != Unwritable::ParentIsFile;
}

// Whether a row belongs to this run: with VIDOMIRA_ROWS=privileged only the
// rows that may need privileges (each run as a test entry of its own, one
// row each, which the test command shows as skipped when it is; see
// tests/CMakeLists.txt), otherwise only the others.
inline bool rowInThisRun(Unwritable kind, bool byOrdinaryUser = false)
{
    return mayNeedPrivileges(kind, byOrdinaryUser)
           == (qEnvironmentVariable("VIDOMIRA_ROWS") == QLatin1String("privileged"));
}

class UnwritablePlace
{
public:
    // The old file every place holds, and the size of a saved 200 x 200 frame.
    static QByteArray oldContent(qsizetype size = 100)
    {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 3);
        return bytes;
    }
    static constexpr qsizetype FrameFileSize = 14 + 40 + 200 * 600;

    // The user "nobody" of Debian and most other systems.
    static constexpr uid_t OrdinaryUser = 65534;

    UnwritablePlace(Unwritable kind, const QString &base, bool byOrdinaryUser = false)
        : m_root(base + QStringLiteral("/place"))
    {
        QDir().mkpath(m_root);
        const bool runAsRoot = ::geteuid() == 0;
        const bool root = runAsRoot && !byOrdinaryUser;
        switch (kind) {
        case Unwritable::FolderGone:
            writeOld(m_root + "/old.bmp");
            m_target = m_root + "/gone/picture.bmp";
            break;
        case Unwritable::PathIsFolder:
            writeOld(m_root + "/old.bmp");
            QDir().mkpath(m_root + "/folder.bmp");
            m_target = m_root + "/folder.bmp";
            break;
        case Unwritable::ParentIsFile:
            writeOld(m_root + "/old.bmp");
            m_target = m_root + "/old.bmp/picture.bmp";
            break;
        case Unwritable::ReadOnlyFile:
            m_target = m_root + "/old.bmp";
            writeOld(m_target);
            protect([this, root] {
                if (root)
                    setImmutable(m_target);
                else
                    setMode(m_target, 0444);
            });
            break;
        case Unwritable::ReadOnlyFolder:
            QDir().mkpath(m_root + "/shut");
            m_target = m_root + "/shut/old.bmp";
            writeOld(m_target);
            protect([this, root] {
                if (root)
                    setImmutable(m_root + "/shut");
                else
                    setMode(m_root + "/shut", 0555);
            });
            break;
        case Unwritable::NoRights:
            QDir().mkpath(m_root + "/private");
            m_target = m_root + "/private/old.bmp";
            writeOld(m_target);
            if (root)
                m_skipReason = QStringLiteral("root has every right; the bitmap writer's "
                                              "test tries this place as an ordinary user");
            else
                protect([this] { setMode(m_root + "/private", 0); });
            break;
        case Unwritable::ReadOnlyFileSystem:
            if (!root) {
                m_skipReason = QStringLiteral("mounting a file system needs root");
                break;
            }
            mountTmpfs(m_root + "/media", "size=1m");
            m_target = m_root + "/media/old.bmp";
            writeOld(m_target);
            protect([this] {
                if (::mount(nullptr, QFile::encodeName(m_mount).constData(), nullptr,
                            MS_REMOUNT | MS_RDONLY, "size=1m") != 0)
                    m_skipReason = reason("cannot remount read-only");
            });
            break;
        case Unwritable::FullDisk:
            m_cause = QStringLiteral("No space left on device");
            if (!root) {
                m_skipReason = QStringLiteral("mounting a small file system needs root");
                break;
            }
            // Room for the old frame file and a little more, not for a second one.
            mountTmpfs(m_root + "/disk", "size=160k");
            m_target = m_root + "/disk/old.bmp";
            if (m_skipReason.isEmpty())
                writeOld(m_target, FrameFileSize);
            break;
        }
        if (!m_skipReason.isEmpty() || !m_setupError.isEmpty())
            return;
        if (runAsRoot && byOrdinaryUser) {
            ::chmod(QFile::encodeName(base).constData(), 0755);
            giveToOrdinaryUser(m_root);
            QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                giveToOrdinaryUser(it.next());
        }
        m_before = snapshot();
        for (const auto &step : std::as_const(m_protection))
            step();
    }

    ~UnwritablePlace()
    {
        release();
        if (!m_mount.isEmpty())
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }

    UnwritablePlace(const UnwritablePlace &) = delete;
    UnwritablePlace &operator=(const UnwritablePlace &) = delete;

    // Non-empty when this machine or user cannot make the place.
    QString skipReason() const { return m_skipReason; }
    // Non-empty when making the place went wrong where it should not have.
    QString setupError() const { return m_setupError; }

    QString root() const { return m_root; }
    QString target() const { return m_target; }

    // The message of the failed save: the writing failed with its cause, or
    // the file could not be created at all.
    QString expectedMessage() const
    {
        if (!m_cause.isEmpty())
            return QStringLiteral("Cannot write file %1: %2").arg(m_target, m_cause);
        return QStringLiteral("Cannot create file %1").arg(m_target);
    }

    // Lifts the protection: clears the immutable attribute, gives the modes
    // back, remounts read-write. Safe to call more than once.
    void release()
    {
        for (const QString &path : std::as_const(m_immutable))
            changeImmutable(path, false);
        m_immutable.clear();
        for (auto it = m_modes.cbegin(); it != m_modes.cend(); ++it)
            ::chmod(QFile::encodeName(it.key()).constData(), it.value());
        m_modes.clear();
    }

    // Every entry under the place's folder, hidden ones included: a file's
    // content, or "<folder>".
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> entries;
        QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                entries.insert(path, "<folder>");
            } else {
                QFile file(path);
                entries.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                    : QByteArray("<unreadable>"));
            }
        }
        return entries;
    }

    // The folder as it was when the place was made.
    QMap<QString, QByteArray> before() const { return m_before; }

private:
    // Applied once the folder's contents have been recorded.
    void protect(std::function<void()> step) { m_protection.append(std::move(step)); }

    void writeOld(const QString &path, qsizetype size = 100)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(oldContent(size)) != size || !file.flush())
            m_setupError = QStringLiteral("cannot write the old file %1: %2")
                               .arg(path, file.errorString());
    }

    static void giveToOrdinaryUser(const QString &path)
    {
        if (::lchown(QFile::encodeName(path).constData(), OrdinaryUser, OrdinaryUser) != 0)
            qWarning("cannot give %s to the ordinary user", qPrintable(path));
    }

    void setMode(const QString &path, mode_t mode)
    {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            m_modes.insert(path, status.st_mode & 07777);
        ::chmod(QFile::encodeName(path).constData(), mode);
    }

    void setImmutable(const QString &path)
    {
        if (changeImmutable(path, true))
            m_immutable.append(path);
        else
            m_skipReason = reason("this file system or user cannot set the immutable attribute");
    }

    static bool changeImmutable(const QString &path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    void mountTmpfs(const QString &path, const char *options)
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options) == 0)
            m_mount = path;
        else
            m_skipReason = reason("cannot mount a tmpfs");
    }

    static QString reason(const char *what)
    {
        return QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    }

    QString m_root;
    QString m_target;
    QString m_cause;
    QList<std::function<void()>> m_protection;
    QString m_skipReason;
    QString m_setupError;
    QString m_mount;
    QStringList m_immutable;
    QMap<QString, mode_t> m_modes;
    QMap<QString, QByteArray> m_before;
};
