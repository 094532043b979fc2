// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString messageFor(FileReplacementError::Stage stage, int error, const QString &path)
{
    if (stage == FileReplacementError::Stage::Create)
        return QStringLiteral("Cannot create file %1").arg(path);
    const std::string cause = std::generic_category().message(error);
    return QStringLiteral("Cannot write file %1: %2").arg(path, QString::fromLocal8Bit(cause.c_str()));
}

} // namespace

FileReplacementError::FileReplacementError(Stage stage, int error, const QString &path)
    : PlatformError(messageFor(stage, error, path)), m_stage(stage), m_error(error), m_path(path)
{
}

QString FileReplacementError::cause() const
{
    return QString::fromLocal8Bit(std::generic_category().message(m_error).c_str());
}

namespace {

// The file cannot be made at that place at all.
[[noreturn]] void failCreate(const QString &path, int error)
{
    throw FileReplacementError(FileReplacementError::Stage::Create, error, path);
}

// The file could be made but not written to the end.
[[noreturn]] void failWrite(const QString &path, int error)
{
    throw FileReplacementError(FileReplacementError::Stage::Write, error, path);
}

// Sorts an error of creating, checking or renaming the file: the ones about
// the place (rights, missing or wrong folders, read-only media) mean the file
// cannot be created there; the rest (full disk, input/output error) are
// failures of the writing.
[[noreturn]] void fail(const QString &path, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
        failCreate(path, error);
    default:
        failWrite(path, error);
    }
}

std::string folderOf(const std::string &name)
{
    const auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

std::string baseOf(const std::string &name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name the file really has: symbolic links followed to their end, so
// that a link stays a link and the file it points to is the one replaced.
// exists tells whether that file is there; if so, status describes it.
struct Target
{
    std::string name;
    bool exists = false;
    struct stat status = {};
};

Target resolve(const std::string &given, const QString &path)
{
    Target target{given};
    for (int hops = 0;; ++hops) {
        if (::lstat(target.name.c_str(), &target.status) != 0) {
            if (errno == ENOENT)
                return target; // a new file; a missing folder shows when it is made
            fail(path, errno);
        }
        if (!S_ISLNK(target.status.st_mode)) {
            target.exists = true;
            return target;
        }
        if (hops == 40)
            failCreate(path, ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.name.c_str(), link.data(), link.size());
        if (length < 0)
            fail(path, errno);
        link.resize(std::size_t(length));
        target.name = link.starts_with('/') ? link : folderOf(target.name) + '/' + link;
    }
}

// Makes a new empty file under a name no other file has, in the folder and
// with the name of the target behind a dot, so that one left by a crash is
// hidden and shows where it came from. Returns its descriptor.
int createTemporary(const Target &target, const QString &path, std::string &temporaryName)
{
    const std::string prefix =
        folderOf(target.name) + "/." + baseOf(target.name).substr(0, 200) + '.';
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName = prefix;
        for (int i = 0; i < 8; ++i)
            temporaryName += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        // 0666 less the user's umask, as any new file of the user's gets.
        const int fd = ::open(temporaryName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            fail(path, errno);
    }
    failCreate(path, EEXIST);
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Puts data in the file at given (a native path) so that the file is either
// the complete new data or as it was before.
void replaceFile(const std::string &given, const QString &path, const QByteArray &data)
{
    if (baseOf(given).empty())
        failCreate(path, EISDIR); // a name ending in "/" is a folder's
    const Target target = resolve(given, path);

    if (target.exists) {
        // Only a plain file is replaced: a folder, a device or a pipe is not
        // a picture file.
        if (!S_ISREG(target.status.st_mode))
            failCreate(path, S_ISDIR(target.status.st_mode) ? EISDIR : EINVAL);
        // A file the user may not write (read-only, immutable, on read-only
        // media) would be written over in place by nothing: renaming over it
        // would defeat the protection, so it counts as not creatable.
        if (::faccessat(AT_FDCWD, target.name.c_str(), W_OK, AT_EACCESS) != 0)
            fail(path, errno);
    }

    std::string temporaryName;
    const int fd = createTemporary(target, path, temporaryName);
    const auto abandon = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temporaryName.c_str());
        failWrite(path, error);
    };

    if (target.exists) {
        // The replacement keeps the replaced file's permissions and, where
        // the system lets us, its owner and group.
        // Giving a file away is not allowed to every user: then it is ours.
        const bool otherOwner =
            target.status.st_uid != ::geteuid() || target.status.st_gid != ::getegid();
        if (otherOwner && ::fchown(fd, target.status.st_uid, target.status.st_gid) != 0)
            errno = 0;
        ::fchmod(fd, target.status.st_mode & 0777);
    }

    if (!writeAll(fd, data) || ::fsync(fd) != 0)
        abandon(errno, true);
    if (::close(fd) != 0)
        abandon(errno, false);

    if (::rename(temporaryName.c_str(), target.name.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.c_str());
        fail(path, error);
    }

    // Makes the new name itself durable. The file is complete either way, so
    // a failure here is not one of the save.
    const int folder = ::open(folderOf(target.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

void replaceFileWith(const QString &path, const QByteArray &data)
{
    if (path.isEmpty())
        failCreate(path, ENOENT);
    const QString fullPath =
        QFileInfo(path).isAbsolute() ? path : QDir::current().absoluteFilePath(path);
    replaceFile(QFile::encodeName(fullPath).toStdString(), fullPath, data);
}
