// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

// Where the export commands (a frame, a series) remember their choices
// between runs: the folder last exported to, the format, the JPEG quality,
// the series' own choices.
inline QSettings exportSettings()
{
    return QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira"));
}

// Whether anamorphic video keeps its stored width, as the export dialog
// last chose: the copy commands and the series follow it.
inline bool keptStoredPixels()
{
    return exportSettings().value(QStringLiteral("export/keepStoredPixels"), false).toBool();
}

// The folder remembered under key while it is there; else the user's
// pictures folder; else the video's own.
inline QString rememberedFolder(const QString &key, const QString &videoPath)
{
    QString folder = exportSettings().value(key).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QFileInfo(videoPath).absolutePath();
    }
    return folder;
}
