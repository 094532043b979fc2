// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of a series export: frames done of the total, the last
// frame written (small), the time left, and Cancel. It is not modal: the
// window goes on working beside it. Cancel (or closing it) asks to stop once;
// whoever runs the series closes it when the series has ended.
class SeriesProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SeriesProgressDialog(const QString &videoName, QWidget *parent = nullptr);

    // The frames are chosen: total of them; the clock for the time left starts.
    void start(qint64 total);
    // done of them done; picture, when not null, the last one written.
    void step(qint64 done, const QImage &picture);

signals:
    void cancelRequested();

protected:
    void reject() override;

private:
    QLabel *m_text;
    QProgressBar *m_bar;
    QLabel *m_picture;
    QPushButton *m_cancel;
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    bool m_cancelled = false;
};
