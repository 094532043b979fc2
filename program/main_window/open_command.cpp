// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/media/media_device.h"
#include "program/widgets/video_surface.h"
#include "ui_main_window.h"

#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>

// "&buka": the user picks a media file; the media device opens it and its
// picture is shown in the video area. Nothing plays until the user presses
// Play on the bar.
void TForm1::openCommand()
{
    // The engine process for the file starts while the user chooses it, so
    // its first frame comes as soon as it is chosen.
    m_device->prepareEngine();
    const auto dropUnused = qScopeGuard([this] { m_device->dropPreparedEngine(); });
    if (!OpenDialog1().execute(this))
        return;
    openChosenFile();
}

// The media device opens the file last chosen in the open dialog and its
// picture goes into the video area; capture becomes available.
void TForm1::openChosenFile()
{
    // Opened or not, the bar offers what the device can do now.
    const auto showMode = qScopeGuard([this] { showDeviceMode(); });
    delete m_surface;
    m_openPath.clear();
    m_device->open(OpenDialog1().fileName()); // a file that will not open ends the command here
    m_openPath = QFileInfo(OpenDialog1().fileName()).absoluteFilePath();
    showPicture();
    Button3()->setEnabled(true);
}

// Only a file with pictures gets a surface, so a sound-only file leaves the
// video area as it was: the window's background.
void TForm1::showPicture()
{
    if (!m_device->hasVideo())
        return;
    m_surface = new VideoSurface(*m_device, ui->VideoArea);
    m_surface->show();
}
