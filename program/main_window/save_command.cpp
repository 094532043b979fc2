// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/bmp_writer.h"
#include "program/widgets/picture_box.h"

// "&simpen": the user names a file and the preview's picture is written to it
// as a bitmap, replacing a file of that name without a question. A failed
// write leaves the old file and the preview as they were.
void TForm1::saveCommand()
{
    if (!SaveDialog1().execute(this))
        return;
    writeBmpFile(Image1()->picture(), SaveDialog1().fileName());
}
