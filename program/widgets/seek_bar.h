// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QSlider>
#include <optional>
#include <vector>

// The seek bar under the video area: the whole length of the open file, its
// handle at the frame shown. It knows no device: a click on a point asks to
// go to the time there (released), dragging asks for the times it passes
// (dragged) and, where the mouse is let go, for that time (released). It
// takes no keyboard focus and passes keys and the mouse wheel on to the
// window: the seek keys work from every control of the window.
class SeekBar : public QSlider
{
    Q_OBJECT

public:
    explicit SeekBar(QWidget *parent = nullptr);

    // The file's length, in seconds; 0 for no file.
    void setLength(double seconds);
    // Moves the handle to the frame shown, unless the user holds it.
    void showPosition(double seconds);
    // The time at a point of the bar, x in its own coordinates.
    double secondsAt(int x) const;
    // The point of the bar that stands for a time: where the middle of the
    // handle would be.
    int xAt(double seconds) const;

    // The marked range: where its In and Out marks are, in seconds (Out at
    // the end of its frame); either may be missing. Drawn over the groove.
    void setMarks(std::optional<double> in, std::optional<double> out);
    // The scene cuts found in the file (their times), drawn as ticks under
    // the groove; none to clear them.
    void setCuts(std::vector<double> seconds);
    const std::vector<double> &cuts() const { return m_cuts; }

signals:
    void dragged(double seconds);
    void released(double seconds);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Track
    {
        int start = 0; // x of the first value
        int span = 1;  // pixels to the last
        bool upsideDown = false;
    };
    Track track() const;
    int valueAt(int x) const;
    int valueOf(double seconds) const;
    void paintMarks(QPainter &painter) const;
    void paintCuts(QPainter &painter) const;

    std::optional<double> m_markIn;
    std::optional<double> m_markOut;
    std::vector<double> m_cuts;
};
