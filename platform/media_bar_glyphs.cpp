// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/media_bar_glyphs.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Paints the media bar's button pictures in code, with no image files, and gives the text name of
// each button. Each call draws one glyph on a fresh transparent 16 x 16 pixmap and wraps it in an
// icon; nothing is cached or shared between calls. The shapes use fixed coordinates within that
// square, so changing the size alone would not scale them.
constexpr int GlyphSize = 16;

// The flat side stands at one x bound and the tip at the other, halfway down at y = 8; pen and
// brush are whatever the caller has set.
void triangle(QPainter &p, qreal left, qreal right, bool pointsRight)
{
    const qreal tip = pointsRight ? right : left;
    const qreal base = pointsRight ? left : right;
    p.drawPolygon(QPolygonF{QPointF(base, 3), QPointF(tip, 8), QPointF(base, 13)});
}

} // namespace

QIcon mediaButtonGlyph(MediaButton button)
{
    QPixmap pixmap(GlyphSize, GlyphSize);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 0.8));

    // A value with no case here yields a blank icon.
    switch (button) {
    case MediaButton::Play:
        p.setBrush(QColor(0x2e, 0xa0, 0x43));
        triangle(p, 4, 13, true);
        break;
    case MediaButton::Pause:
        p.setBrush(QColor(0xe0, 0xb0, 0x20));
        p.drawRect(QRectF(4, 3, 3, 10));
        p.drawRect(QRectF(9, 3, 3, 10));
        break;
    case MediaButton::Stop:
        p.setBrush(QColor(0xc8, 0x32, 0x2d));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    case MediaButton::Next:
        p.setBrush(QColor(0x2f, 0x6d, 0xc0));
        triangle(p, 2, 8, true);
        triangle(p, 7, 13, true);
        p.drawRect(QRectF(12.5, 3, 1.5, 10));
        break;
    // Next mirrored about x = 8: its triangle from 2 to 8 becomes 8 to 14, its bar from 12.5 to 14
    // becomes 2 to 3.5.
    case MediaButton::Prev:
        p.setBrush(QColor(0x2f, 0x6d, 0xc0));
        p.drawRect(QRectF(2, 3, 1.5, 10));
        triangle(p, 3, 9, false);
        triangle(p, 8, 14, false);
        break;
    case MediaButton::Step:
        p.setBrush(QColor(0x3a, 0x9a, 0xb8));
        triangle(p, 4, 10, true);
        p.drawRect(QRectF(10.5, 3, 2, 10));
        break;
    case MediaButton::Back:
        p.setBrush(QColor(0x3a, 0x9a, 0xb8));
        p.drawRect(QRectF(3.5, 3, 2, 10));
        triangle(p, 6, 12, false);
        break;
    case MediaButton::Record:
        p.setBrush(QColor(0xd8, 0x20, 0x20));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case MediaButton::Eject:
        p.setBrush(QColor(0x60, 0x60, 0x70));
        // Points up, which triangle() cannot do.
        p.drawPolygon(QPolygonF{QPointF(3, 9), QPointF(8, 3), QPointF(13, 9)});
        p.drawRect(QRectF(3, 11, 10, 2));
        break;
    }
    // Painting ends before the icon takes its copy of the pixmap.
    p.end();
    return QIcon(pixmap);
}

QString mediaButtonName(MediaButton button)
{
    switch (button) {
    case MediaButton::Play: return QStringLiteral("Play");
    case MediaButton::Pause: return QStringLiteral("Pause");
    case MediaButton::Stop: return QStringLiteral("Stop");
    case MediaButton::Next: return QStringLiteral("Next");
    case MediaButton::Prev: return QStringLiteral("Prev");
    case MediaButton::Step: return QStringLiteral("Step");
    case MediaButton::Back: return QStringLiteral("Back");
    case MediaButton::Record: return QStringLiteral("Record");
    case MediaButton::Eject: return QStringLiteral("Eject");
    }
    // Reached only by a value outside the cases above; gives a null string.
    return {};
}
