// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// The application title: the executable's file name without its folder, cut
// before its first ".", every letter after the first in lower case. It
// captions the farewell box and every error box.
QString titleFromExecutableName(const QString &fileName);

// The title of the running program, from its own executable.
QString applicationTitle();
