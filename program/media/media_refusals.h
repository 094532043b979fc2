// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class QFileInfo;

// The reasons a media file is refused, in words the user can act on. Each
// names the file by its full path.
namespace MediaRefusals {

// Checks what can be told about a file before the engine sees it: that it
// exists, is a plain readable file and is not empty. Throws PlatformError
// with the reason otherwise.
void checkReadable(const QFileInfo &file);

// What the engine found when it would not play a file.
enum class LoadFailure {
    UnknownFormat,  // no reader knows the format
    NothingToPlay,  // no picture or sound it can decode
    LoadingFailed,  // damaged, or not a media file
    NothingInside,  // ended without error and without anything to play
    Redirect,       // a playlist or a reference to other files
    Other,          // anything else; the engine's own words go with it
};
QString loadFailure(const QString &path, LoadFailure failure, const QString &engineWords = {});

QString tookTooLong(const QString &path);
QString noPicture(const QString &path);
QString noPictureShown(const QString &path);
QString cannotDraw();

} // namespace MediaRefusals
