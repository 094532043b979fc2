// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// The nine buttons of the media-player bar, in the order they stand.
enum class MediaButton { Play, Pause, Stop, Next, Prev, Step, Back, Record, Eject };
inline constexpr int MediaButtonCount = 9;

// The coloured picture on a media-player bar button; Qt greys it out by
// itself while the button is disabled.
QIcon mediaButtonGlyph(MediaButton button);

// The button's name, for its tooltip.
QString mediaButtonName(MediaButton button);
