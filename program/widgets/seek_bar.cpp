// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/seek_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

// The bar counts in milliseconds: an hour is 3,600,000 of them, well inside
// its range, and a pixel of the bar is always many of them.
SeekBar::SeekBar(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTracking(true);
    setRange(0, 0);
}

void SeekBar::setLength(double seconds)
{
    const double ms = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds * 1000.0, 2e9) : 0.0;
    if (maximum() != int(ms))
        setRange(0, int(ms));
}

void SeekBar::showPosition(double seconds)
{
    if (isSliderDown())
        return;
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, double(maximum())) : 0.0;
    setValue(int(std::lround(ms)));
}

// The stretch the middle of the handle moves along, as the style draws it:
// from origin, span pixels long.
SeekBar::Track SeekBar::track() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return Track{groove.x() + handle.width() / 2, std::max(1, groove.width() - handle.width()), option.upsideDown};
}

// Where the middle of the handle would stand for each value.
int SeekBar::valueAt(int x) const
{
    const Track along = track();
    const int at = std::clamp(x - along.origin, 0, along.span);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), at, along.span, along.upsideDown);
}

double SeekBar::secondsAt(int x) const
{
    return valueAt(x) / 1000.0;
}

int SeekBar::xAt(double seconds) const
{
    const Track along = track();
    const int value = int(std::lround(std::clamp(seconds * 1000.0, 0.0, double(maximum()))));
    return along.origin + QStyle::sliderPositionFromValue(minimum(), maximum(), value, along.span, along.upsideDown);
}

void SeekBar::setCuts(std::vector<double> seconds)
{
    m_cuts = std::move(seconds);
    update();
}

void SeekBar::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    QPainter painter(this);
    paintCuts(painter);
}

// Each cut a short tick at the bottom edge, clear of the handle's middle, in
// the highlight colour.
void SeekBar::paintCuts(QPainter &painter) const
{
    if (m_cuts.empty() || maximum() <= 0)
        return;
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    const int bottom = height() - 1;
    const int top = std::max(0, height() - 5);
    for (const double seconds : m_cuts) {
        const int x = xAt(seconds);
        painter.drawLine(x, top, x, bottom);
    }
}

// A press takes hold of the handle where the mouse is; nothing moves in the
// video until the mouse moves or is let go.
void SeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || maximum() <= 0) {
        event->ignore();
        return;
    }
    setSliderDown(true);
    setSliderPosition(valueAt(qRound(event->position().x())));
    event->accept();
}

void SeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    const int value = valueAt(qRound(event->position().x()));
    if (value != sliderPosition()) {
        setSliderPosition(value);
        emit dragged(value / 1000.0);
    }
    event->accept();
}

void SeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(qRound(event->position().x())));
    setSliderDown(false);
    emit released(sliderPosition() / 1000.0);
    event->accept();
}

// The window's keys (seek keys, the bar's keys, the accelerators) are the
// window's; the bar has none of its own.
void SeekBar::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void SeekBar::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
