// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/widgets/series_export_dialog.h"

#include "program/export/export_names.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Turns the answers of the Export series dialog into a request for frames, and runs the dialog
// that collects them. A SeriesChoices goes in through the constructor, which fills the fields from
// it, and choices() reads the fields back into a new one. accept() passes that one through
// toRequest() only to find out whether it can be used; the request made there is dropped, so a
// caller converts the choices again. The enum value of a frame choice doubles as its button's id
// in m_every, which ties the constructor to choices().
bool SeriesChoices::toRequest(FrameRequest &request, QString *error) const
{
    // Starts from a blank request so that nothing from an earlier use stays behind. parseRange
    // then writes the range into it, which means a later failure can leave it half filled: use it
    // only when the result is true.
    request = FrameRequest{};
    QString why;
    // A range of blanks counts as no range and leaves the request's own bounds as they are.
    if (!range.trimmed().isEmpty() && !parseRange(range.trimmed(), request, &why)) {
        if (error)
            *error = QStringLiteral("Range: %1.").arg(why);
        return false;
    }
    // Each choice sets the kind and only the number that goes with it; the numbers kept for the
    // other choices are ignored.
    switch (every) {
    case Every::Frame:
        request.kind = FrameRequest::Kind::EveryFrames;
        // Every frame is the Nth-frame request with a step of 1, not a kind of its own.
        request.everyFrames = 1;
        break;
    case Every::NthFrame:
        request.kind = FrameRequest::Kind::EveryFrames;
        request.everyFrames = nth;
        break;
    case Every::Seconds:
        request.kind = FrameRequest::Kind::EverySeconds;
        request.everySeconds = seconds;
        break;
    case Every::Count:
        request.kind = FrameRequest::Kind::Count;
        request.count = count;
        break;
    case Every::Scene:
        request.kind = FrameRequest::Kind::Scenes;
        // A blank threshold is no error: the request keeps the one it was made with. The text is
        // parsed for this choice alone, so an unreadable threshold does not stop the others.
        if (!threshold.trimmed().isEmpty()) {
            const auto score = parseThreshold(threshold, &why);
            if (!score) {
                if (error)
                    *error = QStringLiteral("Threshold: %1.").arg(why);
                return false;
            }
            request.threshold = *score;
        }
        break;
    }
    return true;
}

