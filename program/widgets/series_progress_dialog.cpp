// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/series_progress_dialog.h"

#include "program/export/series_export.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows how far a series export has come and passes on the wish to stop it. The dialog starts with
// a busy bar; start() sets the total and the clock, and each step() then updates the bar, the
// picture and the estimate. Once reject() has set m_cancelled, step() changes nothing more, so the
// note about stopping stays up.
constexpr int PictureWidth = 160;
constexpr int PictureHeight = 120;

} // namespace

SeriesProgressDialog::SeriesProgressDialog(const QString &videoName, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VidomiraSeriesProgress"));
    setWindowTitle(QStringLiteral("Exporting frames of %1").arg(videoName));
    setModal(false);

    m_text = new QLabel(QStringLiteral("Reading the frame times of %1…").arg(videoName), this);
    m_text->setObjectName(QStringLiteral("SeriesProgressText"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("SeriesProgressBar"));
    m_bar->setRange(0, 0); // busy until the frames are chosen
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("SeriesProgressPicture"));
    // A fixed size keeps the layout still while pictures of other shapes come in.
    m_picture->setFixedSize(PictureWidth, PictureHeight);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setAccessibleName(QStringLiteral("The last frame written"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("SeriesCancel"));
    m_cancel->setToolTip(QStringLiteral("Stop before the next frame; the files written are kept"));
    // The button takes the same way as Escape and closing the window, which QDialog also leads to
    // reject().
    connect(m_cancel, &QPushButton::clicked, this, &SeriesProgressDialog::reject);

    auto *side = new QVBoxLayout;
    side->addWidget(m_text);
    side->addWidget(m_bar);
    side->addStretch();
    side->addWidget(m_cancel, 0, Qt::AlignRight);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_picture);
    layout->addLayout(side, 1);
    setMinimumWidth(480);
}

void SeriesProgressDialog::start(qint64 total)
{
    m_total = total;
    m_clock.start();
    step(0, QImage());
}

void SeriesProgressDialog::step(qint64 done, const QImage &picture)
{
    if (m_cancelled)
        return;
    // The bar counts in per mille, whatever the total.
    m_bar->setRange(0, 1000);
    // 37 of 250 frames give 148 per mille. A total of 0 gives 0 instead of a division by zero.
    m_bar->setValue(m_total > 0 ? int(done * 1000 / m_total) : 0);
    if (!picture.isNull())
        m_picture->setPixmap(QPixmap::fromImage(
            picture.scaled(PictureWidth, PictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    QString text = QStringLiteral("%1 of %2 frames done").arg(done).arg(m_total);
    if (done > 0 && done < m_total) {
        // The average so far, carried on to the rest: 60 of 240 frames in 30 s make 0.5 s a frame,
        // so 90 s are left. Before the first frame there is no average, and after the last nothing
        // is left.
        const double perFrame = m_clock.elapsed() / 1000.0 / double(done);
        text += QStringLiteral(" \u00b7 %1 left").arg(timeLeftText(perFrame * double(m_total - done)));
    }
    m_text->setText(text);
}

// Does not call QDialog::reject(), so the dialog stays visible while the frame in hand is
// finished. The flag lets the signal out once, however often the user asks.
void SeriesProgressDialog::reject()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_text->setText(QStringLiteral("Stopping after the frame being written…"));
    emit cancelRequested();
}
