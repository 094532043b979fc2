// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/picture_writer.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The names and the labels of exported frames, one place for the window's
// Export frame, its series and the command line, so that the same frame
// gets the same file whichever way it was asked for.
//
// A name template holds fields in braces:
//   {name}      the video file's name without its extension
//   {frame}     the frame's number; {frame:06} padded with zeros to 6 digits
//   {time}      the frame's time, 00-01-23.040 (dashes: a colon is no good
//               in a name on every file system)
//   {ext}       the picture format's extension (png, jpg, webp, tiff, bmp)
// and "{{" and "}}" for braces themselves.

// clip_00-00-01.480_f37.png: {name}_{time}_f{frame}.{ext}
QString defaultNameTemplate();
// clip_sheet.png: {name}_sheet.{ext}, a contact sheet's
QString defaultSheetNameTemplate();

// Why the template cannot make names, or nothing when it can: an unknown or
// unclosed field, a slash (the folder is given apart), nothing that tells
// frames apart (neither {frame} nor {time}) when the template names many
// files (not for one, a contact sheet's).
std::optional<QString> nameTemplateProblem(const QString &nameTemplate, bool manyFiles = true);

// The file name (no folder) the template gives the frame of videoPath shown
// at seconds, in format. The template must have no problem.
QString exportName(const QString &nameTemplate, const QString &videoPath, qint64 frame, double seconds,
                   PictureFormat format);

// The formats as the export dialogs list them, PNG first: "PNG picture
// (*.png)", "JPEG picture (*.jpg *.jpeg)", ...
QStringList pictureFilters();
QString pictureFilter(PictureFormat format);
// The format of an entry of that list; PNG for any other text.
PictureFormat pictureFormatOfFilter(const QString &filter);

// The labels written inside an exported frame's file.
PictureLabels exportLabels(const QString &videoPath, qint64 frame, double seconds);
