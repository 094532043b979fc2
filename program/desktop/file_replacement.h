// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/platform_error.h"

#include <QByteArray>
#include <QString>

// Why a file could not be replaced: it could not be created at that place at
// all (message "Cannot create file <path>"), or the writing itself failed
// ("Cannot write file <path>: <cause>"). error is the system's error number,
// for writers that tell the user more.
class FileReplacementError : public PlatformError
{
public:
    enum class Stage { Create, Write };

    FileReplacementError(Stage stage, int error, const QString &path);

    Stage stage() const { return m_stage; }
    int error() const { return m_error; }
    QString path() const { return m_path; }
    // The system's words for error: "Permission denied".
    QString cause() const;

private:
    Stage m_stage;
    int m_error;
    QString m_path;
};

// Puts data in the file at path, whatever it is named, replacing a file of
// that name without a question.
//
// The data is written under a temporary name in the same folder and renamed
// over path only when it is complete and on the disk, so a failure leaves an
// existing file as it was and no stray file behind. A replaced file keeps its
// permissions and, where allowed, its owner. When path is a symbolic link,
// the file it points to is replaced and the link stays.
//
// Throws FileReplacementError:
// - Create when the file cannot be created there: its folder is missing or
//   is not a folder, the folder or the file may not be written (including a
//   read-only existing file, which is never replaced behind the user's
//   back), the name is too long, or path names a folder or another non-file;
// - Write when the writing itself fails, for example on a full disk.
// The path it names is the full path of the name given.
void replaceFileWith(const QString &path, const QByteArray &data);