SeriesExportDialog::SeriesExportDialog(const SeriesChoices &choices, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VidomiraSeriesDialog"));
    setWindowTitle(QStringLiteral("Export series"));

    m_range = new QLineEdit(choices.range, this);
    m_range->setObjectName(QStringLiteral("SeriesRange"));
    m_range->setPlaceholderText(QStringLiteral("the whole file"));
    m_range->setToolTip(QStringLiteral("From - to, each a time (1:23.04) or a frame number (#2076); either may be "
                                       "left out (1:00-). Filled in from the In and Out marks"));

    // Which frames of the range: one choice each, with its number beside it.
    m_every = new QButtonGroup(this);
    // The group holds just these radio buttons. Without it they would share one exclusive set with
    // the size buttons further down, as both have the dialog for parent, and picking a size would
    // clear the choice of frames.
    auto *which = new QGridLayout;
    const auto choice = [this, which](SeriesChoices::Every every, const QString &name, const QString &text,
                                      QWidget *value) {
        auto *button = new QRadioButton(text, this);
        button->setObjectName(name);
        m_every->addButton(button, int(every));
        // Read before the button is added, so that the button opens a new row and its value field
        // lands beside it in the same one.
        const int row = which->rowCount();
        which->addWidget(button, row, 0);
        if (value)
            which->addWidget(value, row, 1);
        return button;
    };
    m_nth = new QSpinBox(this);
    m_nth->setObjectName(QStringLiteral("SeriesNth"));
    // Starts at 2 because a step of 1 is what the first choice already does.
    m_nth->setRange(2, 1'000'000);
    // Clamped while still 64 bits wide, as the cast to int comes last: 3,000,000,000 becomes
    // 1,000,000 and not a wrapped number, and 1 becomes 2.
    m_nth->setValue(int(std::clamp<qint64>(choices.nth, 2, 1'000'000)));
    m_seconds = new QDoubleSpinBox(this);
    m_seconds->setObjectName(QStringLiteral("SeriesSeconds"));
    m_seconds->setRange(0.001, 86400.0);
    // Must come before setValue, which rounds to the decimals in force: with the default of two,
    // 0.042 would turn into 0.04.
    m_seconds->setDecimals(3);
    m_seconds->setSuffix(QStringLiteral(" s"));
    m_seconds->setValue(choices.seconds);
    m_count = new QSpinBox(this);
    m_count->setObjectName(QStringLiteral("SeriesCount"));
    m_count->setRange(1, 1'000'000);
    m_count->setValue(int(std::clamp<qint64>(choices.count, 1, 1'000'000)));
    choice(SeriesChoices::Every::Frame, QStringLiteral("SeriesEveryFrame"), QStringLiteral("&Every frame"), nullptr);
    choice(SeriesChoices::Every::NthFrame, QStringLiteral("SeriesEveryNth"), QStringLiteral("Every &Nth frame"), m_nth);
    choice(SeriesChoices::Every::Seconds, QStringLiteral("SeriesEverySeconds"), QStringLiteral("Every &T seconds"),
           m_seconds);
    choice(SeriesChoices::Every::Count, QStringLiteral("SeriesEvenly"), QStringLiteral("N frames evenly &spaced"),
           m_count);
    // The scene score a cut needs, in the words of Find scene cuts and
    // `vidomira export --threshold`.
    m_threshold = new QLineEdit(choices.threshold.isEmpty() ? QString::number(ExportMessages::DefaultThreshold)
                                                            : choices.threshold,
                                this);
    m_threshold->setObjectName(QStringLiteral("SeriesThreshold"));
    const QString thresholdWords = QStringLiteral("Scene score a cut needs, %1 to 1 (lower finds more)")
                                       .arg(ExportMessages::MinThreshold);
    m_threshold->setToolTip(thresholdWords);
    m_threshold->setAccessibleName(thresholdWords);
    // Seen once the user empties the field, which toRequest() accepts.
    m_threshold->setPlaceholderText(QString::number(ExportMessages::DefaultThreshold));
    QRadioButton *scene = choice(SeriesChoices::Every::Scene, QStringLiteral("SeriesEveryScene"),
                                 QStringLiteral("First frame of each s&cene, at a scene score of"), m_threshold);
    scene->setToolTip(QStringLiteral("The range's first frame and each frame after a scene cut (a scene score above "
                                     "the one beside it, %1 to 1; lower finds more); every frame of the range is "
                                     "decoded first")
                          .arg(ExportMessages::MinThreshold));
    // The field can be edited only while its choice is picked. The connection reports changes
    // only, so the state at the start is set separately once a button is checked.
    connect(scene, &QRadioButton::toggled, m_threshold, &QLineEdit::setEnabled);
    // button() gives null for an id that no button has, so a value outside the enum falls back to
    // every frame. One button is thus checked from the start, and choices() can rely on
    // checkedId().
    if (QAbstractButton *chosen = m_every->button(int(choices.every)); chosen && chosen->isEnabled())
        chosen->setChecked(true);
    else
        m_every->button(int(SeriesChoices::Every::Frame))->setChecked(true);
    // Needed when another choice is picked at the start: the scene button then never toggles, and
    // the field would stay enabled.
    m_threshold->setEnabled(scene->isChecked());

    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("SeriesFormat"));
    m_format->addItems(pictureFilters());
    // The format travels as the text of its filter: choices() turns the current text back into a
    // format, so the items have to stay texts that pictureFormatOfFilter knows.
    m_format->setCurrentText(pictureFilter(choices.format));

    m_folder = new QLineEdit(choices.folder, this);
    m_folder->setObjectName(QStringLiteral("SeriesFolder"));
    auto *browse = new QPushButton(QStringLiteral("&Browse…"), this);
    browse->setObjectName(QStringLiteral("SeriesBrowse"));
    connect(browse, &QPushButton::clicked, this, &SeriesExportDialog::chooseFolder);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);

    // These two belong to no button group; they exclude each other as radio buttons with the same
    // parent.
    m_ownSize = new QRadioButton(QStringLiteral("&Own size"), this);
    m_ownSize->setObjectName(QStringLiteral("SeriesOwnSize"));
    auto *scaled = new QRadioButton(QStringLiteral("Scaled to a &width of"), this);
    scaled->setObjectName(QStringLiteral("SeriesScaled"));
    m_width = new QSpinBox(this);
    m_width->setObjectName(QStringLiteral("SeriesWidth"));
    m_width->setRange(1, 16384);
    m_width->setSuffix(QStringLiteral(" pixels"));
    // A width of 0 means the frames' own size and lies outside the field's range, so 640 is
    // offered in its place. It counts only if the user turns to scaling.
    m_width->setValue(choices.width > 0 ? choices.width : 640);
    (choices.width > 0 ? scaled : m_ownSize)->setChecked(true);
    // Set by hand because the button was checked before the connection below exists.
    m_width->setEnabled(choices.width > 0);
    connect(scaled, &QRadioButton::toggled, m_width, &QSpinBox::setEnabled);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_ownSize);
    sizeRow->addWidget(scaled);
    sizeRow->addWidget(m_width);
    sizeRow->addStretch();

    m_name = new QLineEdit(choices.nameTemplate.isEmpty() ? defaultNameTemplate() : choices.nameTemplate, this);
    m_name->setObjectName(QStringLiteral("SeriesName"));
    m_name->setToolTip(QStringLiteral("{name} the video's name, {frame} or {frame:06} its number, {time} "
                                      "00-01-23.040, {ext} the format's extension"));

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("SeriesProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problem->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("E&xport"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SeriesExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SeriesExportDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Range:"), m_range);
    form->addRow(QStringLiteral("Frames:"), which);
    form->addRow(QStringLiteral("&Format:"), m_format);
    form->addRow(QStringLiteral("F&older:"), folderRow);
    form->addRow(QStringLiteral("Size:"), sizeRow);
    form->addRow(QStringLiteral("N&ames:"), m_name);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
}

