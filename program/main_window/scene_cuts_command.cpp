// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/handler_guard.h"
#include "program/export/frame_selection.h"
#include "program/main_window/background_work.h"
#include "program/media/frame_exporter.h"
#include "program/media/media_device.h"
#include "program/widgets/seek_bar.h"
#include "protocol/export_messages.h"
#include "ui_main_window.h"

#include <QFileInfo>
#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <algorithm>

// The scene cuts of the open file's marked range (the whole file without
// marks): found in the background by a frame exporter of its own (every
// frame decoded, with progress and Cancel, at a threshold asked each time),
// drawn on the seek bar, and gone to with Ctrl+Right (the next cut) and
// Ctrl+Left (the previous one, or the start). The bar shows the cuts of the
// last search only, so a tick is never missing where cuts were looked for;
// a cut at In itself is one of them. They are forgotten when another file
// is opened.

void TForm1::findSceneCutsCommand()
{
    const QString video = m_openPath;
    if (video.isEmpty())
        return;
    bool ok = false;
    const double threshold = QInputDialog::getDouble(
        this, QStringLiteral("Find scene cuts"),
        QStringLiteral("Looks for the cuts in %1.\nScene score a cut needs, %2 to 1 (lower finds more):")
            .arg(markedRangeWords())
            .arg(ExportMessages::MinThreshold),
        m_cutThreshold, ExportMessages::MinThreshold, 1.0, 2, &ok);
    if (!ok)
        return;
    m_cutThreshold = threshold;
    const FrameRequest request = markedRequest();
    std::vector<double> cutTimes;
    const bool finished = runInBackground(
        this, QStringLiteral("Finding the scene cuts of %1…").arg(QFileInfo(video).fileName()), [&](BackgroundWork &work) {
            FrameExporter exporter;
            exporter.setFile(video);
            const std::vector<double> times = exporter.frameTimesBlocking();
            const std::optional<FrameRange> range = requestRange(request, times);
            if (!range)
                return;
            // From the frame before In: a cut is a frame unlike the one
            // before it, and In's own is one of the range's.
            const qint64 from = std::max<qint64>(0, range->first - 1);
            const auto cuts = exporter.sceneCutsBlocking(
                from, range->last, threshold, [&](qint64 reached) { work.progress(reached - from, range->last - from); },
                work.cancel);
            if (!cuts)
                return;
            for (const qint64 cut : *cuts)
                cutTimes.push_back(times[std::size_t(cut)]);
        });
    if (!finished || video != m_openPath)
        return;
    m_cutsPath = video;
    ui->SeekBar1->setCuts(std::move(cutTimes));
}

void TForm1::goToCut(int direction)
{
    if (m_openPath.isEmpty() || m_cutsPath != m_openPath)
        return;
    const std::vector<double> &cuts = ui->SeekBar1->cuts();
    const double at = m_device->framePositionBlocking().seconds;
    // Half a millisecond either way: the frame shown is the cut's when its
    // time is the cut's as the readout rounds it.
    constexpr double Near = 0.0005;
    if (direction > 0) {
        const auto next = std::upper_bound(cuts.begin(), cuts.end(), at + Near);
        if (next != cuts.end())
            seekTo(*next + Near);
        return;
    }
    const auto previous = std::lower_bound(cuts.begin(), cuts.end(), at - Near);
    seekTo(previous == cuts.begin() ? 0.0 : *std::prev(previous) + Near);
}

void TForm1::wireSceneCuts(QMenu *menu)
{
    m_cutThreshold = ExportMessages::DefaultThreshold;
    m_contactSheetAction = new QAction(QStringLiteral("Contact &sheet…"), this);
    m_contactSheetAction->setObjectName(QStringLiteral("ContactSheet"));
    m_contactSheetAction->setToolTip(QStringLiteral("Write one picture of frames evenly spaced over the video, each labelled with its time and number"));
    connect(m_contactSheetAction, &QAction::triggered, this, [this] { runGuarded([this] { contactSheetCommand(); }); });
    m_findCutsAction = new QAction(QStringLiteral("Find scene &cuts…"), this);
    m_findCutsAction->setObjectName(QStringLiteral("FindSceneCuts"));
    m_findCutsAction->setToolTip(QStringLiteral("Find where the scenes change, shown on the seek bar; Ctrl+Right and Ctrl+Left go to the next and previous"));
    connect(m_findCutsAction, &QAction::triggered, this, [this] { runGuarded([this] { findSceneCutsCommand(); }); });
    menu->addSeparator();
    menu->addActions({m_contactSheetAction, m_findCutsAction});

    for (const int direction : {1, -1}) {
        auto *key = new QAction(this);
        key->setShortcut(QKeySequence(Qt::CTRL | (direction > 0 ? Qt::Key_Right : Qt::Key_Left)));
        connect(key, &QAction::triggered, this, [this, direction] { goToCut(direction); });
        addAction(key);
    }
}

// Cuts belong to the file they were found in.
void TForm1::updateSceneCutActions(bool shown)
{
    if (!m_contactSheetAction)
        return;
    m_contactSheetAction->setEnabled(shown);
    m_findCutsAction->setEnabled(shown);
    if (!m_cutsPath.isEmpty() && m_cutsPath != m_openPath) {
        m_cutsPath.clear();
        ui->SeekBar1->setCuts({});
    }
}
