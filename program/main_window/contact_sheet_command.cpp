// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/platform_error.h"
#include "program/export/contact_sheet.h"
#include "program/export/export_names.h"
#include "program/export/frame_selection.h"
#include "program/main_window/background_work.h"
#include "program/media/frame_exporter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

// A contact sheet of the open file: its columns, rows, width and file are
// asked in a small dialog (remembered between runs), and the sheet is made
// in the background by a frame exporter of its own, with progress and
// Cancel, from frames evenly spaced over the marked range (the whole file
// without marks), as `vidomira export --sheet --range` spaces them.

namespace {

// Asks for the sheet's layout and file name, then turns the answers into a layout, picture options
// and a frame request on the window's thread. Only after that does the background work start: it
// reads the frame times, picks the frames from them and writes the sheet. The settings supply the
// first values of the boxes and take back the accepted ones. Cancelling the dialog leaves them
// unchanged.
QSettings sheetSettings()
{
    return QSettings(QStringLiteral("vidomira"), QStringLiteral("vidomira"));
}

// The range is set before the value, because a new spin box stops at 99 and would cut a larger
// width down. A remembered value outside the range is brought to its nearer end: with least 1, a
// stored 0 becomes 1.
QSpinBox *numberBox(QWidget *parent, const char *name, int least, int most, int value)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(least, most);
    box->setValue(std::clamp(value, least, most));
    return box;
}

} // namespace

void TForm1::contactSheetCommand()
{
    // One copy of the path serves the proposed name, the progress text and the work, even though
    // event loops run in between.
    const QString video = m_openPath;
    if (video.isEmpty())
        return;
    QSettings settings = sheetSettings();
    // The folder is the one the frame export remembers; it is read here but not written back. If
    // it is gone, the video's own folder is proposed.
    QString folder = settings.value(QStringLiteral("export/folder")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QFileInfo(video).absolutePath();

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ContactSheetDialog"));
    dialog.setWindowTitle(QStringLiteral("Contact sheet"));
    auto *form = new QFormLayout(&dialog);
    QSpinBox *columns = numberBox(&dialog, "Columns", 1, MostSheetSide, settings.value(QStringLiteral("sheet/columns"), 4).toInt());
    QSpinBox *rows = numberBox(&dialog, "Rows", 1, MostSheetSide, settings.value(QStringLiteral("sheet/rows"), 5).toInt());
    QSpinBox *width = numberBox(&dialog, "SheetWidth", LeastSheetWidth, MostSheetWidth,
                                settings.value(QStringLiteral("sheet/width"), SheetLayout{}.width).toInt());
    width->setSuffix(QStringLiteral(" pixels"));
    auto *file = new QLineEdit(QDir(folder).filePath(exportName(defaultSheetNameTemplate(), video, 0, 0.0, PictureFormat::Png)),
                               &dialog);
    file->setObjectName(QStringLiteral("SheetFile"));
    auto *choose = new QPushButton(QStringLiteral("Choose…"), &dialog);
    connect(choose, &QPushButton::clicked, &dialog, [&dialog, file] {
        const QString chosen = QFileDialog::getSaveFileName(&dialog, QStringLiteral("Contact sheet"), file->text(),
                                                            QStringLiteral("PNG picture (*.png);;JPEG picture (*.jpg *.jpeg)"));
        // A cancelled file dialog returns an empty name, and the one already in the field stays.
        if (!chosen.isEmpty())
            file->setText(chosen);
    });
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(file, 1);
    fileRow->addWidget(choose);
    auto *range = new QLabel(markedRangeWords(), &dialog);
    range->setObjectName(QStringLiteral("SheetRange"));
    form->addRow(QStringLiteral("Frames of:"), range);
    form->addRow(QStringLiteral("&Columns:"), columns);
    form->addRow(QStringLiteral("&Rows:"), rows);
    form->addRow(QStringLiteral("&Width:"), width);
    form->addRow(QStringLiteral("&File:"), fileRow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The layout is remembered before the file name is checked, so it is kept even when the name
    // is empty or making the sheet fails.
    const SheetLayout layout{columns->value(), rows->value(), width->value()};
    settings.setValue(QStringLiteral("sheet/columns"), layout.columns);
    settings.setValue(QStringLiteral("sheet/rows"), layout.rows);
    settings.setValue(QStringLiteral("sheet/width"), layout.width);
    QString path = file->text().trimmed();
    if (path.isEmpty())
        throw PlatformError(QStringLiteral("The contact sheet needs a file name."));
    PictureOptions options;
    // The name decides the format. One that is not recognised gets .png added, so a plain "sheet"
    // becomes "sheet.png".
    if (const auto format = pictureFormatForName(path))
        options.format = *format;
    else
        path += QStringLiteral(".png");
    options.jpegQuality = settings.value(QStringLiteral("export/jpegQuality"), 92).toInt();
    FrameRequest request = markedRequest();
    request.kind = FrameRequest::Kind::Count;
    // Widened before multiplying, so the product is formed in 64 bits; 4 columns and 5 rows ask
    // for 20 frames.
    request.count = qint64(layout.columns) * layout.rows;

    // The lambda may hold this function's locals by reference because runInBackground returns only
    // once the work has ended. A cancelled run needs nothing further here, so the result is not
    // looked at.
    runInBackground(this, QStringLiteral("Making the contact sheet of %1…").arg(QFileInfo(video).fileName()),
                    [&](BackgroundWork &work) {
                        // Created inside the work, so it lives and ends on the worker thread,
                        // apart from the exporter the window keeps for single frames.
                        FrameExporter exporter;
                        exporter.setFile(video);
                        const std::vector<double> times = exporter.frameTimesBlocking();
                        exportSheet(exporter, video, selectFrames(request, times), requestRange(request, times), layout,
                                    options, path, [&](int done, int total) { work.progress(done, total); },
                                    work.cancel);
                    });
}
