// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/picture_box.h"

#include <QPainter>

// Stores one picture and the stretch setting, and paints from them when asked. The setters only
// store and call update, which queues a repaint, so several changes in a row can end in a single
// paintEvent.
PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
}

void PictureBox::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void PictureBox::clear()
{
    m_picture = QImage();
    update();
}

void PictureBox::setStretch(bool on)
{
    m_stretch = on;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    // Nothing is drawn after clear.
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    if (m_stretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), m_picture);
    } else {
        // Pixel for pixel: a captured frame must show exactly as captured.
        painter.drawImage(QRect(QPoint(0, 0), m_picture.size()), m_picture);
    }
}
