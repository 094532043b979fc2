// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "protocol/engine_messages.h"

#include <QString>

class QFileInfo;

// The reasons a media file is refused, in words the user can act on. Each
// names the file by its full path.
namespace MediaRefusals {

// Checks what can be told about a file before the engine sees it: that it
// exists, is a plain readable file and is not empty. Throws PlatformError
// with the reason otherwise.
void checkReadable(const QFileInfo &file);

// Why the engine would not play the file at path, in words: the engine's
// own words go with Other, and are all there is of NotStarted.
QString refused(const QString &path, EngineMessages::Refusal refusal, const QString &engineWords = {});

} // namespace MediaRefusals
