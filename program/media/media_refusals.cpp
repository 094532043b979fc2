// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/media/media_refusals.h"

#include "program/desktop/platform_error.h"
#include "protocol/decode_limits.h"

#include <QFileInfo>

namespace MediaRefusals {

// Puts the reasons a media file cannot be played into sentences, in two stages. checkReadable asks
// only the file system and throws at the first test that fails, so each test can rely on the ones
// before it. refused takes the engine's refusal instead and returns its sentence rather than
// throwing it. Neither keeps any state.
void checkReadable(const QFileInfo &file)
{
    const QString path = file.absoluteFilePath();
    // Must come first: a missing path is neither a folder nor a plain file, so the later tests
    // would call it a device or a pipe.
    if (!file.exists())
        throw PlatformError(QStringLiteral("The file %1 does not exist").arg(path));
    if (file.isDir())
        throw PlatformError(QStringLiteral("%1 is a folder, not a media file").arg(path));
    // A pipe or a device would keep the engine reading for ever.
    if (!file.isFile())
        throw PlatformError(QStringLiteral("%1 is a device or a pipe, not a media file").arg(path));
    if (!file.isReadable())
        throw PlatformError(QStringLiteral("The file %1 cannot be read: permission denied").arg(path));
    // Stands last because a size of 0 means "empty" only for a plain file that exists; QFileInfo
    // gives 0 for a missing one too.
    if (file.size() == 0)
        throw PlatformError(QStringLiteral("The file %1 is empty").arg(path));
}

namespace {

// The pictures the engine refuses to decode (protocol/decode_limits.h).
QString largerThanDecoded()
{
    // One arg call fills both %1 places, so a limit of 100 would read "100 x 100".
    return QStringLiteral("larger than %1 x %1 pixels").arg(DecodeLimits::MostPictureSide);
}

} // namespace

QString refused(const QString &path, EngineMessages::Refusal refusal, const QString &engineWords)
{
    using EngineMessages::Refusal;
    switch (refusal) {
    case Refusal::UnknownFormat:
        return QStringLiteral("The file %1 is not in a media format that can be played").arg(path);
    case Refusal::NothingToPlay:
        // The engine's own words win over the guessed causes below. Both texts go in by a single
        // arg call, so a "%2" inside the file's name is not taken for a place to fill.
        if (!engineWords.isEmpty())
            return QStringLiteral("The file %1 holds no picture or sound that can be played: %2").arg(path, engineWords);
        return QStringLiteral("The file %1 holds no picture or sound that can be played: they are damaged, "
                              "of a kind that cannot be decoded, or pictures %2")
            .arg(path, largerThanDecoded());
    case Refusal::LoadingFailed:
        return QStringLiteral("The file %1 could not be loaded: it is damaged or not a media file").arg(path);
    case Refusal::NothingInside:
        return QStringLiteral("The file %1 holds nothing to play").arg(path);
    case Refusal::Redirect:
        return QStringLiteral("The file %1 is a playlist or a reference to other files; open the media file itself")
            .arg(path);
    case Refusal::TookTooLong:
        return QStringLiteral("The file %1 took too long to open").arg(path);
    case Refusal::NoPicture:
        return QStringLiteral("The file %1 has no picture that can be shown: its pictures are "
                              "damaged or %2")
            .arg(path, largerThanDecoded());
    case Refusal::NoPictureShown:
        return QStringLiteral("The file %1 has no picture that can be shown").arg(path);
    case Refusal::CannotDraw:
        return QStringLiteral("The media engine cannot draw pictures");
    case Refusal::NotStarted:
        // Passed on as it came, without the path; empty words give an empty sentence.
        return engineWords;
    case Refusal::Other:
        // Leaves the switch for the general sentence below, the one case that does not return by
        // itself.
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

} // namespace MediaRefusals
