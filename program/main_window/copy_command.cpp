// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/widgets/picture_box.h"

#include <QClipboard>
#include <QGuiApplication>

// Ctrl+C: puts the preview's picture, the last captured frame, on the
// clipboard as an image, the same 200 x 200 pixels that "&simpen" writes.
// Before the first capture there is nothing to copy and the clipboard is
// left as it was.
void TForm1::copyCommand()
{
    const QImage picture = Image1()->picture();
    if (picture.isNull())
        return;
    QGuiApplication::clipboard()->setImage(picture);
}
