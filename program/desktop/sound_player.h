// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// Plays a sound file and returns only when it has finished; the calling
// thread (the GUI thread, for the program's commands) waits meanwhile.
// The file is looked up by its name as given. When it cannot be found or
// played, the desktop's default event sound of the freedesktop sound theme
// plays instead. Without a sound device or sound server nothing plays and
// the call returns at once; a sound that never reports its end is given up
// after 30 seconds. The result says which sound was played to its end.
enum class SoundPlayed { File, DefaultSound, Nothing };
SoundPlayed playSoundSync(const QString &path);
