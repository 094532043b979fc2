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
    if (!isSliderDown())
        setValue(valueOf(seconds));
}

int SeekBar::valueOf(double seconds) const
{
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, double(maximum())) : 0.0;
    return int(std::lround(ms));
}

// Where the middle of the handle stands for the first value, and how far it
// travels to the last, as the style draws it.
SeekBar::Track SeekBar::track() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return {groove.x() + handle.width() / 2, std::max(1, groove.width() - handle.width()), option.upsideDown};
}

int SeekBar::valueAt(int x) const
{
    const Track at = track();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x - at.start, 0, at.span), at.span,
                                           at.upsideDown);
}

double SeekBar::secondsAt(int x) const
{
    return valueAt(x) / 1000.0;
}

int SeekBar::xAt(double seconds) const
{
    const Track at = track();
    return at.start + QStyle::sliderPositionFromValue(minimum(), maximum(), valueOf(seconds), at.span, at.upsideDown);
}

void SeekBar::setMarks(std::optional<double> in, std::optional<double> out)
{
    if (in == m_markIn && out == m_markOut)
        return;
    m_markIn = in;
    m_markOut = out;
    update();
}

void SeekBar::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    QPainter painter(this);
    paintMarks(painter);
    paintCuts(painter);
}

void SeekBar::setCuts(std::vector<double> seconds)
{
    m_cuts = std::move(seconds);
    update();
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

// The marked range: a band along the groove from In to Out (to the end or
// from the start where one of them is missing), and each mark as a bracket
// standing over it, [ for In and ] for Out, so either shows alone too.
void SeekBar::paintMarks(QPainter &painter) const
{
    if ((!m_markIn && !m_markOut) || maximum() <= 0)
        return;
    const int left = xAt(m_markIn.value_or(0.0));
    const int right = xAt(m_markOut.value_or(maximum() / 1000.0));
    const QColor colour = palette().color(QPalette::Highlight);
    QColor band = colour;
    band.setAlpha(90);
    const int middle = height() / 2;
    painter.fillRect(QRect(QPoint(left, middle - 3), QPoint(right, middle + 2)), band);
    painter.setPen(QPen(colour, 2));
    const int top = 1;
    const int bottom = height() - 2;
    const auto bracket = [&](int x, int towards) {
        painter.drawLine(x, top, x, bottom);
        painter.drawLine(x, top, x + towards * 3, top);
        painter.drawLine(x, bottom, x + towards * 3, bottom);
    };
    if (m_markIn)
        bracket(left, 1);
    if (m_markOut)
        bracket(right, -1);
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
