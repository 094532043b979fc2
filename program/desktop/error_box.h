// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

// The text the error box shows for an error's message: the message with a
// full stop added when it is not empty and its last character sorts after
// "." (so "Cannot create file /tmp/x.bmp" gets one, "Done." and "Why?" not).
QString errorBoxText(const QString &message);

// Shows the modal error box: the text above, the application title as
// caption, the error icon and one "OK" button.
void showErrorBox(const QString &message);
