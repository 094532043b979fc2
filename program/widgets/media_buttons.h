// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// The nine buttons of the media-player bar, in the order they stand.
enum class MediaButton { Play, Pause, Stop, Next, Prev, Step, Back, Record, Eject };
inline constexpr int MediaButtonCount = 9;

class QPainter;

// Everything that tells one button of the bar from another, in one row of
// the bar's table (media_buttons.cpp).
struct MediaButtonInfo
{
    // The button's object name, the start of its tooltip.
    const char *name;
    // Draws the coloured picture on a 16 x 16 pixmap.
    void (*drawGlyph)(QPainter &painter);
    // The whole tooltip: the name, what the button does and its key.
    const char *tooltip;
    // The key that presses it from the window (Qt::Key), or 0 for none.
    // Play and Pause share P: it presses whichever of the two is on.
    int key;
};

const MediaButtonInfo &mediaButtonInfo(MediaButton button);

// The button's object name ("Play", "Pause" ...).
QString mediaButtonName(MediaButton button);

// The coloured picture on a media-player bar button; Qt greys it out by
// itself while the button is disabled.
QIcon mediaButtonGlyph(MediaButton button);
