// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/handler_guard.h"
#include "program/export/frame_selection.h"
#include "program/media/media_device.h"
#include "program/widgets/position_readout.h"
#include "program/widgets/seek_bar.h"
#include "ui_main_window.h"

#include <QAction>
#include <QLabel>

// The marked range: In (I) and Out (O) at the frame shown, for Export
// series, which takes it as its range. The seek bar draws it, the label
// beside the readout says how many frames it holds and how long it lasts;
// Clear marks goes back to the whole file. A mark set past the other one
// takes its place: the other is dropped. The marks belong to the file they
// were set in and go when another is opened. Contact sheet and Find scene
// cuts cover the marked range too.
//
// A mark keeps the time of its frame as well as its number: set before the
// file's frame index is read, its number is an estimate from the frame rate
// (wrong where frames last unequal times), and is set again from the time
// once the index is there.

void TForm1::wireMarks()
{
    m_markInAction = windowCommand(QStringLiteral("MarkIn"), QStringLiteral("Mark &in"), &TForm1::markInCommand,
                             QKeySequence(Qt::Key_I), QStringLiteral("The range to export starts at the frame shown (I)"));
    m_markOutAction = windowCommand(QStringLiteral("MarkOut"), QStringLiteral("Mark &out"), &TForm1::markOutCommand,
                              QKeySequence(Qt::Key_O), QStringLiteral("The range to export ends at the frame shown (O)"));
    m_clearMarksAction = windowCommand(QStringLiteral("ClearMarks"), QStringLiteral("C&lear marks"),
                                 &TForm1::clearMarksCommand, QKeySequence(),
                                 QStringLiteral("No marked range: a series covers the whole file"));
    // The seek bar's own menu holds them; the video area's and the export
    // button's get them with the series command (series_command.cpp).
    ui->SeekBar1->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->SeekBar1->addActions({m_markInAction, m_markOutAction, m_clearMarksAction});
    connect(m_device.get(), &MediaDevice::frameIndexFinished, this, &TForm1::correctMarks);
}

void TForm1::correctMarks()
{
    if (m_marksFile == m_openPath) {
        for (std::optional<Mark> *mark : {&m_markIn, &m_markOut}) {
            const qint64 frame = *mark ? m_device->frameAtTime((*mark)->seconds) : -1;
            if (frame >= 0)
                (*mark)->frame = frame;
        }
    }
    showMarks();
}

void TForm1::markInCommand()
{
    if (!m_markInAction->isEnabled())
        return;
    const MediaDevice::FramePosition at = m_device->framePositionBlocking();
    m_markIn = Mark{at.frame, at.seconds};
    if (m_markOut && m_markOut->frame < at.frame)
        m_markOut.reset();
    showMarks();
}

void TForm1::markOutCommand()
{
    if (!m_markOutAction->isEnabled())
        return;
    const MediaDevice::FramePosition at = m_device->framePositionBlocking();
    m_markOut = Mark{at.frame, at.seconds};
    if (m_markIn && m_markIn->frame > at.frame)
        m_markIn.reset();
    showMarks();
}

void TForm1::clearMarksCommand()
{
    m_markIn.reset();
    m_markOut.reset();
    showMarks();
}

void TForm1::showMarks()
{
    if (m_marksFile != m_openPath) {
        m_marksFile = m_openPath;
        m_markIn.reset();
        m_markOut.reset();
    }
    const bool marked = m_markIn || m_markOut;
    if (m_clearMarksAction)
        m_clearMarksAction->setEnabled(marked);
    if (!marked || !m_device->isOpen()) {
        ui->SeekBar1->setMarks(std::nullopt, std::nullopt);
        ui->RangeLabel1->clear();
        ui->RangeLabel1->setAccessibleName(QStringLiteral("Marked range: none, the whole file"));
        return;
    }
    const qint64 first = m_markIn ? m_markIn->frame : 0;
    const qint64 last = m_markOut ? m_markOut->frame : m_device->framePositionBlocking().frameCount - 1;
    const double start = m_device->timeOfFrame(first);
    const double end = m_device->timeOfFrame(last + 1);
    ui->SeekBar1->setMarks(m_markIn ? std::optional(start) : std::nullopt,
                           m_markOut ? std::optional(end) : std::nullopt);
    const QString readout = markedRangeReadout(m_markIn ? std::optional(first) : std::nullopt,
                                               m_markOut ? std::optional(last) : std::nullopt,
                                               last - first + 1, end - start);
    ui->RangeLabel1->setText(readout);
    ui->RangeLabel1->setAccessibleName(QStringLiteral("Marked range: %1").arg(QString(readout).replace(u'\n', u' ')));
}

QString TForm1::markedRange() const
{
    if (!m_markIn && !m_markOut)
        return QString();
    const auto end = [](const std::optional<Mark> &mark) {
        return mark ? QStringLiteral("#%1").arg(mark->frame) : QString();
    };
    return end(m_markIn) + u'-' + end(m_markOut);
}

QString TForm1::markedRangeWords() const
{
    const QString range = markedRange();
    return range.isEmpty() ? QStringLiteral("the whole file") : QStringLiteral("the marked range %1").arg(range);
}

FrameRequest TForm1::markedRequest() const
{
    const auto end = [](const std::optional<Mark> &mark) {
        return mark ? std::optional(RangeEnd{true, mark->frame, 0.0}) : std::nullopt;
    };
    FrameRequest request;
    request.from = end(m_markIn);
    request.to = end(m_markOut);
    return request;
}
