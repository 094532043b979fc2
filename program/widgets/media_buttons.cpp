// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/media_buttons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Draws the bar's glyphs and holds the table that ties each button to its words, key and drawing
// function. mediaButtonInfo finds a row, and the name and the icon are both made from that row.
// The drawing functions set only the brush: outline and antialiasing come from mediaButtonGlyph,
// and their coordinates are fixed numbers that fit this size.
constexpr int GlyphSize = 16;

// left and right are the edges whichever way it points; pointsRight only chooses which of them
// holds the tip. With 3, 9 and false, the tip is at x = 3 and the upright side at x = 9.
void triangle(QPainter &p, qreal left, qreal right, bool pointsRight)
{
    const qreal tip = pointsRight ? right : left;
    const qreal base = pointsRight ? left : right;
    p.drawPolygon(QPolygonF{QPointF(base, 3), QPointF(tip, 8), QPointF(base, 13)});
}

void drawPlay(QPainter &p)
{
    p.setBrush(QColor(0x2e, 0xa0, 0x43));
    triangle(p, 4, 13, true);
}

void drawPause(QPainter &p)
{
    p.setBrush(QColor(0xe0, 0xb0, 0x20));
    p.drawRect(QRectF(4, 3, 3, 10));
    p.drawRect(QRectF(9, 3, 3, 10));
}

void drawStop(QPainter &p)
{
    p.setBrush(QColor(0xc8, 0x32, 0x2d));
    p.drawRect(QRectF(3.5, 3.5, 9, 9));
}

void drawNext(QPainter &p)
{
    p.setBrush(QColor(0x2f, 0x6d, 0xc0));
    triangle(p, 2, 8, true);
    // Starts at 7, one unit before the first triangle's tip at 8, so the two overlap.
    triangle(p, 7, 13, true);
    p.drawRect(QRectF(12.5, 3, 1.5, 10));
}

void drawPrev(QPainter &p)
{
    p.setBrush(QColor(0x2f, 0x6d, 0xc0));
    p.drawRect(QRectF(2, 3, 1.5, 10));
    triangle(p, 3, 9, false);
    triangle(p, 8, 14, false);
}

void drawStep(QPainter &p)
{
    p.setBrush(QColor(0x3a, 0x9a, 0xb8));
    triangle(p, 4, 10, true);
    p.drawRect(QRectF(10.5, 3, 2, 10));
}

// The glyph of drawStep mirrored about x = 8: its bar at 10.5 to 12.5 becomes 3.5 to 5.5.
void drawBack(QPainter &p)
{
    p.setBrush(QColor(0x3a, 0x9a, 0xb8));
    p.drawRect(QRectF(3.5, 3, 2, 10));
    triangle(p, 6, 12, false);
}

void drawRecord(QPainter &p)
{
    p.setBrush(QColor(0xd8, 0x20, 0x20));
    p.drawEllipse(QRectF(3, 3, 10, 10));
}

void drawEject(QPainter &p)
{
    p.setBrush(QColor(0x60, 0x60, 0x70));
    p.drawPolygon(QPolygonF{QPointF(3, 9), QPointF(8, 3), QPointF(13, 9)});
    p.drawRect(QRectF(3, 11, 10, 2));
}

// In the order of MediaButton.
const MediaButtonInfo Buttons[MediaButtonCount] = {
    {"Play", drawPlay, "Play (key P; P again pauses)", Qt::Key_P},
    {"Pause", drawPause, "Pause (press again to go on; key P)", Qt::Key_P},
    {"Stop", drawStop, "Stop", 0},
    {"Next", drawNext, "Next: to the last frame (key End)", Qt::Key_End},
    {"Prev", drawPrev, "Prev: to the first frame (key Home)", Qt::Key_Home},
    {"Step", drawStep, "Step: one frame forward (key .)", Qt::Key_Period},
    {"Back", drawBack, "Back: one frame back (key ,)", Qt::Key_Comma},
    {"Record", drawRecord, "Record (a video file cannot be recorded into)", 0},
    {"Eject", drawEject, "Eject (a video file cannot be ejected)", 0},
};

} // namespace

const MediaButtonInfo &mediaButtonInfo(MediaButton button)
{
    // The enum's value is the row index and is not checked, so a new button needs its row at the
    // same place in the table.
    return Buttons[int(button)];
}

QString mediaButtonName(MediaButton button)
{
    return QString::fromLatin1(mediaButtonInfo(button).name);
}

QIcon mediaButtonGlyph(MediaButton button)
{
    QPixmap pixmap(GlyphSize, GlyphSize);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 0.8));
    mediaButtonInfo(button).drawGlyph(p);
    // Ends the painting before the icon takes the pixmap; the painter would otherwise stay active
    // on it until the function is left.
    p.end();
    return QIcon(pixmap);
}
