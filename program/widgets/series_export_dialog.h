// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/picture_writer.h"
#include "program/export/frame_selection.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// What the Export series dialog asks: the range, which frames of it, and how
// they are written.
struct SeriesChoices
{
    enum class Every { Frame, NthFrame, Seconds, Count, Scene };
    QString range; // "A-B" as parseRange reads it; empty for the whole file
    Every every = Every::Frame;
    qint64 nth = 10;
    double seconds = 1.0;
    qint64 count = 20;
    QString threshold; // Scene: the scene score a cut needs, as parseThreshold reads it; empty for the default
    PictureFormat format = PictureFormat::Png;
    QString folder;
    int width = 0; // scaled to this width; 0 for the frames' own size
    QString nameTemplate;

    // The frames these choose; false with the reason in error ("Range: …",
    // "Threshold: …") when the range or the threshold cannot be read.
    bool toRequest(FrameRequest &request, QString *error) const;
};

// The Export series dialog. Its choices are checked when it is accepted: a
// range or a name template it cannot use is told in the dialog, which stays
// open.
class SeriesExportDialog : public QDialog
{
    Q_OBJECT

public:
    SeriesExportDialog(const SeriesChoices &choices, QWidget *parent = nullptr);

    SeriesChoices choices() const;

    void accept() override;

private:
    void chooseFolder();

    QLineEdit *m_range;
    QButtonGroup *m_every;
    QSpinBox *m_nth;
    QDoubleSpinBox *m_seconds;
    QSpinBox *m_count;
    QLineEdit *m_threshold;
    QComboBox *m_format;
    QLineEdit *m_folder;
    QRadioButton *m_ownSize;
    QSpinBox *m_width;
    QLineEdit *m_name;
    QLabel *m_problem;
};
