// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/handler_guard.h"
#include "program/media/media_device.h"
#include "program/desktop/platform_error.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

namespace {

// The dropped file is only read, so the drop is taken as a copy (or a link),
// never as a move: the program it came from must not delete it afterwards.
bool takeAsCopy(QDropEvent *event)
{
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

} // namespace

// Anything that carries file names or addresses may be dropped; what cannot
// be opened is told in the error box after the drop. A file dragged over
// the window has the engine process started for it, as the open dialog
// does: it is ready when the file is let go.
void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls() || !takeAsCopy(event))
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        m_device->prepareEngine();
}

void TForm1::dragLeaveEvent(QDragLeaveEvent *)
{
    m_device->dropPreparedEngine();
}

// A dropped file opens as if it had been chosen in the open dialog; of
// several, the first. The program that the file was dragged from waits until
// the drop is taken, so the file is opened after that, from the event loop:
// an error box or a slow open does not hold it up.
void TForm1::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !takeAsCopy(event)) {
        m_device->dropPreparedEngine();
        return;
    }
    const QUrl first = urls.first();
    QMetaObject::invokeMethod(this, [this, first] {
        runGuarded([this, &first] { openDropped(first); });
    }, Qt::QueuedConnection);
}

// The dropped file becomes the open dialog's kept path, so the dialog starts
// from it next time, and is opened by the same steps as "&buka" after its
// dialog. An address of another computer is refused: the media engine is
// only ever given files.
void TForm1::openDropped(const QUrl &url)
{
    const auto dropUnused = qScopeGuard([this] { m_device->dropPreparedEngine(); });
    if (!url.isLocalFile()) {
        throw PlatformError(QStringLiteral("Cannot open %1: only files on this computer can be opened")
                                .arg(url.toDisplayString()));
    }
    OpenDialog1().setFileName(QFileInfo(url.toLocalFile()).absoluteFilePath());
    openChosenFile();
}
