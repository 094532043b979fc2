// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/error_box.h"
#include "program/desktop/platform_error.h"
#include "program/export/series_runner.h"
#include "program/main_window/export_settings.h"
#include "program/media/media_device.h"
#include "program/widgets/series_export_dialog.h"
#include "program/widgets/series_progress_dialog.h"
#include "program/widgets/seek_bar.h"
#include "ui_main_window.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

// Export series: many exact frames of the open file at once, over the
// marked range (or one typed in the dialog, or the whole file), written
// with the names, labels and formats of Export frame. The series runs in a
// thread of its own with its own engine process; its progress shows beside
// the window, which goes on working. Files already there from an earlier
// run are asked about once: replaced, skipped (the run finishes what an
// earlier one left) or the series is not started. A folder that takes no
// more files stops it, and the error box says why and how many were written.
// The dialog's choices are remembered between runs.

namespace {

SeriesChoices rememberedChoices(const QString &videoPath)
{
    const QSettings settings = exportSettings();
    SeriesChoices choices;
    choices.every = SeriesChoices::Every(
        std::clamp(settings.value(QStringLiteral("series/every"), 0).toInt(), 0, int(SeriesChoices::Every::Scene)));
    choices.nth = settings.value(QStringLiteral("series/nth"), choices.nth).toLongLong();
    choices.seconds = settings.value(QStringLiteral("series/seconds"), choices.seconds).toDouble();
    choices.count = settings.value(QStringLiteral("series/count"), choices.count).toLongLong();
    choices.threshold = settings.value(QStringLiteral("series/threshold")).toString();
    choices.format = pictureFormatForName(QStringLiteral("x.") + settings.value(QStringLiteral("export/format")).toString())
                         .value_or(PictureFormat::Png);
    choices.width = settings.value(QStringLiteral("series/width"), 0).toInt();
    choices.nameTemplate = settings.value(QStringLiteral("series/names")).toString();
    choices.folder = rememberedFolder(QStringLiteral("series/folder"), videoPath);
    return choices;
}

void rememberChoices(const SeriesChoices &choices)
{
    QSettings settings = exportSettings();
    settings.setValue(QStringLiteral("series/every"), int(choices.every));
    settings.setValue(QStringLiteral("series/nth"), choices.nth);
    settings.setValue(QStringLiteral("series/seconds"), choices.seconds);
    settings.setValue(QStringLiteral("series/count"), choices.count);
    settings.setValue(QStringLiteral("series/threshold"), choices.threshold);
    settings.setValue(QStringLiteral("export/format"), pictureSuffix(choices.format));
    settings.setValue(QStringLiteral("series/width"), choices.width);
    settings.setValue(QStringLiteral("series/names"), choices.nameTemplate);
    settings.setValue(QStringLiteral("series/folder"), QFileInfo(choices.folder).absoluteFilePath());
}

} // namespace

void TForm1::wireSeriesExport()
{
    m_exportSeriesAction = windowCommand(
        QStringLiteral("ExportSeries"), QStringLiteral("Export &series…"), &TForm1::exportSeriesCommand,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        QStringLiteral("Write many exact frames of the marked range (or the whole file) to picture files "
                       "(Ctrl+Shift+E)"));
    // In the export button's menu after the single exports, with the marks;
    // in the video area's and the seek bar's menus.
    if (QMenu *menu = ui->ExportButton1->menu()) {
        const QList<QAction *> entries = menu->actions();
        const qsizetype after = entries.indexOf(m_exportCapturedAction);
        QAction *before = after >= 0 && after + 1 < entries.size() ? entries[after + 1] : nullptr;
        menu->insertAction(before, m_exportSeriesAction);
        menu->insertSeparator(before);
        menu->insertActions(before, {m_markInAction, m_markOutAction, m_clearMarksAction});
    }
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    ui->VideoArea->addActions({separator, m_exportSeriesAction, m_markInAction, m_markOutAction, m_clearMarksAction});
    ui->SeekBar1->addAction(m_exportSeriesAction);
    updateSeriesActions();
}

