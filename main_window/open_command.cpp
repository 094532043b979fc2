// SPDX-License-Identifier: GPL-2.0-or-later
#include "main_window/main_window.h"

#include "app/window_references.h"
#include "platform/media_player_bar.h"

#include <QPushButton>

// "&buka": the user picks a media file; the media-player bar opens it and its
// picture is routed into the video area. Nothing plays until the user presses
// Play on the bar.
void TForm1::openCommand()
{
    if (!OpenDialog1().execute(this))
        return;
    openChosenFile();
}

// The media-player bar opens the file last chosen in the open dialog and
// shows its picture in the video area; capture becomes available.
void TForm1::openChosenFile()
{
    MediaPlayer1()->setFileName(OpenDialog1().fileName());
    MediaPlayer1()->open(); // a file that will not open ends the command here
    MediaPlayer1()->setDisplay(Form1);
    MediaPlayer1()->setDisplayRect(VideoArea);
    Button3()->setEnabled(true);
}
