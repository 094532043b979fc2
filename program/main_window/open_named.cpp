// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/handler_guard.h"

#include <QFileInfo>
#include <QUrl>

// A file named on the command line opens as a dropped file does: it becomes
// the open dialog's kept path and opens by the same steps as "&buka" after
// its dialog, and a file that will not open is told in the error box. A
// name with "://" in it is an address (file managers may pass file:///...),
// anything else a path, relative to the folder the program was started in.
void TForm1::openNamed(const QString &name)
{
    runGuarded([this, &name] {
        openDropped(name.contains(QLatin1String("://"))
                        ? QUrl(name)
                        : QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()));
    });
}
