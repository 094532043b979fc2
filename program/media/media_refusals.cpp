// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/media_refusals.h"

#include "program/desktop/platform_error.h"

#include <QFileInfo>

namespace MediaRefusals {

void checkReadable(const QFileInfo &file)
{
    const QString path = file.absoluteFilePath();
    if (!file.exists())
        throw PlatformError(QStringLiteral("The file %1 does not exist").arg(path));
    if (file.isDir())
        throw PlatformError(QStringLiteral("%1 is a folder, not a media file").arg(path));
    // A pipe or a device would keep the engine reading for ever.
    if (!file.isFile())
        throw PlatformError(QStringLiteral("%1 is a device or a pipe, not a media file").arg(path));
    if (!file.isReadable())
        throw PlatformError(QStringLiteral("The file %1 cannot be read: permission denied").arg(path));
    if (file.size() == 0)
        throw PlatformError(QStringLiteral("The file %1 is empty").arg(path));
}

QString loadFailure(const QString &path, LoadFailure failure, const QString &engineWords)
{
    switch (failure) {
    case LoadFailure::UnknownFormat:
        return QStringLiteral("The file %1 is not in a media format that can be played").arg(path);
    case LoadFailure::NothingToPlay:
        if (!engineWords.isEmpty())
            return QStringLiteral("The file %1 holds no picture or sound that can be played: %2").arg(path, engineWords);
        return QStringLiteral("The file %1 holds no picture or sound that can be played: they are damaged, "
                              "of a kind that cannot be decoded, or pictures larger than 8192 x 8192 pixels")
            .arg(path);
    case LoadFailure::LoadingFailed:
        return QStringLiteral("The file %1 could not be loaded: it is damaged or not a media file").arg(path);
    case LoadFailure::NothingInside:
        return QStringLiteral("The file %1 holds nothing to play").arg(path);
    case LoadFailure::Redirect:
        return QStringLiteral("The file %1 is a playlist or a reference to other files; open the media file itself")
            .arg(path);
    case LoadFailure::Other:
        break;
    }
    // The engine says what failed; where it could not, the words say what
    // may have.
    return QStringLiteral("The file %1 could not be opened: %2")
        .arg(path, engineWords.isEmpty() ? QStringLiteral("its contents cannot be read: it is damaged, or its "
                                                          "pictures or sound are coded in a kind that cannot be "
                                                          "decoded")
                                         : engineWords);
}

QString tookTooLong(const QString &path)
{
    return QStringLiteral("The file %1 took too long to open").arg(path);
}

QString noPicture(const QString &path)
{
    return QStringLiteral("The file %1 has no picture that can be shown: its pictures are "
                          "damaged or larger than 8192 x 8192 pixels")
        .arg(path);
}

QString noPictureShown(const QString &path)
{
    return QStringLiteral("The file %1 has no picture that can be shown").arg(path);
}

QString cannotDraw()
{
    return QStringLiteral("The media engine cannot draw pictures");
}

} // namespace MediaRefusals
