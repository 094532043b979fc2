// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "protocol/engine_messages.h"

#include <QString>

// Why the engine could not start or open a file, for the program to put in
// words: the engine does not know the file's name. Thrown by the engine's
// parts (the core, the renderer, the open handshake) and sent to the
// program as a Refused message. nothingDecodable: the engine's own reader
// found nothing it can decode in a file that may hold it, and another
// reader may find it; soundPlays: the file's sound plays, only its pictures
// were not found.
struct EngineRefusal
{
    EngineMessages::Refusal refusal;
    QString words = {};
    bool nothingDecodable = false;
    bool soundPlays = false;
};