// Reads the fields as they stand, without checking them, so the result may hold a range that
// cannot be parsed. The numbers of choices not picked are included too.
SeriesChoices SeriesExportDialog::choices() const
{
    SeriesChoices choices;
    choices.range = m_range->text().trimmed();
    choices.every = SeriesChoices::Every(m_every->checkedId());
    choices.nth = m_nth->value();
    choices.seconds = m_seconds->value();
    choices.count = m_count->value();
    choices.threshold = m_threshold->text().trimmed();
    choices.format = pictureFormatOfFilter(m_format->currentText());
    choices.folder = m_folder->text().trimmed();
    // The width left in the disabled field is not passed on: own size gives 0, which is how the
    // constructor recognises it.
    choices.width = m_ownSize->isChecked() ? 0 : m_width->value();
    // Taken as typed, blanks included, unlike the other texts.
    choices.nameTemplate = m_name->text();
    return choices;
}

// Closes the dialog only when the choices can be used. One problem is told at a time: first the
// range or the threshold, then the name template, then a missing folder.
void SeriesExportDialog::accept()
{
    const SeriesChoices chosen = choices();
    QString problem;
    FrameRequest request;
    if (chosen.toRequest(request, &problem)) {
        if (const auto names = nameTemplateProblem(chosen.nameTemplate))
            problem = QStringLiteral("Names: %1.").arg(*names);
        else if (chosen.folder.isEmpty())
            problem = QStringLiteral("Folder: choose where the files go.");
    }
    // Both ways to a problem end here, since toRequest() fills in the text whenever it fails.
    // Returning without QDialog::accept() keeps the dialog open with its fields untouched.
    if (!problem.isEmpty()) {
        m_problem->setText(problem);
        m_problem->show();
        return;
    }
    QDialog::accept();
}

// Lets the user pick a folder, starting from the one in the field. Cancelling leaves the field as
// it was.
void SeriesExportDialog::chooseFolder()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("VidomiraSeriesFolderDialog"));
    dialog.setWindowTitle(QStringLiteral("Folder for the series"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(m_folder->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_folder->setText(dialog.selectedFiles().first());
}