// Marks and a series need a file with pictures; one series at a time.
void TForm1::updateSeriesActions()
{
    if (!m_exportSeriesAction)
        return;
    const bool pictures = m_device->isOpen() && m_device->hasVideo() && !m_openPath.isEmpty();
    m_markInAction->setEnabled(pictures);
    m_markOutAction->setEnabled(pictures);
    m_exportSeriesAction->setEnabled(pictures && !m_series);
    showMarks();
}

void TForm1::exportSeriesCommand()
{
    if (!m_exportSeriesAction->isEnabled())
        return;
    SeriesChoices choices = rememberedChoices(m_openPath);
    choices.range = markedRange();
    SeriesExportDialog dialog(choices, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    choices = dialog.choices();
    rememberChoices(choices);
    startSeries(choices);
}

void TForm1::startSeries(const SeriesChoices &choices)
{
    FrameRequest request;
    QString problem;
    if (!choices.toRequest(request, &problem))
        throw PlatformError(problem);
    if (!QDir().mkpath(choices.folder))
        throw PlatformError(QStringLiteral("Cannot create folder %1.").arg(choices.folder));

    SeriesOptions options;
    options.picture.format = choices.format;
    options.picture.jpegQuality = exportSettings().value(QStringLiteral("export/jpegQuality"), 92).toInt();
    options.picture.keepDeep = m_keepDeepAction->isChecked();
    options.keepStoredPixels = keptStoredPixels();
    options.width = choices.width;
    options.folder = QFileInfo(choices.folder).absoluteFilePath();
    options.nameTemplate = choices.nameTemplate;

    m_series = std::make_unique<SeriesRunner>(m_openPath, request, options);
    m_seriesTotal = 0;
    m_seriesProgress = new SeriesProgressDialog(QFileInfo(m_openPath).fileName(), this);
    connect(m_seriesProgress, &SeriesProgressDialog::cancelRequested, m_series.get(), &SeriesRunner::cancel);
    connect(m_series.get(), &SeriesRunner::planned, this, &TForm1::seriesPlanned);
    connect(m_series.get(), &SeriesRunner::progressed, m_seriesProgress.data(),
            [this](const SeriesStep &step, const QImage &picture) { m_seriesProgress->step(step.done, picture); });
    const QString folder = options.folder;
    connect(m_series.get(), &SeriesRunner::finished, this, [this, folder](const SeriesResult &result) {
        const qint64 total = m_seriesTotal;
        // The runner is gone once this signal has returned.
        m_series.release()->deleteLater();
        delete m_seriesProgress;
        updateSeriesActions();
        QStringList said;
        if (!result.stopped.isEmpty()) {
            said << errorBoxText(result.stopped);
            if (total > 0)
                said << QStringLiteral("%1 of the %2 frames are in %3; the series stopped there.")
                            .arg(result.written + result.skipped)
                            .arg(total)
                            .arg(folder);
        }
        if (!result.failedFrames.isEmpty())
            said << QStringLiteral("%1 frames could not be exported:").arg(result.failedFrames.size())
                 << result.failedFrames.mid(0, 5);
        if (!said.isEmpty() && !result.cancelled)
            showErrorBox(said.join(u'\n'));
    });
    m_seriesProgress->show();
    updateSeriesActions();
    m_series->start();
}

// The frames are chosen. Files of this series already there (an earlier
// run into the same folder) are asked about once.
void TForm1::seriesPlanned(qint64 total, qint64 existing)
{
    m_seriesTotal = total;
    if (m_seriesProgress)
        m_seriesProgress->start(total);
    if (m_series->isCancelled())
        return;
    if (existing == 0) {
        m_series->go(false);
        return;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Export series"),
                    QStringLiteral("%1 of the %2 files of this series are already in the folder.")
                        .arg(existing)
                        .arg(total),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("VidomiraSeriesExisting"));
    box.setInformativeText(QStringLiteral("Replace them, skip them and write only the others (to finish an earlier "
                                          "run), or stop?"));
    QPushButton *replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::DestructiveRole);
    QPushButton *skip = box.addButton(QStringLiteral("&Skip existing"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("S&top"), QMessageBox::RejectRole);
    box.setDefaultButton(skip);
    box.exec();
    if (!m_series)
        return;
    if (box.clickedButton() == replace)
        m_series->go(false);
    else if (box.clickedButton() == skip)
        m_series->go(true);
    else
        m_series->cancel();
}
